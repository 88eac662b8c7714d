// The end requests on POSIX: each of the three signals reaches the handler on the watch's own
// thread, and the signals' earlier handling comes back when the watch ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "core/platform/EndRequest.h"

namespace qvtl::platform {
namespace {

// Counts the requests and where they ran.
class Requests {
 public:
  void Take() {
    const std::lock_guard lock(mutex_);
    ++count_;
    onCaller_ = onCaller_ || std::this_thread::get_id() == caller_;
    arrived_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int Count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  bool RanOnTheSignalledThread() const { return onCaller_; }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
  bool onCaller_ = false;
  std::thread::id caller_ = std::this_thread::get_id();
};

TEST(EndRequestTest, eachEndSignalIsARequestOnTheWatchsThread) {
  Requests requests;
  {
    EndRequestWatch watch([&] { requests.Take(); });
    int expected = 0;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      ASSERT_EQ(::kill(::getpid(), signal), 0);
      EXPECT_TRUE(requests.WaitFor(++expected)) << "signal " << signal;
    }
    // A burst of them: none ends the process, each is a request.
    for (int i = 0; i < 50; ++i) std::raise(SIGTERM);
    EXPECT_TRUE(requests.WaitFor(expected + 1));
  }
  EXPECT_FALSE(requests.RanOnTheSignalledThread());
}

TEST(EndRequestTest, theEarlierHandlingComesBackAtTheEnd) {
  // Ignored before the watch; ignored again after it, and no longer a request.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ASSERT_NE(std::signal(signal, SIG_IGN), SIG_ERR);
  Requests requests;
  {
    EndRequestWatch watch([&] { requests.Take(); });
    std::raise(SIGHUP);
    ASSERT_TRUE(requests.WaitFor(1));
  }
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "signal " << signal;
    std::raise(signal);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(requests.Count(), 1);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) std::signal(signal, SIG_DFL);
}

}  // namespace
}  // namespace qvtl::platform
