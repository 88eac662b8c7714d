#include "core/platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace qvtl::platform {

void AdviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The advice holds for whole large pages only: those that lie inside the buffer.
  constexpr std::uintptr_t kLargePage = kLargePageSize;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) madvise(static_cast<char*>(data) + (first - begin), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace qvtl::platform
