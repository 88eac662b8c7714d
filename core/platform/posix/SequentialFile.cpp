// The backup file opened for sequential reading, with POSIX errors carried as the Windows-numbered
// codes of the input/output messages.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/base/QvError.h"
#include "core/platform/SequentialFile.h"
#include "core/platform/posix/LeaseProbe.h"

namespace qvtl::platform {
namespace {

using namespace io_error_codes;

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
      return kPathNotFound;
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
      return kNotReady;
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
// open for writing; the lease probe is the nearest test here. Without the lease's rights the
// test is left out.
void RefuseWhileOpenForWriting(int fd) {
  switch (posix::ProbeForWriters(fd)) {
    case posix::LeaseAnswer::NoWriter:
      return;
    case posix::LeaseAnswer::Writer:
      throw InOutError(kSharingViolation);
    case posix::LeaseAnswer::CannotTell:
      if (errno == EACCES || errno == EPERM || errno == EINVAL) return;
      ThrowFor(errno);
  }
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

SequentialFile::SequentialFile(const std::string& path) {
  const int fd = OpenForReading(path);
  try {
    CheckIsReadableFile(fd);
    RefuseWhileOpenForWriting(fd);
    MakeBlocking(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  handle_ = fd;
}

SequentialFile::~SequentialFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

std::size_t SequentialFile::Read(char* buffer, std::size_t size) {
  if (handle_ == kClosed) throw InOutError(kInvalidHandle);
  WaitUntilReadable(static_cast<int>(handle_));
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowFor(errno);
  }
}

void SequentialFile::Close() {
  if (handle_ == kClosed) return;
  const int fd = static_cast<int>(std::exchange(handle_, kClosed));
  // After EINTR the descriptor is closed all the same on Linux: that is not a failure.
  if (::close(fd) != 0 && errno != EINTR) ThrowFor(errno);
}

}  // namespace qvtl::platform
