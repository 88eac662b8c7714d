// The system's requests that the program end: on POSIX the signals SIGTERM, SIGHUP and SIGINT (a
// logout, a shutdown, a closed terminal, kill, Ctrl+C); on Windows the console's Ctrl+C, Ctrl+Break,
// close, logoff and shutdown events and the end of the session (WM_ENDSESSION). A program that
// holds additions in memory answers such a request as it answers a close: it writes them first.
#pragma once

#include <functional>
#include <memory>

namespace qvtl::platform {

class EndRequestWatch {
 public:
  // From now until destruction, each request runs `onRequest` on a thread of the watch's own,
  // never inside a signal handler; it must only hand the request on (to the program's main
  // thread). On Windows the system ends the process as soon as a close, logoff, shutdown or
  // session-end request is answered, so such a request stays unanswered until the watch is
  // destroyed: destroy it once the program has written what it must.
  explicit EndRequestWatch(std::function<void()> onRequest);
  ~EndRequestWatch();
  EndRequestWatch(const EndRequestWatch&) = delete;
  EndRequestWatch& operator=(const EndRequestWatch&) = delete;

  // What each system keeps (its own handlers reach it, hence public).
  struct System;

 private:
  std::unique_ptr<System> system_;
};

}  // namespace qvtl::platform
