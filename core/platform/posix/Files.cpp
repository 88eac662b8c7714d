// Files, folders and error texts on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/base/QvError.h"
#include "core/platform/FileBuffer.h"
#include "core/platform/Platform.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl::platform {
namespace {

// strerror_r comes in two forms: the GNU one returns the text, the XSI one fills the buffer.
[[maybe_unused]] std::string DescriptionFrom(const char* text, const char* /*buffer*/, int /*error*/) {
  return text;
}
[[maybe_unused]] std::string DescriptionFrom(int result, const char* buffer, int error) {
  return result == 0 ? std::string(buffer) : platform_messages::UnknownSystemError(error);
}

std::string WithoutTrailingSeparators(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error) {
  throw Error(platform_messages::CannotOpenFile(path, ErrorDescription(error)));
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error) {
  throw Error(platform_messages::CannotCreateFile(path, ErrorDescription(error)));
}

FileStamp StampFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now; false (errno set) when the close reports an error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Whether another open file description has the file open for writing. A read lease cannot be
// taken while one does, so taking one and giving it back at once tells. Unlike the Windows open
// without sharing, this sees only writers (not other readers), does not keep anyone from opening
// the file while it is read, and works only where leases are permitted: the caller must own the
// file or hold CAP_LEASE, and the file system must support them. Elsewhere nothing is detected.
bool HeldOpenForWriting(int fd) {
#ifdef F_SETLEASE
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
#else
  (void)fd;
  return false;
#endif
}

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

// The file that `path` finally names, following symbolic links (also dangling ones, whose
// target is then created). Sets `error` and returns empty on a loop or an unreadable link.
std::string ResolveLinks(const std::string& path, int& error) {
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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Starts the disk writes of a file's pages every few megabytes while the rest is still being
// produced, so that the flush at the end waits for the last few only. Only a start: the flush
// still decides, and reports what failed.
class WritebackAhead {
 public:
  explicit WritebackAhead(int fd) : fd_(fd) {}

  void Wrote(std::size_t bytes) {
    written_ += static_cast<off_t>(bytes);
    if (written_ - started_ < kStep) return;
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
#endif
    started_ = written_;
  }

 private:
  static constexpr off_t kStep = off_t{8} << 20;

  int fd_;
  off_t written_ = 0;
  off_t started_ = 0;
};

// The new content's file beside the old one: removed again unless Commit renamed it into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, mode_t mode) {
    std::size_t folderEnd = target.rfind('/') + 1;  // 0 when the path has no folder
    std::string stem = target.substr(0, folderEnd) + "." + target.substr(folderEnd) + ".";
    auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      path_ =
          stem + std::to_string(::getpid()) + "-" + std::to_string((seed + attempt) % 1000000007ull) + ".tmp";
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && error_ == 0) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int CreateError() const { return error_; }
  int Fd() const { return fd_; }
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  bool CommitAs(const std::string& target) {
    committed_ = ::rename(path_.c_str(), target.c_str()) == 0;
    return committed_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

// The process id in the name of a temporary file that TemporaryFile made for `fileName`
// (".<file name>.<pid>-<number>.tmp"), or 0 when `entry` is not such a name.
pid_t TemporaryFileOwner(std::string_view entry, std::string_view fileName) {
  if (!entry.starts_with('.') || !entry.substr(1).starts_with(fileName) || !entry.ends_with(".tmp")) return 0;
  std::string_view rest = entry.substr(1 + fileName.size(), entry.size() - 1 - fileName.size() - 4);
  if (!rest.starts_with('.')) return 0;
  rest.remove_prefix(1);
  std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos) return 0;
  auto digitsOnly = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 18 &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digitsOnly(rest.substr(0, dash)) || !digitsOnly(rest.substr(dash + 1))) return 0;
  return static_cast<pid_t>(std::stoll(std::string(rest.substr(0, dash))));
}

// Removes the temporary files of `target` that a writer killed before its rename left behind:
// their process is gone, so nobody will finish them. A live writer's file is left alone.
void RemoveStaleTemporaries(const std::string& target) {
  std::size_t folderEnd = target.rfind('/') + 1;  // 0 when the path has no folder
  std::string folder = folderEnd == 0 ? "." : target.substr(0, folderEnd);
  std::string_view fileName = std::string_view(target).substr(folderEnd);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    pid_t owner = TemporaryFileOwner(entry->d_name, fileName);
    if (owner <= 0) continue;
    if (owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH)) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

