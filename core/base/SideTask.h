// A piece of work done beside the calling thread, on a thread of its own, where the process may
// use a second core (the caller says how many it may use): the two lists are loaded, and written,
// at the same time. With one core, or when no thread can be had, the work is done on the calling
// thread when Finish asks for it, so that a single core does the same work as before, in the same
// order.
#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace qvtl {

class SideTask {
 public:
  SideTask(std::function<void()> work, unsigned usableCores) : work_(std::move(work)) {
    if (usableCores < 2) return;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: Finish does the work here.
    }
  }
  ~SideTask() { Join(); }
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Waits for the work, doing it here when no thread took it, and throws what it threw.
  void Finish() {
    if (!Join() && !done_) Run();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  // Waits for work that a thread has taken and forgets its outcome; work that no thread took
  // is never done.
  void Abandon() {
    Join();
    done_ = true;
    error_ = nullptr;
  }

 private:
  bool Join() {
    if (!thread_.joinable()) return false;
    thread_.join();
    return true;
  }

  void Run() {
    done_ = true;
    try {
      work_();
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::function<void()> work_;
  std::exception_ptr error_;
  bool done_ = false;
  std::thread thread_;  // last: started once the members it uses are there
};

}  // namespace qvtl
