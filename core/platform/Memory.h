// Advice to the system and the processor about memory: large pages for large buffers, and
// prefetching of what a loop will soon read.
#pragma once

#include <cstddef>

namespace qvtl::platform {

// Asks the system to back the bytes with large pages where it can, before they are first
// touched, so that filling a buffer of many megabytes takes few page faults. Only advice:
// where the system refuses or has no such pages, nothing changes.
void AdviseLargePages(void* data, std::size_t size);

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
