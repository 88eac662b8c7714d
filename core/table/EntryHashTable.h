// The hash table of the key index: entry numbers by hash, the keys themselves kept elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/table/SlotArray.h"

namespace qvtl {

// Open addressing with linear probing over entry numbers. Each slot keeps 32 bits of the entry's
// hash, which decide its place too: most probes need not look at the key, and growing the table
// needs no key at all. `matches(entry)` tells whether an entry's key is the one looked for.
class EntryHashTable {
 public:
  // Makes room for `entries` entries at once, while the table is still empty.
  void Reserve(std::size_t entries);

  // The runs of slots that FillInParts fills one per thread: a hash belongs to the run in which
  // its search begins. Runs small enough to stay in a core's cache make the fill cheap on one
  // core too.
  struct Parts {
    std::size_t count = 1;
    std::size_t mask = 0;  // of the table's slots
    unsigned shift = 0;    // log2 of the slots of a run
    std::size_t Of(std::uint32_t tag) const { return (tag & mask) >> shift; }
  };
  // The parts of the table that Reserve(entries) makes, in runs of `slotsPerRun` slots (a power
  // of two; a smaller table is one run).
  static Parts PartsFor(std::size_t entries, std::size_t slotsPerRun);

  // Hashed entries of a run of keys, grouped by part: each slot holds a tag and an entry number
  // (plus one) counted from `firstEntry`. Their room belongs to the caller.
  struct Hashed {
    std::span<const EntrySlot> slots;
    std::span<const std::uint32_t> partStarts;  // parts.count + 1 offsets into slots
    std::uint32_t firstEntry = 0;
  };
  // The slot of `entry` under `hash`, for Hashed.
  static EntrySlot SlotFor(std::uint64_t hash, std::uint32_t entry) {
    return EntrySlot{Tag(hash), entry + 1};
  }
  // Copies `slots` (tags and entry numbers) to `grouped`, of their size, grouped by part and in
  // their order within each part, and sets `partStarts` (parts.count + 1 of them) for Hashed.
  static void GroupByPart(std::span<const EntrySlot> slots, const Parts& parts, std::span<EntrySlot> grouped,
                          std::span<std::uint32_t> partStarts);

  // Whether two entries have equal keys (asked only for entries whose tags are equal).
  using SameKeys = std::function<bool(std::uint32_t, std::uint32_t)>;
  // Fills the empty table with the entries of `hashed`, whose number is at most the `entries`
  // that `parts` was made for; each part on one of up to `threads` threads. An entry whose search
  // runs past its part's slots is placed after all parts. False, leaving the table empty, when
  // two entries have the same key.
  bool FillInParts(std::size_t entries, const Parts& parts, std::span<const Hashed> hashed, unsigned threads,
                   const SameKeys& same);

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
  // Places `slot` unless an entry with the same key is there; false then.
  bool PlaceNew(EntrySlot slot, const SameKeys& same);
  // One part of FillInParts: the entries placed; those whose search leaves the part go to
  // `spilled`. False on two entries with the same key.
  bool FillPart(std::size_t part, const Parts& parts, std::span<const Hashed> hashed, const SameKeys& same,
                std::size_t& placed, std::vector<EntrySlot>& spilled);
  void Grow();

  SlotArray slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace qvtl
