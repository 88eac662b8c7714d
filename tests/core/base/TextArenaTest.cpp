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

}  // namespace
}  // namespace qvtl
