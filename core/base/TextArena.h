// Stable storage for value bytes: blocks that never move, so a million values need no
// allocation each. A whole input buffer can be adopted so that values point into it directly.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace qvtl {

// Frees bytes from new[], or from the aligned new of a block that starts on a large page.
struct BytesFree {
  std::size_t alignment = 0;  // 0: from new[]
  BytesFree() = default;
  explicit BytesFree(std::size_t aligned) : alignment(aligned) {}
  // Implicit, so that bytes from make_unique<char[]> make a ByteBuffer as they are.
  BytesFree(std::default_delete<char[]> /*unused*/) {}  // NOLINT(google-explicit-constructor)
  void operator()(char* bytes) const {
    if (alignment != 0) {
      ::operator delete (bytes, std::align_val_t{alignment});
    } else {
      delete[] bytes;
    }
  }
};

// An owned block of bytes, such as a whole file read into memory.
struct ByteBuffer {
  using Bytes = std::unique_ptr<char[], BytesFree>;

  Bytes data;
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
  // Takes over every block of `other`, so that views into them stay valid for this arena's
  // life; `other` is left empty. This arena goes on filling its own current block.
  void Absorb(TextArena&& other);
  // Bytes held, adopted buffers included.
  std::size_t BytesHeld() const { return held_; }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

  std::vector<ByteBuffer::Bytes> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t held_ = 0;
};

}  // namespace qvtl
