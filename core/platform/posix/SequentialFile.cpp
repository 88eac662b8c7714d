// The backup file opened for sequential reading, with POSIX errors carried as the Windows-numbered
// codes of the input/output messages.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/QvError.h"
#include "core/platform/Platform.h"

namespace qvtl::platform {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kInvalidName = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kDeviceNotReady = 21;
constexpr int kGeneralFailure = 31;
constexpr int kSharingViolation = 32;
constexpr int kDeviceError = 1117;

// The Windows error code that stands for an errno value in the messages. Raw errno values are
// never passed on: several of them (EIO is 5, EPIPE is 32) would read as other codes.
int WindowsCodeFor(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return kInvalidName;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case ENXIO:
    case ENODEV:
      return kDeviceNotReady;
    case ETXTBSY:
    case EBUSY:
      return kSharingViolation;
    case EIO:
      return kDeviceError;
    default:
      return kGeneralFailure;
  }
}

[[noreturn]] void ThrowFor(int error) { throw InOutError(WindowsCodeFor(error)); }

int OpenForReading(const std::string& path) {
  // Non-blocking only for the open itself, so that a named pipe cannot hang the program here.
  for (;;) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno != EINTR) ThrowFor(errno);
  }
}

// Windows opens a file shared for reading only, and so fails while another program holds it
// open for writing. Linux has no such share rule; the nearest test is a read lease, which the
// kernel refuses (EAGAIN) while any descriptor of the file is open for writing. Taken and given
// back at once, it only asks. Two things differ from the Windows rule: the lease needs the
// file's ownership or CAP_LEASE (and a file system that supports leases), so without them the
// test is left out; and nobody is stopped from opening the file for writing while we read it.
void RefuseWhileOpenForWriting(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return;
  }
  if (errno == EAGAIN) throw InOutError(kSharingViolation);
  if (errno == EACCES || errno == EPERM || errno == EINVAL) return;
  ThrowFor(errno);
}

void CheckIsReadableFile(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) ThrowFor(errno);
  // Windows refuses to open a folder as a file with access denied.
  if (S_ISDIR(status.st_mode)) throw InOutError(kAccessDenied);
}

void MakeBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowFor(errno);
}

// A named pipe that no program has opened for writing yet reads as ended at once; a backup file
// that is one is read as a stream instead, as other tools read it: the read waits for its writer
// and its text, and the end comes when the writer closes. A regular file is always ready.
void WaitUntilReadable(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) ThrowFor(errno);
  }
}

}  // namespace

SequentialFile::SequentialFile(const std::string& path) : fd_(OpenForReading(path)) {
  try {
    CheckIsReadableFile(fd_);
    RefuseWhileOpenForWriting(fd_);
    MakeBlocking(fd_);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

SequentialFile::~SequentialFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SequentialFile::Read(char* buffer, std::size_t size) {
  if (fd_ < 0) throw InOutError(kInvalidHandle);
  WaitUntilReadable(fd_);
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowFor(errno);
  }
}

void SequentialFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is closed all the same on Linux: that is not a failure.
  if (::close(fd) != 0 && errno != EINTR) ThrowFor(errno);
}

}  // namespace qvtl::platform
