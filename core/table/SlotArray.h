// The slots of an entry hash table and their memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/platform/Memory.h"

namespace qvtl {

// One slot: an entry number and 32 bits of the entry's hash.
struct EntrySlot {
  std::uint32_t tag = 0;
  std::uint32_t entryPlusOne = 0;  // 0: empty
};

// Gives the memory of a SlotArray back.
struct SlotRelease {
  std::size_t count = 0;
  void operator()(EntrySlot* slots) const;
};

// Room for a fixed number of slots. An array of many megabytes comes from the large-page
// allocator: its probes land anywhere in it, and with small pages nearly every probe of a table
// of a million keys would also miss the address translation cache.
class SlotArray {
 public:
  SlotArray() = default;
  // Every slot zeroed (empty).
  explicit SlotArray(std::size_t count);
  // Slots left as the memory comes: the owner empties each run of them (Empty) before it reads
  // one, so that threads filling parts of a large table each touch their part's fresh pages first.
  static SlotArray Unfilled(std::size_t count);

  SlotArray(SlotArray&& other) noexcept;
  SlotArray& operator=(SlotArray&& other) noexcept;
  ~SlotArray() = default;

  // Empties the slots from `begin` up to `end`.
  void Empty(std::size_t begin, std::size_t end);

  EntrySlot& operator[](std::size_t i) { return slots_[i]; }
  const EntrySlot& operator[](std::size_t i) const { return slots_[i]; }
  const EntrySlot* data() const { return slots_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<EntrySlot[], SlotRelease> slots_;
  std::size_t size_ = 0;
};

}  // namespace qvtl
