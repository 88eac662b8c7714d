#include "core/table/LookAheadRing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <random>
#include <string>

namespace qvtl {
namespace {

constexpr std::size_t kCapacity = 4;
using Ring = LookAheadRing<std::string, kCapacity>;

// A plain queue as the model: random pushes and pops, wrapping round the ring many times, must
// give the same items in the same order, and Ahead the same items behind the front.
TEST(LookAheadRingTest, KeepsTheOrderOfAQueueOverRandomPushesAndPops) {
  std::mt19937 random(19);
  Ring ring;
  std::deque<std::string> model;
  int next = 0;
  for (int step = 0; step < 2000; ++step) {
    if (!ring.Full() && (ring.Empty() || random() % 2 == 0)) {
      ring.Next() = std::to_string(next);
      ring.Push();
      model.push_back(std::to_string(next++));
    } else {
      ASSERT_EQ(ring.Front(), model.front()) << "step " << step;
      ring.Pop();
      model.pop_front();
    }
    ASSERT_EQ(ring.Size(), model.size());
    ASSERT_EQ(ring.Empty(), model.empty());
    ASSERT_EQ(ring.Full(), model.size() == kCapacity);
    for (std::size_t distance = 0; distance <= kCapacity; ++distance) {
      const std::string* item = ring.Ahead(distance);
      if (distance < model.size()) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(*item, model[distance]);
      } else {
        EXPECT_EQ(item, nullptr) << "distance " << distance << " of " << model.size();
      }
    }
  }
}

// A slot handed out again still holds what its last item left: the room of a string is reused.
TEST(LookAheadRingTest, HandsOutAFreedSlotWithItsLastItem) {
  Ring ring;
  for (std::size_t i = 0; i < kCapacity; ++i) {
    ring.Next().assign(100, 'a');
    ring.Push();
  }
  const std::string* first = &ring.Front();
  ring.Pop();
  EXPECT_EQ(&ring.Next(), first);
  EXPECT_EQ(ring.Next(), std::string(100, 'a'));
}

}  // namespace
}  // namespace qvtl
