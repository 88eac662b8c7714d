// The end requests on Windows. The console's events come on a thread that the system starts for
// the handler; the end of the session comes as WM_ENDSESSION to every top-level window, here a
// hidden one on a thread of the watch's own (the console's logoff and shutdown events do not reach
// a program that has windows). The system ends the process once such a request is answered, so
// the answer waits until the watch is destroyed, when the program has written what it must.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/base/QvError.h"
#include "core/platform/EndRequest.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl::platform {

struct EndRequestWatch::System {
  std::function<void()> onRequest;
  HANDLE ended = nullptr;  // set when the watch is destroyed: the requests may be answered
  std::thread windowThread;
  std::atomic<DWORD> windowThreadId{0};
  HANDLE windowReady = nullptr;

  // Hands the request on; a request after which the system ends the process waits for the end.
  void Request(bool endsTheProcess) {
    onRequest();
    if (endsTheProcess) WaitForSingleObject(ended, INFINITE);
  }
  void RunWindow();
};

namespace {

constexpr wchar_t kWindowClass[] = L"QvtlEndRequestWatch";

// Where the console's handler finds the watch: the handler gets no argument. One watch at a time
// sets it.
std::atomic<EndRequestWatch::System*> consoleWatch{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  EndRequestWatch::System* system = consoleWatch.load();
  if (system == nullptr) return FALSE;
  const bool endsTheProcess =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  system->Request(endsTheProcess);
  return TRUE;
}

LRESULT CALLBACK OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* system = reinterpret_cast<EndRequestWatch::System*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wParam != FALSE && system != nullptr) system->Request(true);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void EndRequestWatch::System::RunWindow() {
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
  windowThreadId.store(GetCurrentThreadId());
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = OnWindowMessage;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetEvent(windowReady);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  if (window != nullptr) DestroyWindow(window);
}

EndRequestWatch::EndRequestWatch(std::function<void()> onRequest) : system_(std::make_unique<System>()) {
  System& system = *system_;
  system.onRequest = std::move(onRequest);
  system.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  system.windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (system.ended == nullptr || system.windowReady == nullptr) {
    if (system.ended != nullptr) CloseHandle(system.ended);
    if (system.windowReady != nullptr) CloseHandle(system.windowReady);
    throw Error(std::string(platform_messages::kCannotWatchEndRequests));
  }
  system.windowThread = std::thread([&system] { system.RunWindow(); });
  WaitForSingleObject(system.windowReady, INFINITE);
  consoleWatch.store(&system);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

EndRequestWatch::~EndRequestWatch() {
  System& system = *system_;
  SetEvent(system.ended);  // first: a request that waits for it lets the window thread go on
  PostThreadMessageW(system.windowThreadId.load(), WM_QUIT, 0, 0);
  system.windowThread.join();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  consoleWatch.store(nullptr);
  CloseHandle(system.windowReady);
  CloseHandle(system.ended);
}

}  // namespace qvtl::platform
