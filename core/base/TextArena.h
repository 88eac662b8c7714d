// Stable storage for value bytes: blocks that never move, so a million values need no
// allocation each. A whole input buffer can be adopted so that values point into it directly.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace qvtl {

// An owned block of bytes, such as a whole file read into memory.
struct ByteBuffer {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view View() const { return {data.get(), size}; }
};

class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Copies the bytes in; the returned view stays valid for the arena's life.
  std::string_view Store(std::string_view bytes);
  // Room for `size` bytes, to be filled by the caller.
  std::span<char> Allocate(std::size_t size);
  // Takes ownership of a buffer so that views into it stay valid for the arena's life.
  std::string_view Adopt(ByteBuffer buffer);
  // Bytes held, adopted buffers included.
  std::size_t BytesHeld() const { return held_; }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t held_ = 0;
};

}  // namespace qvtl
