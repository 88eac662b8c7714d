// The folder hold's ownership, the same on every system; the hold itself is each system's.
#include <utility>

#include "core/platform/FolderLockSystem.h"
#include "core/platform/Platform.h"

namespace qvtl::platform {

std::optional<FolderLock> FolderLock::TryAcquire(const std::string& folder) {
  std::optional<std::intptr_t> handle = LockFolder(folder, false);
  if (!handle) return std::nullopt;
  return FolderLock(*handle);
}

FolderLock FolderLock::Acquire(const std::string& folder) { return FolderLock(*LockFolder(folder, true)); }

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, kNothingHeld)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    ReleaseFolder(handle_);
    handle_ = std::exchange(other.handle_, kNothingHeld);
  }
  return *this;
}

FolderLock::~FolderLock() { ReleaseFolder(handle_); }

}  // namespace qvtl::platform
