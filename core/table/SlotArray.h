// The slots of an entry hash table and their memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/platform/Memory.h"

namespace qvtl {

// One slot: an entry number and 32 bits of the entry's hash.
struct EntrySlot {
  std::uint32_t tag = 0;
  std::uint32_t entryPlusOne = 0;  // 0: empty
};

// Zeroed room for a fixed number of slots. An array of many megabytes comes from the large-page
// allocator: its probes land anywhere in it, and with small pages nearly every probe of a table
// of a million keys would also miss the address translation cache.
class SlotArray {
 public:
  SlotArray() = default;
  explicit SlotArray(std::size_t count);

  EntrySlot& operator[](std::size_t i) { return slots_[i]; }
  const EntrySlot& operator[](std::size_t i) const { return slots_[i]; }
  const EntrySlot* data() const { return slots_.data(); }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

 private:
  std::vector<EntrySlot, platform::LargePageAllocator<EntrySlot>> slots_;
};

}  // namespace qvtl
