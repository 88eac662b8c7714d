/*
 * Hands out room for value bytes from heap blocks that blocks_ owns. Small pieces are cut one
 * after another from the current block, tracked by next_ and left_; Adopt and Absorb add whole
 * blocks without touching that cursor.
 */
#include "core/base/TextArena.h"

#include <cstring>
#include <iterator>

namespace qvtl {

std::span<char> TextArena::Allocate(std::size_t size) {
  if (size == 0) return {};
  if (size > left_) {
    if (size > kBlockSize / 4) {
      // Large pieces get a block of their own, so the current block keeps its room.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      held_ += size;
      return {blocks_.back().get(), size};
    }
    // Here size is at most 65536 and left_ is smaller still, so the tail given up is under 64 KiB;
    // 65537 bytes would have had their own block.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    held_ += kBlockSize;
    next_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  std::span<char> room(next_, size);
  next_ += size;
  left_ -= size;
  return room;
}

std::string_view TextArena::Store(std::string_view bytes) {
  std::span<char> room = Allocate(bytes.size());
  // Empty input gets no room, only a null pointer that memcpy must not be given.
  if (!room.empty()) std::memcpy(room.data(), bytes.data(), bytes.size());
  return {room.data(), room.size()};
}

std::string_view TextArena::Adopt(ByteBuffer buffer) {
  std::string_view view = buffer.View();
  // Keep the current block last so that Allocate goes on filling it.
  blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(buffer.data));
  held_ += view.size();
  return view;
}

void TextArena::Absorb(TextArena&& other) {
  if (other.blocks_.empty()) return;
  const auto at = blocks_.empty() ? blocks_.end() : blocks_.end() - 1;
  blocks_.insert(at, std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  held_ += other.held_;
  other.blocks_.clear();
  // The old cursor points into a block this arena now owns; kept, both could write there.
  other.next_ = nullptr;
  other.left_ = 0;
  other.held_ = 0;
}

}  // namespace qvtl
