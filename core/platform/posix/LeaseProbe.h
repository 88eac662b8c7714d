// Whether another program has a file open for writing, asked through a read lease (Linux).
#pragma once

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace qvtl::platform::posix {

enum class LeaseAnswer { NoWriter, Writer, CannotTell };

// A read lease cannot be taken while any descriptor of the file is open for writing, so taking
// one and giving it back at once tells. Unlike the Windows open without sharing, this sees only
// writers, keeps nobody from opening the file afterwards, and needs the file's ownership or
// CAP_LEASE and a file system with leases; without them `errno` tells why (CannotTell).
// A writer that opens the file while the lease is held breaks it, and the kernel signals the
// holder: SIGIO by default, which would end the process. The break is signalled with SIGURG
// instead, whose default is to be ignored, so a probe never ends the program.
inline LeaseAnswer ProbeForWriters(int fd) {
#ifdef F_SETLEASE
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return LeaseAnswer::CannotTell;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return LeaseAnswer::NoWriter;
  }
  return errno == EAGAIN ? LeaseAnswer::Writer : LeaseAnswer::CannotTell;
#else
  (void)fd;
  errno = EINVAL;
  return LeaseAnswer::CannotTell;
#endif
}

}  // namespace qvtl::platform::posix
