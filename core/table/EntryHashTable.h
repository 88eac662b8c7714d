// The hash table of the key index: entry numbers by hash, the keys themselves kept elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/table/SlotArray.h"

namespace qvtl {

// Open addressing with linear probing over entry numbers. Each slot keeps 32 bits of the entry's
// hash, which decide its place too: most probes need not look at the key, and growing the table
// needs no key at all. `matches(entry)` tells whether an entry's key is the one looked for.
class EntryHashTable {
 public:
  // Makes room for `entries` entries at once, while the table is still empty.
  void Reserve(std::size_t entries);

  template <class Matches>
  std::optional<std::uint32_t> Find(std::uint64_t hash, Matches matches) const {
    if (slots_.empty()) return std::nullopt;
    std::uint32_t tag = Tag(hash);
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const EntrySlot& slot = slots_[i];
      if (slot.entryPlusOne == 0) return std::nullopt;
      if (slot.tag == tag && matches(slot.entryPlusOne - 1)) return slot.entryPlusOne - 1;
    }
  }

  void Insert(std::uint64_t hash, std::uint32_t entry);

  // A Find that also gives, on a miss, the empty slot where the entry belongs, so that PlaceAt
  // adds it without probing again. The room for one more entry is made first: the slot stays
  // good until the table next changes.
  struct Probe {
    std::optional<std::uint32_t> found;
    std::size_t slot = 0;
  };
  template <class Matches>
  Probe Locate(std::uint64_t hash, Matches matches) {
    if (NeedsRoom()) Grow();
    std::uint32_t tag = Tag(hash);
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const EntrySlot& slot = slots_[i];
      if (slot.entryPlusOne == 0) return Probe{std::nullopt, i};
      if (slot.tag == tag && matches(slot.entryPlusOne - 1)) return Probe{slot.entryPlusOne - 1, i};
    }
  }

  void PlaceAt(std::size_t slot, std::uint64_t hash, std::uint32_t entry);

  // The slot where a search for `hash` begins, for a prefetch; null while there are no slots.
  // The caller issues the prefetch itself: the compiler counts a prefetch as no effect, so a
  // helper that does nothing else can vanish along with its call.
  const void* FirstSlot(std::uint64_t hash) const {
    return slots_.empty() ? nullptr : slots_.data() + (Tag(hash) & mask_);
  }

  // The entry in the slot where a search for `hash` begins, when its tag is that of `hash`: the
  // entry a lookup compares first.
  std::optional<std::uint32_t> FirstCandidate(std::uint64_t hash) const;

  // The most slots a search for an entry in the table passes.
  std::size_t LongestProbe() const;

 private:
  static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
  // Whether one more entry would fill the table beyond half.
  bool NeedsRoom() const { return (used_ + 1) * 2 > slots_.size(); }

  void Resize(std::size_t capacity);
  void Place(std::uint32_t tag, std::uint32_t entry);
  void Grow();

  SlotArray slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace qvtl
