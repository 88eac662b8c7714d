// Work split into numbered parts, run on up to a given number of threads, the calling thread
// among them. Parts are taken in order, so with one thread they run one after the other, in
// order, on the caller, exactly as a plain loop would run them. A part's failure is kept; once
// every part taken has ended, the failure of the lowest-numbered part is thrown, so that the
// first failure in the order of the parts wins, as it would in a loop. Parts after a failed one
// that no thread has taken yet are not run.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace qvtl {

class ParallelParts {
 public:
  using Work = std::function<void(std::size_t part)>;

  // Runs work(0) ... work(parts - 1) on at most `threads` threads (0 counts as 1).
  static void Run(std::size_t parts, unsigned threads, const Work& work) {
    ParallelParts run(parts, work);
    run.RunOn(std::min<std::size_t>(std::max(threads, 1u), parts));
  }

 private:
  ParallelParts(std::size_t parts, const Work& work) : parts_(parts), work_(work), failures_(parts) {}

  void RunOn(std::size_t threads) {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back([this] { TakeParts(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones there are do all parts
      }
    }
    TakeParts();
    helpers.clear();  // joins
    for (std::exception_ptr& failure : failures_) {
      if (failure) std::rethrow_exception(failure);
    }
  }

  void TakeParts() {
    for (;;) {
      const std::size_t part = next_.fetch_add(1, std::memory_order_relaxed);
      if (part >= parts_ || part > firstFailed_.load(std::memory_order_acquire)) return;
      try {
        work_(part);
      } catch (...) {
        failures_[part] = std::current_exception();
        std::size_t seen = firstFailed_.load(std::memory_order_relaxed);
        while (part < seen && !firstFailed_.compare_exchange_weak(seen, part, std::memory_order_release)) {
        }
      }
    }
  }

  const std::size_t parts_;
  const Work& work_;
  std::vector<std::exception_ptr> failures_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> firstFailed_{static_cast<std::size_t>(-1)};
};

}  // namespace qvtl
