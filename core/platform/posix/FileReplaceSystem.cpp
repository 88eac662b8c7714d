// The safe replace's calls on POSIX systems: everything relative to the folder's descriptor
// (openat, renameat2, unlinkat), so that a folder or a link swapped in by its path meanwhile
// changes nothing of where the bytes go.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/FileReplaceSystem.h"

namespace qvtl::platform::replace {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::string ReadLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The extended attributes that carry who may do what: the access list and the user's own.
bool CarriesAccess(std::string_view name) {
  return name.starts_with("user.") || name == "system.posix_acl_access";
}

std::vector<std::pair<std::string, std::string>> AccessAttributesOf(int fd) {
  std::vector<std::pair<std::string, std::string>> attributes;
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size <= 0) return attributes;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::flistxattr(fd, names.data(), names.size());
  if (size <= 0) return attributes;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (!CarriesAccess(name)) continue;
    const ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    value.resize(static_cast<std::size_t>(got));
    attributes.emplace_back(name, std::move(value));
  }
  return attributes;
}

Access AccessFrom(const struct stat& info, int fd) {
  Access access;
  access.known = true;
  access.mode = info.st_mode & 07777;
  access.owner = info.st_uid;
  access.group = info.st_gid;
  if (fd >= 0) access.attributes = AccessAttributesOf(fd);
  return access;
}

}  // namespace

std::string FinalName(const std::string& path, SystemError& error) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target = ReadLink(current);
    if (target.empty()) {
      error = errno != 0 ? errno : EINVAL;
      return {};
    }
    if (target.front() == '/') {
      current = std::move(target);
    } else {
      current.erase(current.rfind('/') + 1);  // the link's folder; rfind's npos + 1 is 0
      current += target;
    }
  }
  error = ELOOP;
  return {};
}

std::string::size_type FolderEnd(const std::string& path) { return path.rfind('/') + 1; }

bool SameName(std::string_view a, std::string_view b) { return a == b; }

bool InUse(SystemError /*error*/) { return false; }

bool NameTaken(SystemError error) { return error == EEXIST; }

std::uint64_t CurrentProcess() { return static_cast<std::uint64_t>(::getpid()); }

bool RunHasEnded(std::uint64_t process) {
  return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

Access AccessForCopy(const std::string& original, const Folder& /*folder*/, const std::string& /*name*/) {
  const int fd = ::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat info {};
  const bool known = fd >= 0 ? ::fstat(fd, &info) == 0 : ::stat(original.c_str(), &info) == 0;
  Access access = known ? AccessFrom(info, fd) : Access{};
  if (fd >= 0) ::close(fd);
  return access;
}

// O_PATH: a folder that may be written but not listed (mode 0300) still takes new files.
Folder::Folder(const std::string& path) : path_(path.empty() ? "." : path) {
  for (;;) {
    handle_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (handle_ >= 0 || errno != EINTR) break;
  }
  if (handle_ < 0) error_ = errno;
}

Folder::~Folder() {
  if (handle_ >= 0) ::close(Fd(handle_));
}

std::pair<std::uint64_t, std::uint64_t> Folder::Identity() const {
  struct stat info {};
  if (::fstat(Fd(handle_), &info) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Entry Folder::Inspect(const std::string& name) const {
  struct stat info {};
  if (::fstatat(Fd(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  Entry entry;
  entry.links = info.st_nlink;
  if (S_ISLNK(info.st_mode)) {
    entry.kind = EntryKind::Link;
  } else if (S_ISDIR(info.st_mode)) {
    entry.kind = EntryKind::Folder;
    entry.writeRefusal = EISDIR;
  } else if (S_ISREG(info.st_mode)) {
    entry.kind = EntryKind::RegularFile;
    // A file that may not be written keeps its content, as an open for writing would refuse it,
    // although the folder would let a rename replace it.
    if (::faccessat(Fd(handle_), name.c_str(), W_OK, 0) != 0) entry.writeRefusal = errno;
  } else {
    entry.kind = EntryKind::Other;
  }
  return entry;
}

Access Folder::AccessOf(const std::string& name) const {
  const int fd =
      ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  struct stat info {};
  const bool known = fd >= 0 ? ::fstat(fd, &info) == 0
                             : ::fstatat(Fd(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  Access access = known ? AccessFrom(info, fd) : Access{};
  if (fd >= 0) ::close(fd);
  return access;
}

FileHandle Folder::CreateNew(const std::string& name, const Access& like, SystemError& error) const {
  const mode_t mode = like.known ? like.mode : 0666;
  const int fd =
      ::openat(Fd(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  error = fd < 0 ? errno : 0;
  return fd < 0 ? kNoFile : fd;
}

SystemError Folder::Read(const std::string& name, const std::function<void(std::string_view)>& take) const {
  const int fd =
      ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat info {};
  SystemError error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  std::vector<char> buffer(std::size_t{256} << 10);
  while (error == 0) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return error;
}

SystemError Folder::Exchange(const std::string& a, const std::string& b, bool& supported) const {
  supported = true;
  if (::renameat2(Fd(handle_), a.c_str(), Fd(handle_), b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  // Not every file system can swap two names (nor every kernel).
  supported = errno != EINVAL && errno != ENOSYS && errno != ENOTSUP;
  return errno;
}

SystemError Folder::Rename(const std::string& from, const std::string& to, bool mustBeNew) const {
  if (mustBeNew) {
    if (::renameat2(Fd(handle_), from.c_str(), Fd(handle_), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  }
  return ::renameat(Fd(handle_), from.c_str(), Fd(handle_), to.c_str()) == 0 ? 0 : errno;
}

void Folder::Remove(const std::string& name) const { ::unlinkat(Fd(handle_), name.c_str(), 0); }

void Folder::Flush() const {
  const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void Folder::ForEachEntry(const std::function<void(const std::string&)>& visit) const {
  const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& name : names) visit(name);
}

SystemError Write(FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(Fd(file), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void StartWriteback(FileHandle file, std::uint64_t from, std::uint64_t to) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(Fd(file), static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
#else
  (void)file, (void)from, (void)to;
#endif
}

SystemError FlushFile(FileHandle file) { return ::fsync(Fd(file)) == 0 ? 0 : errno; }

SystemError CloseFile(FileHandle file) { return ::close(Fd(file)) == 0 ? 0 : errno; }

SystemError TakeAccess(FileHandle file, const Access& like) {
  if (!like.known) return 0;
  // The exact permissions, whatever the umask.
  if (::fchmod(Fd(file), like.mode) != 0) return errno;
  if (::fchown(Fd(file), like.owner, like.group) != 0) {
    // Not permitted for another owner unless privileged: the file becomes the caller's.
  }
  // The access list after the mode: it sets the group bits to its mask, as the old file has them.
  for (const auto& [name, value] : like.attributes) {
    if (::fsetxattr(Fd(file), name.c_str(), value.data(), value.size(), 0) == 0) continue;
    // Without its access list the new file would give the group what the mask gave the rest.
    if (name == "system.posix_acl_access") return errno;
  }
  return 0;
}

}  // namespace qvtl::platform::replace
