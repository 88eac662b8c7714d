// The hold on a list folder on POSIX systems: flock on the folder's own descriptor, so that
// nothing is created in it. Where the folder cannot be opened for reading (mode 0300, say) or
// its file system locks no folder, the hold is a lock file ".qvtl-import.lock" in it, locked the
// same way. The kernel drops a lock with the last descriptor of what it is on, so a killed holder
// leaves none. A hold that cannot be had either way is refused with its message.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/QvError.h"
#include "core/platform/Files.h"
#include "core/platform/FolderHoldSystem.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl::platform {
namespace {

enum class LockResult { Locked, HeldByAnother, NoLocks };

int OpenRetrying(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

LockResult Lock(int fd, bool wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return LockResult::Locked;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::HeldByAnother : LockResult::NoLocks;
  }
}

// Locks `fd`: its handle, nullopt inside when another holder has it (the descriptor closed then),
// and nothing at all, `errno` telling why and the descriptor closed, when it cannot be locked.
std::optional<std::optional<std::intptr_t>> Locked(int fd, bool wait) {
  const LockResult result = Lock(fd, wait);
  if (result == LockResult::Locked) return std::optional<std::intptr_t>(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  if (result == LockResult::HeldByAnother) return std::optional<std::intptr_t>();
  return std::nullopt;
}

std::string LockFileOf(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder + ".qvtl-import.lock"
                                                : folder + "/.qvtl-import.lock";
}

// The lock file: read and write where permitted (an emulated flock needs a file open for writing),
// else read only; never through a link at its name.
std::optional<std::intptr_t> HoldByLockFile(const std::string& folder, bool wait) {
  const std::string lockFile = LockFileOf(folder);
  int fd = OpenRetrying(lockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = OpenRetrying(lockFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw Error(platform_messages::CannotHoldFolder(folder, ErrorDescription(errno)));
  if (std::optional<std::optional<std::intptr_t>> held = Locked(fd, wait)) return *held;
  const int error = errno;
  throw Error(platform_messages::CannotHoldFolder(folder, ErrorDescription(error)));
}

}  // namespace

std::optional<std::intptr_t> LockFolder(const std::string& folder, bool wait) {
  const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No folder there: nothing will be loaded or written, and the load says why.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return kNothingHeld;
  if (fd >= 0) {
    // No locks here (ENOLCK, or emulated locks refusing a folder): the lock file instead.
    if (std::optional<std::optional<std::intptr_t>> held = Locked(fd, wait)) return *held;
  }
  return HoldByLockFile(folder, wait);
}

void ReleaseFolder(std::intptr_t handle) {
  if (handle != kNothingHeld) ::close(static_cast<int>(handle));
}

}  // namespace qvtl::platform
