#include "core/table/SlotArray.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "core/platform/Memory.h"

namespace qvtl {
namespace {

// Small and large arrays both start zeroed (every slot empty); a large one starts on a large
// page, where the system's large pages can back it.
TEST(SlotArrayTest, StartsEmptyAndALargeOneOnALargePage) {
  const std::size_t largeCount = 2 * platform::kLargePageSize / sizeof(EntrySlot);
  for (std::size_t count : {std::size_t{16}, std::size_t{1024}, largeCount}) {
    SlotArray slots(count);
    ASSERT_EQ(slots.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(slots[i].entryPlusOne, 0U) << "slot " << i << " of " << count;
      ASSERT_EQ(slots[i].tag, 0U) << "slot " << i << " of " << count;
    }
  }
  SlotArray large(largeCount);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data()) % platform::kLargePageSize, 0U);
}

}  // namespace
}  // namespace qvtl
