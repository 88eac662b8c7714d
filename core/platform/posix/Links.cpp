// Second names of files and their removal on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/QvError.h"
#include "core/platform/FileReplace.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl::platform {
namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error) {
  throw Error(platform_messages::CannotCreateFile(path, ErrorDescription(error)));
}

}  // namespace

bool LinkFileBeside(const std::string& path, const std::string& link) {
  // Under a name of its own first, so that an old `link` is replaced in one step.
  const std::string fresh = link + ".link";
  ::unlink(fresh.c_str());
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) return false;
    ThrowCannotCreate(link, error);
  }
  if (std::rename(fresh.c_str(), link.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    ThrowCannotCreate(link, error);
  }
  return true;
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowCannotCreate(path, errno);
}

}  // namespace qvtl::platform
