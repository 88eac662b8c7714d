// The hold on a list folder on POSIX systems: flock on the folder's own descriptor. The kernel
// drops the lock with the last descriptor of the open folder, so a killed holder leaves none.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/Platform.h"

namespace qvtl::platform {
namespace {

constexpr std::intptr_t kNothingHeld = -1;

int OpenFolder(const std::string& folder) {
  for (;;) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The descriptor holding the lock, kNothingHeld when nothing can be held here, or nullopt when
// another holder has it and `wait` is false.
std::optional<std::intptr_t> Lock(const std::string& folder, bool wait) {
  const int fd = OpenFolder(folder);
  if (fd < 0) return kNothingHeld;
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return fd;
    if (errno == EINTR) continue;
    const bool heldByAnother = errno == EWOULDBLOCK;
    ::close(fd);
    if (heldByAnother) return std::nullopt;
    return kNothingHeld;  // no locks on this file system (ENOLCK, or emulated ones refusing a folder)
  }
}

}  // namespace

std::optional<FolderLock> FolderLock::TryAcquire(const std::string& folder) {
  std::optional<std::intptr_t> handle = Lock(folder, false);
  if (!handle) return std::nullopt;
  return FolderLock(*handle);
}

FolderLock FolderLock::Acquire(const std::string& folder) { return FolderLock(*Lock(folder, true)); }

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, kNothingHeld)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNothingHeld) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNothingHeld);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (handle_ != kNothingHeld) ::close(static_cast<int>(handle_));
}

}  // namespace qvtl::platform
