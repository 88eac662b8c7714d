#include "core/base/ParallelParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvtl {
namespace {

// What a plain loop over the parts does: runs them in order and stops at the first failure.
struct LoopOutcome {
  std::vector<bool> ran;
  std::string failure;
};

LoopOutcome RunAsLoop(const std::vector<bool>& fails) {
  LoopOutcome outcome{std::vector<bool>(fails.size()), {}};
  for (std::size_t part = 0; part < fails.size(); ++part) {
    outcome.ran[part] = true;
    if (fails[part]) {
      outcome.failure = "part " + std::to_string(part);
      break;
    }
  }
  return outcome;
}

TEST(ParallelParts, EveryPartRunsOnceAndTheFirstFailureInPartOrderWins) {
  std::mt19937 random(20261230);
  for (int round = 0; round < 300; ++round) {
    const std::size_t parts = random() % 40;
    const unsigned threads = 1 + random() % 8;
    std::vector<bool> fails(parts);
    for (std::size_t part = 0; part < parts; ++part) fails[part] = random() % 10 == 0;
    const LoopOutcome loop = RunAsLoop(fails);

    std::vector<std::atomic<int>> runs(parts);
    std::string failure;
    try {
      ParallelParts::Run(parts, threads, [&](std::size_t part) {
        runs[part].fetch_add(1);
        if (fails[part]) throw std::runtime_error("part " + std::to_string(part));
      });
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(failure, loop.failure);
    for (std::size_t part = 0; part < parts; ++part) {
      ASSERT_LE(runs[part].load(), 1);
      // Every part a loop reaches runs; later ones may or may not have been taken.
      if (loop.ran[part] || loop.failure.empty()) {
        ASSERT_EQ(runs[part].load(), 1) << "part " << part;
      }
    }
  }
}

TEST(ParallelParts, OneThreadRunsThePartsInOrderOnTheCaller) {
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool allOnCaller = true;
  ParallelParts::Run(6, 1, [&](std::size_t part) {
    order.push_back(part);
    allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(allOnCaller);
}

TEST(ParallelParts, ManyThreadsShareTheParts) {
  std::mutex mutex;
  std::vector<std::thread::id> seen;
  std::atomic<int> waiting{0};
  // Each of the first parts waits until the others have started, so they must be on threads
  // of their own.
  ParallelParts::Run(4, 4, [&](std::size_t) {
    waiting.fetch_add(1);
    while (waiting.load() < 4) std::this_thread::yield();
    const std::lock_guard lock(mutex);
    seen.push_back(std::this_thread::get_id());
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 4);
}

}  // namespace
}  // namespace qvtl
