// The global operator new and delete of a test executable, all of them handed to two functions
// that the executable defines once: ReplacedAllocate(size, alignment), which returns the block or
// throws std::bad_alloc, and ReplacedRelease(block), which takes null too. Included in exactly one
// file of the executable, so that a test can make allocations fail or count them.
#pragma once

#include <cstddef>
#include <new>

void* ReplacedAllocate(std::size_t size, std::size_t alignment);
void ReplacedRelease(void* block) noexcept;

void* operator new(std::size_t size) { return ReplacedAllocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return ReplacedAllocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return ReplacedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ReplacedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ReplacedAllocate(size, alignof(std::max_align_t));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return ReplacedAllocate(size, static_cast<std::size_t>(alignment));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { ReplacedRelease(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ReplacedRelease(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ReplacedRelease(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ReplacedRelease(block);
}
void operator delete(void* block) noexcept { ReplacedRelease(block); }
void operator delete[](void* block) noexcept { ReplacedRelease(block); }
void operator delete(void* block, std::size_t) noexcept { ReplacedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { ReplacedRelease(block); }
void operator delete(void* block, std::align_val_t) noexcept { ReplacedRelease(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReplacedRelease(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ReplacedRelease(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { ReplacedRelease(block); }
