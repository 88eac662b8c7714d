#include "core/base/TextArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qvtl {
namespace {

TEST(TextArena, ViewsStayValidWhileBlocksAreAdded) {
  TextArena arena;
  std::vector<std::pair<std::string_view, std::string>> stored;
  for (int i = 0; i < 20000; ++i) {
    std::string text = "value-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
    stored.emplace_back(arena.Store(text), text);
  }
  std::string big(300000, 'b');  // larger than a block: gets one of its own
  std::string_view bigView = arena.Store(big);
  for (const auto& [view, text] : stored) ASSERT_EQ(view, text);
  EXPECT_EQ(bigView, big);
}

TEST(TextArena, AdoptedBufferKeepsItsBytesAndAllocationGoesOn) {
  TextArena arena;
  std::string_view first = arena.Store("first");
  ByteBuffer buffer{std::make_unique<char[]>(4), 4};
  std::memcpy(buffer.data.get(), "file", 4);
  std::string_view adopted = arena.Adopt(std::move(buffer));
  std::string_view second = arena.Store("second");
  EXPECT_EQ(first, "first");
  EXPECT_EQ(adopted, "file");
  EXPECT_EQ(second, "second");
  EXPECT_EQ(second.data(), first.data() + 5);  // still the same block
  EXPECT_TRUE(arena.Store("").empty());
}

// The blocks of another arena outlive it in the one that absorbs them; the absorbing arena goes
// on filling its own block, and the other one, left empty, can be filled again.
TEST(TextArena, AbsorbedBlocksOutliveTheirArena) {
  TextArena arena;
  std::string_view first = arena.Store("first");
  std::vector<std::pair<std::string_view, std::string>> absorbed;
  TextArena other;
  {
    TextArena piece;
    for (int i = 0; i < 3000; ++i) {
      std::string text = "piece-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 131), 'p');
      absorbed.emplace_back(piece.Store(text), text);
    }
    absorbed.emplace_back(piece.Store(std::string(300000, 'q')), std::string(300000, 'q'));
    const std::size_t held = arena.BytesHeld() + piece.BytesHeld();
    arena.Absorb(std::move(piece));
    EXPECT_EQ(arena.BytesHeld(), held);
    EXPECT_EQ(piece.BytesHeld(), 0u);  // NOLINT(bugprone-use-after-move): left empty on purpose
    EXPECT_EQ(piece.Store("again"), "again");
    arena.Absorb(std::move(other));  // an empty arena adds nothing
    EXPECT_EQ(arena.BytesHeld(), held);
  }
  std::string_view second = arena.Store("second");
  EXPECT_EQ(second.data(), first.data() + 5);  // still the same block
  for (const auto& [view, text] : absorbed) ASSERT_EQ(view, text);
}

}  // namespace
}  // namespace qvtl
