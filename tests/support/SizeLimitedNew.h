// The global operator new of a test executable that makes allocations fail from a size on, so
// that a test can run a program's work out of memory. Included in exactly one file of the
// executable, in place of defining ReplacedAllocate and ReplacedRelease there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include "tests/support/ReplacedNew.h"

namespace qvtl::testing {

// Allocations of this size or more fail, on every thread; none while it is the largest size.
inline std::atomic<std::size_t> failFrom = std::numeric_limits<std::size_t>::max();

}  // namespace qvtl::testing

void* ReplacedAllocate(std::size_t size, std::size_t alignment) {
  if (size >= qvtl::testing::failFrom.load()) throw std::bad_alloc();
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* block = alignment <= alignof(std::max_align_t) ? std::malloc(size == 0 ? 1 : size)
                                                       : std::aligned_alloc(alignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Kept out of line: inlined into a delete, the free of a block from operator new looks to the
// compiler like a mismatched pair.
[[gnu::noinline]] void ReplacedRelease(void* block) noexcept { std::free(block); }
