// Advice to the system and the processor about memory: large pages for large buffers, and
// prefetching of what a loop will soon read.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace qvtl::platform {

// Asks the system to back the bytes with large pages where it can, before they are first
// touched, so that filling a buffer of many megabytes takes few page faults. Only advice:
// where the system refuses or has no such pages, nothing changes.
void AdviseLargePages(void* data, std::size_t size);

// The size of a large page where the system has them, and the alignment of large buffers.
inline constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

// Whether a block of `bytes` is large enough to start on a large page: a few large pages or more.
constexpr bool TakesLargePages(std::size_t bytes) { return bytes >= 2 * kLargePageSize; }

// A block of `bytes` that starts on a large page and asks for large pages before its first touch
// (see AdviseLargePages); freed by FreeFromLargePages.
inline void* AllocateOnLargePages(std::size_t bytes) {
  void* block = ::operator new (bytes, std::align_val_t{kLargePageSize});
  AdviseLargePages(block, bytes);
  return block;
}
inline void FreeFromLargePages(void* block) { ::operator delete (block, std::align_val_t{kLargePageSize}); }

// An allocator for a container that grows to many megabytes: its large blocks come from
// AllocateOnLargePages, smaller blocks from the standard allocator.
template <class T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>& /*other*/) {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (!TakesLargePages(count * sizeof(T))) return std::allocator<T>().allocate(count);
    return static_cast<T*>(AllocateOnLargePages(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) {
    if (!TakesLargePages(count * sizeof(T))) return std::allocator<T>().deallocate(block, count);
    FreeFromLargePages(block);
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>& /*other*/) const {
    return true;
  }
};

// Asks the processor to start loading the cache line at `address`, which is about to be read.
// Only a hint: the compilers that have no such builtin get nothing.
inline void PrefetchForReading(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace qvtl::platform
