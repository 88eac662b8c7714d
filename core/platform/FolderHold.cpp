// The folder hold's ownership, the same on every system; the hold itself is each system's.
#include <utility>

#include "core/platform/FolderHold.h"
#include "core/platform/FolderHoldSystem.h"

namespace qvtl::platform {

std::optional<FolderHold> FolderHold::TryAcquire(const std::string& folder) {
  std::optional<std::intptr_t> handle = LockFolder(folder, false);
  if (!handle) return std::nullopt;
  return FolderHold(*handle);
}

FolderHold FolderHold::Acquire(const std::string& folder) { return FolderHold(*LockFolder(folder, true)); }

FolderHold::FolderHold(FolderHold&& other) noexcept : handle_(std::exchange(other.handle_, kNothingHeld)) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    ReleaseFolder(handle_);
    handle_ = std::exchange(other.handle_, kNothingHeld);
  }
  return *this;
}

FolderHold::~FolderHold() { ReleaseFolder(handle_); }

}  // namespace qvtl::platform
