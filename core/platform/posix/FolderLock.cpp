// The hold on a list folder on POSIX systems: flock on the folder's own descriptor. The kernel
// drops the lock with the last descriptor of the open folder, so a killed holder leaves none.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/FolderLockSystem.h"

namespace qvtl::platform {
namespace {

int OpenFolder(const std::string& folder) {
  for (;;) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

std::optional<std::intptr_t> LockFolder(const std::string& folder, bool wait) {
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

void ReleaseFolder(std::intptr_t handle) {
  if (handle != kNothingHeld) ::close(static_cast<int>(handle));
}

}  // namespace qvtl::platform
