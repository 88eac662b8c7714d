/*
 * Stores entry numbers in a power-of-two array of slots, where the low bits of a hash's tag give
 * the slot at which a search starts. Entries come in singly, through Insert or PlaceAt, or all at
 * once: PartsFor cuts the array into runs, GroupByPart sorts hashed entries by run, and
 * FillInParts fills the runs side by side. Entry numbers are stored plus one, so that 0 marks an
 * empty slot. Searches end at an empty slot, which is why the table is kept at most half full.
 */
#include "core/table/EntryHashTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

#include "core/base/ParallelParts.h"

namespace qvtl {
namespace {

// The smallest power of two that is at least 16 and twice the entries: 8 entries give 16 slots, 9
// give 32. A power of two lets capacity - 1 serve as the mask.
std::size_t CapacityFor(std::size_t entries) {
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity *= 2;
  return capacity;
}

}  // namespace

// Does nothing once there are slots, even too few of them; Grow makes the room later.
void EntryHashTable::Reserve(std::size_t entries) {
  if (slots_.empty()) Resize(CapacityFor(entries));
}

// For 100 entries and runs of 64 the capacity is 256: 4 parts, mask 255, shift 6. A tag of 453
// starts at slot 197 and so falls in part 3.
EntryHashTable::Parts EntryHashTable::PartsFor(std::size_t entries, std::size_t slotsPerRun) {
  const std::size_t capacity = CapacityFor(entries);
  const std::size_t run = std::min(capacity, std::bit_ceil(std::max<std::size_t>(slotsPerRun, 1)));
  return Parts{capacity / run, capacity - 1, static_cast<unsigned>(std::countr_zero(run))};
}

// A counting sort. Counts are kept one place up, so that summing them turns them into starts:
// slots of parts 1, 0, 1 give counts 0, 1, 2, then starts 0, 1, 3. The copy in `next` moves on
// while the starts stay as they are.
void EntryHashTable::GroupByPart(std::span<const EntrySlot> slots, const Parts& parts,
                                 std::span<EntrySlot> grouped, std::span<std::uint32_t> partStarts) {
  std::fill(partStarts.begin(), partStarts.end(), 0);
  for (const EntrySlot& slot : slots) ++partStarts[parts.Of(slot.tag) + 1];
  for (std::size_t part = 0; part < parts.count; ++part) partStarts[part + 1] += partStarts[part];
  std::vector<std::uint32_t> next(partStarts.begin(), partStarts.end() - 1);
  for (const EntrySlot& slot : slots) grouped[next[parts.Of(slot.tag)]++] = slot;
}

bool EntryHashTable::FillInParts(std::size_t entries, const Parts& parts, std::span<const Hashed> hashed,
                                 unsigned threads, const SameKeys& same) {
  // The slots are left unset here; FillPart empties its own run before use. The capacity must come
  // from the same `entries` as `parts`, or the runs would not match the array.
  slots_ = SlotArray::Unfilled(CapacityFor(entries));
  mask_ = slots_.size() - 1;
  used_ = 0;
  std::vector<std::size_t> placed(parts.count, 0);
  std::vector<std::vector<EntrySlot>> spilled(parts.count);
  std::atomic<bool> duplicate{false};
  ParallelParts::Run(parts.count, threads, [&](std::size_t part) {
    // Parts run at the same time, so each has its own counter and spill list, only the flag is
    // shared, and `same` must bear calls from several threads.
    if (!FillPart(part, parts, hashed, same, placed[part], spilled[part])) duplicate = true;
  });
  bool unique = !duplicate;
  // Summed before the spilled entries are placed, since PlaceNew counts those itself.
  for (std::size_t part = 0; part < parts.count; ++part) used_ += placed[part];
  // The spilled entries, in the order of their parts: now any slot may take them.
  for (std::size_t part = 0; part < parts.count && unique; ++part) {
    for (const EntrySlot& slot : spilled[part]) {
      if (!PlaceNew(slot, same)) {
        unique = false;
        break;
      }
    }
  }
  if (!unique) *this = EntryHashTable();
  return unique;
}

bool EntryHashTable::FillPart(std::size_t part, const Parts& parts, std::span<const Hashed> hashed,
                              const SameKeys& same, std::size_t& placed, std::vector<EntrySlot>& spilled) {
  const std::size_t begin = part << parts.shift;
  const std::size_t end = begin + (std::size_t{1} << parts.shift);
  slots_.Empty(begin, end);
  for (const Hashed& run : hashed) {
    for (std::size_t k = run.partStarts[part]; k < run.partStarts[part + 1]; ++k) {
      // The stored number already includes the plus one, so adding firstEntry keeps it: 1 with
      // firstEntry 1000 becomes 1001, entry 1000.
      const EntrySlot slot{run.slots[k].tag, run.slots[k].entryPlusOne + run.firstEntry};
      for (std::size_t i = slot.tag & mask_;; ++i) {
        // No wrapping here: the next run belongs to another thread. An entry spills only when
        // every slot from its start to the run's end is taken, so a later equal key either meets
        // its twin here or spills as well and meets it in PlaceNew.
        if (i == end) {
          spilled.push_back(slot);
          break;
        }
        EntrySlot& there = slots_[i];
        if (there.entryPlusOne == 0) {
          there = slot;
          ++placed;
          break;
        }
        if (there.tag == slot.tag && same(there.entryPlusOne - 1, slot.entryPlusOne - 1)) return false;
      }
    }
  }
  return true;
}

bool EntryHashTable::PlaceNew(EntrySlot slot, const SameKeys& same) {
  for (std::size_t i = slot.tag & mask_;; i = (i + 1) & mask_) {
    EntrySlot& there = slots_[i];
    if (there.entryPlusOne == 0) {
      there = slot;
      ++used_;
      return true;
    }
    if (there.tag == slot.tag && same(there.entryPlusOne - 1, slot.entryPlusOne - 1)) return false;
  }
}

// Does not look for an equal key: the caller must know that the entry is new.
void EntryHashTable::Insert(std::uint64_t hash, std::uint32_t entry) {
  if (NeedsRoom()) Grow();
  Place(Tag(hash), entry);
}

// Relies on Locate for both the empty slot and the room; neither is checked again.
void EntryHashTable::PlaceAt(std::size_t slot, std::uint64_t hash, std::uint32_t entry) {
  slots_[slot] = EntrySlot{Tag(hash), entry + 1};
  ++used_;
}

// Looks at one slot only and compares no key, so a result is a guess and nullopt does not mean
// that the hash is absent.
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
    // The mask handles searches that wrapped: with 16 slots, an entry starting at 14 and found in
    // 1 gives (1 - 14) & 15 = 3, plus one is 4 slots.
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
  // used_ is read before Resize sets it to zero; Place then counts the entries anew.
  Resize(CapacityFor(used_ + 1));
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (old[i].entryPlusOne != 0) Place(old[i].tag, old[i].entryPlusOne - 1);
  }
}

}  // namespace qvtl
