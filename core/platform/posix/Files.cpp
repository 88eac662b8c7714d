// Paths, error texts and whole-file reads on POSIX systems.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "core/base/ContentDigest.h"
#include "core/base/ParallelParts.h"
#include "core/base/QvError.h"
#include "core/platform/FileBuffer.h"
#include "core/platform/Files.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/Process.h"
#include "core/platform/posix/LeaseProbe.h"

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
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now; false (errno set) when the close reports an error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads the first `size` bytes of the file open at `fd` into `room` in pieces on several threads:
// the kernel's copy out of the page cache is most of the time a large file's read takes. False,
// with nothing taken, when the file ended before `size` bytes (it shrank meanwhile).
bool ReadInPieces(int fd, const std::string& path, std::span<char> room, std::size_t size) {
  constexpr std::size_t kLeastPiece = std::size_t{4} << 20;
  const unsigned threads = UsableCores();
  if (threads < 2 || size < 4 * kLeastPiece) return false;
  const std::size_t pieceBytes = std::max(kLeastPiece, size / (std::size_t{threads} * 2) + 1);
  const std::size_t pieces = (size + pieceBytes - 1) / pieceBytes;
  std::atomic<bool> shrank{false};
  ParallelParts::Run(pieces, threads, [&](std::size_t piece) {
    std::size_t at = piece * pieceBytes;
    const std::size_t end = std::min(size, at + pieceBytes);
    while (at < end) {
      const ssize_t n = ::pread(fd, room.data() + at, end - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowCannotOpen(path, errno);
      if (n == 0) {
        shrank = true;
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  });
  return !shrank;
}

// Reads the whole file open at `file`, whose name `path` the messages show.
ByteBuffer ReadOpened(FileDescriptor& file, const std::string& path, FileStamp* stamp) {
  if (file.Get() < 0) ThrowCannotOpen(path, errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) ThrowCannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, EISDIR);
  // A pipe, a socket or a device has no end that can be relied on (/dev/zero has none at all).
  if (!S_ISREG(info.st_mode))
    throw Error(platform_messages::CannotOpenFile(path, platform_messages::kNotARegularFile));
  if (posix::ProbeForWriters(file.Get()) == posix::LeaseAnswer::Writer) ThrowCannotOpen(path, EBUSY);

  // The size is a first guess: a file can still grow, and some report no size at all.
  FileBuffer buffer(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096);
  if (const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
      ReadInPieces(file.Get(), path, buffer.Room(), size)) {
    buffer.Took(size);
    // Whatever the file holds beyond that is read after, in order.
    if (::lseek(file.Get(), static_cast<off_t>(size), SEEK_SET) < 0) ThrowCannotOpen(path, errno);
  }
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

// Without blocking: opening a named pipe would otherwise wait for a writer that never comes.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string RealPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

std::string RealFolderOf(const std::string& path, bool ofFile) {
  std::string real = RealPathOf(path);
  if (real.empty()) return real;
  if (ofFile) real.erase(real.rfind('/') + 1);
  if (real.back() != '/') real.push_back('/');
  return real;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return StampFrom(info);
}

ByteBuffer ReadWholeFile(const std::string& path, FileStamp* stamp) {
  FileDescriptor file(::open(path.c_str(), kReadFlags));
  return ReadOpened(file, path, stamp);
}

// The name is opened relative to its folder, which is opened first and told by its identity; a
// link at the name is seen as one (O_NOFOLLOW), then followed.
ByteBuffer ReadWholeFile(const std::string& path, LoadedFile& loaded) {
  const std::size_t nameStart = path.rfind('/') + 1;  // 0 when the path has no folder
  std::string folderPath = nameStart == 0 ? "." : path.substr(0, nameStart);
  FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) ThrowCannotOpen(path, errno);
  struct stat folderInfo {};
  if (::fstat(folder.Get(), &folderInfo) != 0) ThrowCannotOpen(path, errno);
  const std::string name = path.substr(nameStart);
  FileDescriptor file(::openat(folder.Get(), name.c_str(), kReadFlags | O_NOFOLLOW));
  loaded.throughLink = file.Get() < 0 && errno == ELOOP;
  if (loaded.throughLink) file.Reset(::openat(folder.Get(), name.c_str(), kReadFlags));
  ByteBuffer bytes = ReadOpened(file, path, &loaded.stamp);
  loaded.digest = ContentDigest(bytes.View(), UsableCores());
  loaded.folderDevice = static_cast<std::uint64_t>(folderInfo.st_dev);
  loaded.folderFile = static_cast<std::uint64_t>(folderInfo.st_ino);
  return bytes;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseBinaryStandardStreams() {}

unsigned UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace qvtl::platform
