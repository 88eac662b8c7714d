// The end requests on Windows: the end of the session reaches the handler through the watch's
// hidden window, and the system's answer waits until the watch is destroyed, since the system
// ends the process once it is answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/platform/EndRequest.h"

namespace qvtl::platform {
namespace {

// The watch's hidden window, a top-level window of this process.
HWND WatchWindow() { return FindWindowExW(nullptr, nullptr, L"QvtlEndRequestWatch", nullptr); }

// Whether this process can have windows at all (under Wine without a display it cannot).
bool WindowsCanBeCreated() {
  HWND probe =
      CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

#define QVTL_SKIP_WITHOUT_WINDOWS()                                                         \
  do {                                                                                      \
    if (!WindowsCanBeCreated()) GTEST_SKIP() << "no windows here (Wine without a display)"; \
  } while (false)

TEST(WindowsEndRequestTest, theEndOfTheSessionIsARequestAnsweredWhenTheWatchEnds) {
  std::atomic<int> requests{0};
  std::atomic<bool> answered{false};
  QVTL_SKIP_WITHOUT_WINDOWS();
  std::thread session;
  {
    EndRequestWatch watch([&] { ++requests; });
    const HWND window = WatchWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    session = std::thread([&] {
      SendMessageW(window, WM_ENDSESSION, TRUE, 0);
      answered = true;
    });
    for (int i = 0; i < 1000 && requests == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(requests, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(answered);  // the program is still writing
  }
  session.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(WatchWindow(), nullptr);
}

TEST(WindowsEndRequestTest, aCancelledEndOfTheSessionIsNoRequest) {
  QVTL_SKIP_WITHOUT_WINDOWS();
  std::atomic<int> requests{0};
  EndRequestWatch watch([&] { ++requests; });
  const HWND window = WatchWindow();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace qvtl::platform
