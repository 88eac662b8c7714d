// The end requests on POSIX: a self-pipe. The signal handler only writes one byte into a pipe; a
// thread of the watch's own reads it and runs the request's handler there.
#include "core/platform/EndRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "core/base/QvError.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl::platform {
namespace {

constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGHUP, SIGINT};
constexpr char kRequest = 'R';
constexpr char kStop = 'S';

// Where the signal handler writes: a handler has no other way to reach the watch. One watch at a
// time sets it.
std::atomic<int> signalPipe{-1};

extern "C" void OnEndSignal(int /*signal*/) {
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, &kRequest, 1);  // full pipe: one is waiting
  }
  errno = saved;
}

void WriteByte(int fd, char byte) {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct EndRequestWatch::System {
  std::array<int, 2> pipe{-1, -1};  // read end, write end
  std::array<struct sigaction, kEndSignals.size()> previous{};
  std::thread reader;
};

EndRequestWatch::EndRequestWatch(std::function<void()> onRequest) : system_(std::make_unique<System>()) {
  System& system = *system_;
  if (::pipe2(system.pipe.data(), O_CLOEXEC) != 0)
    throw Error(std::string(platform_messages::kCannotWatchEndRequests));
  ::fcntl(system.pipe[1], F_SETFL, O_NONBLOCK);  // a handler never blocks on a full pipe
  system.reader = std::thread([readEnd = system.pipe[0], onRequest = std::move(onRequest)] {
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(readEnd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == kStop) return;
      onRequest();
    }
  });
  signalPipe.store(system.pipe[1]);
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the program's own calls go on as if no signal had come
  for (std::size_t i = 0; i < kEndSignals.size(); ++i)
    ::sigaction(kEndSignals[i], &action, &system.previous[i]);
}

EndRequestWatch::~EndRequestWatch() {
  System& system = *system_;
  for (std::size_t i = 0; i < kEndSignals.size(); ++i)
    ::sigaction(kEndSignals[i], &system.previous[i], nullptr);
  signalPipe.store(-1);
  // Blocking now: the stop byte must arrive even behind a pipe full of requests.
  ::fcntl(system.pipe[1], F_SETFL, 0);
  WriteByte(system.pipe[1], kStop);
  system.reader.join();
  ::close(system.pipe[0]);
  ::close(system.pipe[1]);
}

}  // namespace qvtl::platform