// Makes the rename itself durable. Some file systems refuse to sync a folder; the new content
// is in place by then, so a failure here is not reported as a failure to write the file.
void SyncFolderOf(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the bytes that `produce` gives to a new file beside `target` and renames it over
// `target`. The new file takes the permissions (and, where permitted, the owner) of `like`, or
// the umask's when it is null. Messages name `path`, the name the caller gave.
void WriteInPlaceOf(const std::string& path, const std::string& target,
                    const std::function<void(const ByteSink&)>& produce, const struct stat* like) {
  // lstat: a link at `target` is what the rename replaces.
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) ThrowCannotCreate(path, EISDIR);
  // A file that may not be written keeps its content, as an open for writing would refuse it,
  // although the folder would let a rename replace it.
  if (exists && S_ISREG(old.st_mode) && ::access(target.c_str(), W_OK) != 0) ThrowCannotCreate(path, errno);
  const mode_t mode = like != nullptr ? (like->st_mode & 07777) : 0666;

  RemoveStaleTemporaries(target);
  TemporaryFile temporary(target, mode);
  if (temporary.Fd() < 0) ThrowCannotCreate(path, temporary.CreateError());
  if (like != nullptr) {
    // The exact permissions, whatever the umask; the owner only where permitted.
    if (::fchmod(temporary.Fd(), mode) != 0) ThrowCannotCreate(path, errno);
    if (::fchown(temporary.Fd(), like->st_uid, like->st_gid) != 0) {
      // Not permitted for another owner unless privileged: the file becomes the caller's.
    }
  }
  WritebackAhead writeback(temporary.Fd());
  produce([&](std::string_view piece) {
    if (!WriteAll(temporary.Fd(), piece)) ThrowCannotCreate(path, errno);
    writeback.Wrote(piece.size());
  });
  if (::fsync(temporary.Fd()) != 0) ThrowCannotCreate(path, errno);
  if (!temporary.Close()) ThrowCannotCreate(path, errno);
  if (!temporary.CommitAs(target)) ThrowCannotCreate(path, errno);
  SyncFolderOf(target);
}

}  // namespace

char PathSeparator() { return '/'; }

std::string UserAppDataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return WithoutTrailingSeparators(dataHome);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutTrailingSeparators(home) + "/.local/share";
  return {};
}

std::string ErrorDescription(int systemError) {
  std::array<char, 256> buffer{};
  return DescriptionFrom(::strerror_r(systemError, buffer.data(), buffer.size()), buffer.data(), systemError);
}

bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return StampFrom(info);
}

ByteBuffer ReadWholeFile(const std::string& path, FileStamp* stamp) {
  // Without blocking: opening a named pipe would otherwise wait for a writer that never comes.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) ThrowCannotOpen(path, errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) ThrowCannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, EISDIR);
  // A pipe, a socket or a device has no end that can be relied on (/dev/zero has none at all).
  if (!S_ISREG(info.st_mode))
    throw Error(platform_messages::CannotOpenFile(path, platform_messages::kNotARegularFile));
  if (HeldOpenForWriting(file.Get())) ThrowCannotOpen(path, EBUSY);

  // The size is a first guess: a file can still grow, and some report no size at all.
  FileBuffer buffer(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096);
  for (;;) {
    std::span<char> room = buffer.Room();
    ssize_t n = ::read(file.Get(), room.data(), room.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowCannotOpen(path, errno);
    }
    if (n == 0) break;
    buffer.Took(static_cast<std::size_t>(n));
  }
  if (stamp != nullptr) {
    if (::fstat(file.Get(), &info) != 0) ThrowCannotOpen(path, errno);
    *stamp = StampFrom(info);
  }
  if (!file.Close()) ThrowCannotOpen(path, errno);
  return buffer.Release();
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  ReplaceFileAtomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void ReplaceFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
  int error = 0;
  std::string target = ResolveLinks(path, error);
  if (target.empty()) ThrowCannotCreate(path, error);

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  WriteInPlaceOf(path, target, produce, exists ? &old : nullptr);
}

void WriteFileBeside(const std::string& original, const std::string& path, std::string_view bytes) {
  struct stat like {};
  if (::stat(original.c_str(), &like) != 0) ThrowCannotCreate(path, errno);
  // A link at the name is replaced itself: it may point anywhere, even out of the folder.
  WriteInPlaceOf(
      path, path, [bytes](const ByteSink& sink) { sink(bytes); }, &like);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseBinaryStandardStreams() {}

}  // namespace qvtl::platform
