// The buffer of a whole-file read, for each system's ReadWholeFile: the file's size is only a
// first guess (a file can still grow), so the buffer doubles whenever a read fills it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

#include "core/base/TextArena.h"

namespace qvtl::platform {

class FileBuffer {
 public:
  explicit FileBuffer(std::size_t sizeGuess)
      : capacity_(sizeGuess > 0 ? sizeGuess : 1),
        bytes_{std::make_unique_for_overwrite<char[]>(capacity_), 0} {}

  // Where the next read goes: never empty.
  std::span<char> Room() {
    if (bytes_.size == capacity_) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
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
  std::size_t capacity_;
  ByteBuffer bytes_;
};

}  // namespace qvtl::platform
