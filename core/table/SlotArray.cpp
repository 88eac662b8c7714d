#include "core/table/SlotArray.h"

#include <memory>
#include <utility>

namespace qvtl {

// Separates getting memory from emptying it: this constructor does both, while Unfilled leaves the
// second step to the owner.
SlotArray::SlotArray(std::size_t count) : SlotArray(Unfilled(count)) { Empty(0, count); }

SlotArray SlotArray::Unfilled(std::size_t count) {
  SlotArray array;
  // No slots means no allocation, and the pointer stays null.
  if (count == 0) return array;
  // EntrySlot is an aggregate of integers: the allocation itself brings its slots into being.
  array.slots_ = std::unique_ptr<EntrySlot[], SlotRelease>(
      platform::LargePageAllocator<EntrySlot>().allocate(count), SlotRelease{count});
  array.size_ = count;
  return array;
}

// Zeroing the source's size keeps it in step with its now null pointer.
SlotArray::SlotArray(SlotArray&& other) noexcept
    : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)) {}

SlotArray& SlotArray::operator=(SlotArray&& other) noexcept {
  // Frees the old slots with their own count before taking over the new deleter.
  slots_ = std::move(other.slots_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void SlotArray::Empty(std::size_t begin, std::size_t end) {
  std::uninitialized_fill(slots_.get() + begin, slots_.get() + end, EntrySlot{});
}

void SlotRelease::operator()(EntrySlot* slots) const {
  platform::LargePageAllocator<EntrySlot>().deallocate(slots, count);
}

}  // namespace qvtl
