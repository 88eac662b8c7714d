// The writer's output side: one growing byte buffer written through a cursor, and the attribute
// prefixes that the rows' values follow (the values' own text: core/packet/ValueText.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qvtl {

// A byte buffer filled through a cursor: Room(n) gives a cursor with n writable bytes behind it,
// Commit(end) takes what was written. Growth is geometric, so appending is linear overall.
class PacketBuffer {
 public:
  PacketBuffer() = default;
  PacketBuffer(const PacketBuffer&) = delete;  // the cursor points into the text
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Room for `size` bytes in all, so that writing up to that size never moves the text.
  void Reserve(std::size_t size) {
    if (size > Size()) Room(size - Size());
  }

  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cursor_) < n) Grow(n);
    return cursor_;
  }
  void Commit(char* end) { cursor_ = end; }
  void Append(std::string_view bytes) { Commit(std::copy(bytes.begin(), bytes.end(), Room(bytes.size()))); }

  std::size_t Size() const { return static_cast<std::size_t>(cursor_ - text_.data()); }
  std::string_view View() const { return {text_.data(), Size()}; }
  void Clear() { cursor_ = text_.data(); }
  // The bytes written, as one string; the buffer is empty afterwards.
  std::string Take();

 private:
  void Grow(std::size_t n);

  std::string text_;
  char* cursor_ = text_.data();
  char* end_ = cursor_;
};

// The start of an attribute, ` name="`, kept padded so that short ones copy as one block.
class AttributePrefix {
 public:
  explicit AttributePrefix(std::string_view name);

  // The room CopyTo needs at its cursor.
  std::size_t CopyRoom() const { return std::max(size_, kBlock); }
  char* CopyTo(char* out) const {
    if (size_ <= kBlock) {
      std::memcpy(out, bytes_.data(), kBlock);
      return out + size_;
    }
    return std::copy(bytes_.begin(), bytes_.end(), out);
  }

 private:
  static constexpr std::size_t kBlock = 32;
  std::string bytes_;  // at least kBlock bytes, the prefix then zeros
  std::size_t size_ = 0;
};

}  // namespace qvtl
