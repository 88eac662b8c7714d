// The buffer of a whole-file read, for each system's ReadWholeFile: the file's size is only a
// first guess (a file can still grow), so the buffer doubles whenever a read fills it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

#include "core/base/TextArena.h"
#include "core/platform/Memory.h"

namespace qvtl::platform {

class FileBuffer {
 public:
  explicit FileBuffer(std::size_t sizeGuess)
      : capacity_(sizeGuess > 0 ? sizeGuess : 1), bytes_{Allocate(capacity_), 0} {}

  // Where the next read goes: never empty.
  std::span<char> Room() {
    if (bytes_.size == capacity_) {
      ByteBuffer::Bytes larger = Allocate(capacity_ * 2);
      std::memcpy(larger.get(), bytes_.data.get(), bytes_.size);
      bytes_.data = std::move(larger);
      capacity_ *= 2;
    }
    return {bytes_.data.get() + bytes_.size, capacity_ - bytes_.size};
  }
  // Counts `n` bytes that a read put at the start of Room().
  void Took(std::size_t n) { bytes_.size += n; }
  ByteBuffer Release() { return std::move(bytes_); }

 private:
  // A buffer of many megabytes starts on a large page and asks for large pages: the read then
  // fills it with a fault per 2 MiB instead of one per 4 KiB, which at a list of 80 MB is most
  // of the time the read takes.
  static ByteBuffer::Bytes Allocate(std::size_t size) {
    if (!TakesLargePages(size)) return std::make_unique_for_overwrite<char[]>(size);
    return ByteBuffer::Bytes(static_cast<char*>(AllocateOnLargePages(size)), BytesFree(kLargePageSize));
  }

  std::size_t capacity_;
  ByteBuffer bytes_;
};

}  // namespace qvtl::platform
