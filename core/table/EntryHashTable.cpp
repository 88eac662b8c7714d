#include "core/table/EntryHashTable.h"

#include <algorithm>
#include <utility>

namespace qvtl {
namespace {

std::size_t CapacityFor(std::size_t entries) {
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity *= 2;
  return capacity;
}

}  // namespace

void EntryHashTable::Reserve(std::size_t entries) {
  if (slots_.empty()) Resize(CapacityFor(entries));
}

void EntryHashTable::Insert(std::uint64_t hash, std::uint32_t entry) {
  if (NeedsRoom()) Grow();
  Place(Tag(hash), entry);
}

void EntryHashTable::PlaceAt(std::size_t slot, std::uint64_t hash, std::uint32_t entry) {
  slots_[slot] = EntrySlot{Tag(hash), entry + 1};
  ++used_;
}

std::optional<std::uint32_t> EntryHashTable::FirstCandidate(std::uint64_t hash) const {
  if (slots_.empty()) return std::nullopt;
  const EntrySlot& slot = slots_[Tag(hash) & mask_];
  if (slot.entryPlusOne == 0 || slot.tag != Tag(hash)) return std::nullopt;
  return slot.entryPlusOne - 1;
}

std::size_t EntryHashTable::LongestProbe() const {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].entryPlusOne == 0) continue;
    longest = std::max(longest, ((i - (slots_[i].tag & mask_)) & mask_) + 1);
  }
  return longest;
}

void EntryHashTable::Resize(std::size_t capacity) {
  slots_ = SlotArray(capacity);
  mask_ = capacity - 1;
  used_ = 0;
}

void EntryHashTable::Place(std::uint32_t tag, std::uint32_t entry) {
  std::size_t i = tag & mask_;
  while (slots_[i].entryPlusOne != 0) i = (i + 1) & mask_;
  slots_[i] = EntrySlot{tag, entry + 1};
  ++used_;
}

void EntryHashTable::Grow() {
  SlotArray old = std::move(slots_);
  Resize(CapacityFor(used_ + 1));
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (old[i].entryPlusOne != 0) Place(old[i].tag, old[i].entryPlusOne - 1);
  }
}

}  // namespace qvtl
