// The key index keeps printable ASCII keys in a flat hash table of their lower-cased bytes (their
// bytes, with letter case), which is exactly their equality under the collation. Other keys need
// the collation: they are hashed by their collation keys. Only a key of ignorable or ASCII-variant
// characters can equal an ASCII key; from the first lookup of such a key on, the ASCII entries get
// their collation keys too, once each, when that side needs them.
#include "core/table/KeyIndex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/AsciiText.h"
#include "core/base/QvError.h"
#include "core/platform/Collation.h"
#include "core/platform/Memory.h"
#include "core/table/ListTable.h"
#include "core/table/TableMessages.h"

namespace qvtl {
namespace {

// Zeroed room for `count` slots. A table of many megabytes starts on a large-page boundary and
// asks for large pages: its probes land anywhere in it, and with small pages nearly every probe
// of a table of a million keys would also miss the address translation cache.
template <class Slot>
class SlotArray {
 public:
  SlotArray() = default;
  explicit SlotArray(std::size_t count) : slots_(Allocate(count)), count_(count) {}

  Slot& operator[](std::size_t i) { return slots_.get()[i]; }
  const Slot& operator[](std::size_t i) const { return slots_.get()[i]; }
  const Slot* data() const { return slots_.get(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  static constexpr std::size_t kCacheLine = 64;
  struct Free {
    std::align_val_t alignment{kCacheLine};
    void operator()(Slot* slots) const { ::operator delete(slots, alignment); }
  };
  static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);

  static std::unique_ptr<Slot[], Free> Allocate(std::size_t count) {
    std::size_t bytes = count * sizeof(Slot);
    std::align_val_t alignment{bytes >= kLargePage ? kLargePage : kCacheLine};
    auto* slots = static_cast<Slot*>(::operator new(bytes, alignment));
    if (bytes >= kLargePage) platform::AdviseLargePages(slots, bytes);
    std::uninitialized_value_construct_n(slots, count);
    return std::unique_ptr<Slot[], Free>(slots, Free{alignment});
  }

  std::unique_ptr<Slot[], Free> slots_;
  std::size_t count_ = 0;
};

// Open addressing with linear probing over entry numbers. Each slot keeps 32 bits of the entry's
// hash, which decide its place too: most probes need not look at the key, and growing the table
// needs no key at all.
class EntryHashTable {
 public:
  void Reserve(std::size_t entries) {
    if (slots_.empty()) Resize(CapacityFor(entries));
  }

  template <class Matches>
  std::optional<std::uint32_t> Find(std::uint64_t hash, Matches matches) const {
    if (slots_.empty()) return std::nullopt;
    std::uint32_t tag = Tag(hash);
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entryPlusOne == 0) return std::nullopt;
      if (slot.tag == tag && matches(slot.entryPlusOne - 1)) return slot.entryPlusOne - 1;
    }
  }

  void Insert(std::uint64_t hash, std::uint32_t entry) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    Place(Tag(hash), entry);
  }

  // A Find that also gives, on a miss, the empty slot where the entry belongs, so that PlaceAt
  // adds it without probing again. The room for one more entry is made first: the slot stays
  // good until the table next changes.
  struct Probe {
    std::optional<std::uint32_t> found;
    std::size_t slot = 0;
  };
  template <class Matches>
  Probe Locate(std::uint64_t hash, Matches matches) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    std::uint32_t tag = Tag(hash);
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entryPlusOne == 0) return Probe{std::nullopt, i};
      if (slot.tag == tag && matches(slot.entryPlusOne - 1)) return Probe{slot.entryPlusOne - 1, i};
    }
  }

  void PlaceAt(std::size_t slot, std::uint64_t hash, std::uint32_t entry) {
    slots_[slot] = Slot{Tag(hash), entry + 1};
    ++used_;
  }

  // The slot where a search for `hash` begins, for a prefetch; null while there are no slots.
  // The caller issues the prefetch itself: the compiler counts a prefetch as no effect, so a
  // helper that does nothing else can vanish along with its call.
  const void* FirstSlot(std::uint64_t hash) const {
    return slots_.empty() ? nullptr : slots_.data() + (Tag(hash) & mask_);
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entryPlusOne = 0;  // 0: empty
  };

  static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
  static std::size_t CapacityFor(std::size_t entries) {
    std::size_t capacity = 16;
    while (capacity < entries * 2) capacity *= 2;
    return capacity;
  }

  void Resize(std::size_t capacity) {
    slots_ = SlotArray<Slot>(capacity);
    mask_ = capacity - 1;
    used_ = 0;
  }

  void Place(std::uint32_t tag, std::uint32_t entry) {
    std::size_t i = tag & mask_;
    while (slots_[i].entryPlusOne != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{tag, entry + 1};
    ++used_;
  }

  void Grow() {
    SlotArray<Slot> old = std::move(slots_);
    Resize(CapacityFor(used_ + 1) * 2);
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i].entryPlusOne != 0) Place(old[i].tag, old[i].entryPlusOne - 1);
    }
  }

  SlotArray<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace

struct KeyIndex::Impl {
  struct Entry {
    const char* bytes = nullptr;
    std::uint32_t size = 0;
    std::uint32_t row = 0;
  };
  struct KeyRef {
    std::size_t offset = 0;
    std::uint32_t size = 0;  // 0: no collation key yet (a collation key is never empty)
  };

  Impl(std::shared_ptr<const Collation> collationIn, bool ignoreCaseIn, std::size_t maxKeysIn)
      : collation(std::move(collationIn)), ignoreCase(ignoreCaseIn), maxKeys(std::min(maxKeysIn, kMaxKeys)) {}

  std::string_view Text(std::uint32_t entry) const { return {entries[entry].bytes, entries[entry].size}; }
  std::uint64_t AsciiHash(std::string_view text) const { return ascii::Hash(text, ignoreCase); }
  bool AsciiEqual(std::string_view a, std::string_view b) const {
    return ignoreCase ? ascii::EqualPrintableIgnoringCase(a, b) : a == b;
  }

  // Where a Find of `text` looks first, when that is known without the collation.
  const void* FirstSlot(std::string_view text) const {
    return ascii::IsPrintable(text) ? asciiTable.FirstSlot(AsciiHash(text)) : nullptr;
  }

  std::string_view KeyOf(std::uint32_t entry) const {
    const KeyRef& ref = keyRefs[entry];
    return {keyBytes.data() + ref.offset, ref.size};
  }

  // Gives the entry its collation key and puts it into the collation side.
  void KeyEntry(std::uint32_t entry) const {
    if (keyRefs.size() <= entry) keyRefs.resize(entries.size());
    if (keyRefs[entry].size != 0) return;
    std::size_t offset = keyBytes.size();
    std::string_view text = Text(entry);
    if (probeValid && text == probeText) {
      keyBytes.append(probeKey);
    } else {
      collation->AppendSortKey(text, ignoreCase, keyBytes);
    }
    keyRefs[entry] = KeyRef{offset, static_cast<std::uint32_t>(keyBytes.size() - offset)};
    collationTable.Insert(ascii::Hash(KeyOf(entry), false), entry);
  }

  void KeyAllEntries() const {
    for (; keyedUpTo < entries.size(); ++keyedUpTo) KeyEntry(static_cast<std::uint32_t>(keyedUpTo));
  }

  const std::string& ProbeKey(std::string_view text) const {
    if (!probeValid || text != probeText) {
      probeKey.clear();
      collation->AppendSortKey(text, ignoreCase, probeKey);
      probeText.assign(text);
      probeValid = true;
    }
    return probeKey;
  }

  std::optional<std::uint32_t> FindByCollation(std::string_view text) const {
    const std::string& key = ProbeKey(text);
    return collationTable.Find(ascii::Hash(key, false), [&](std::uint32_t e) { return KeyOf(e) == key; });
  }

  std::optional<std::uint32_t> Find(std::string_view text) const {
    if (ascii::IsPrintable(text)) {
      auto hit = asciiTable.Find(AsciiHash(text), [&](std::uint32_t e) { return AsciiEqual(Text(e), text); });
      // Two printable ASCII keys are equal exactly when the ASCII table says so; only a key of
      // ignorable or ASCII-variant characters ("a\xA0b" for "a b") can still equal this one.
      if (hit || asciiLikeEntries == 0) return hit;
    } else if (collation->CanEqualPrintableAscii(text)) {
      KeyAllEntries();
    }
    return FindByCollation(text);
  }

  // Find of a key already classified: `hash` is its AsciiHash when `printable`. A printable key
  // that is new also gets its slot in the ASCII table, for InsertAt.
  KeyIndex::Spot Locate(std::string_view text, bool printable, std::uint64_t hash) {
    KeyIndex::Spot spot;
    if (!printable) {
      spot.entry = Find(text);
      return spot;
    }
    auto probe = asciiTable.Locate(hash, [&](std::uint32_t e) { return AsciiEqual(Text(e), text); });
    spot.entry = probe.found;
    // As in Find: past the ASCII table, only an entry that is not printable can still be equal.
    if (!spot.entry && asciiLikeEntries != 0) spot.entry = FindByCollation(text);
    if (!spot.entry) {
      spot.slot = probe.slot;
      spot.hash = hash;
      spot.placed = true;
    }
    return spot;
  }

  // Insert of `text` where Locate found no equal key and nothing changed the index since.
  void InsertAt(const KeyIndex::Spot& spot, std::string_view text, std::size_t row) {
    if (!spot.placed) {
      Insert(text, row);
      return;
    }
    asciiTable.PlaceAt(spot.slot, spot.hash, AddEntry(text, row));
  }

  std::uint32_t AddEntry(std::string_view text, std::size_t row) {
    if (entries.size() >= maxKeys || text.size() > std::numeric_limits<std::uint32_t>::max() ||
        row > std::numeric_limits<std::uint32_t>::max()) {
      throw Error(std::string(table_messages::kKeyIndexFull));
    }
    auto entry = static_cast<std::uint32_t>(entries.size());
    entries.push_back(
        Entry{text.data(), static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(row)});
    return entry;
  }

  void Insert(std::string_view text, std::size_t row) {
    std::uint32_t entry = AddEntry(text, row);
    if (ascii::IsPrintable(text)) {
      asciiTable.Insert(AsciiHash(text), entry);
    } else {
      if (collation->CanEqualPrintableAscii(text)) ++asciiLikeEntries;
      KeyEntry(entry);
    }
  }

  std::shared_ptr<const Collation> collation;
  bool ignoreCase;
  std::size_t maxKeys;
  std::vector<Entry> entries;
  EntryHashTable asciiTable;         // the printable ASCII entries
  std::size_t asciiLikeEntries = 0;  // other entries that can still equal a printable ASCII key
  std::optional<std::size_t> nullRow;

  // The collation side. Lookups fill it as they go, so it is kept mutable behind a const Find.
  mutable std::vector<KeyRef> keyRefs;
  mutable std::string keyBytes;
  mutable EntryHashTable collationTable;
  mutable std::size_t keyedUpTo = 0;  // every entry below has its collation key
  // The collation key of the last text that needed one, so that Insert after Find reuses it.
  mutable std::string probeText;
  mutable std::string probeKey;
  mutable bool probeValid = false;
};

KeyIndex::KeyIndex(const ListTable& table, std::size_t column, std::shared_ptr<const Collation> collation,
                   bool ignoreCase, std::size_t maxKeys)
    : impl_(std::make_unique<Impl>(std::move(collation), ignoreCase, maxKeys)) {
  if (column >= table.ColumnCount() || table.fields[column].type.Class() != FieldClass::String) {
    throw std::invalid_argument("a key index needs a text field");
  }
  std::vector<std::size_t> rows;
  rows.reserve(table.LiveRowCount());
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    if (!table.IsLive(row)) continue;
    if (!table.At(row, column).IsNull()) {
      rows.push_back(row);
    } else if (impl_->nullRow) {
      throw Error(std::string(table_messages::kKeyViolation));
    } else {
      impl_->nullRow = row;
    }
  }
  impl_->entries.reserve(rows.size());
  impl_->asciiTable.Reserve(rows.size());
  // Each insert waits for one slot from memory. The keys are classified and hashed, and their
  // slots asked for, this many rows ahead of their insert, so that that many waits overlap.
  constexpr std::size_t kAhead = 16;
  struct Pending {
    std::string_view key;
    bool printable = false;
    std::uint64_t hash = 0;
  };
  std::array<Pending, kAhead> pending;
  auto prepare = [&](std::size_t i) {
    Pending& next = pending[i % kAhead];
    next.key = table.At(rows[i], column).Bytes();
    next.printable = ascii::IsPrintable(next.key);
    if (!next.printable) return;
    next.hash = impl_->AsciiHash(next.key);
    platform::PrefetchForReading(impl_->asciiTable.FirstSlot(next.hash));
  };
  for (std::size_t i = 0; i < rows.size() && i < kAhead; ++i) prepare(i);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Pending current = pending[i % kAhead];
    if (i + kAhead < rows.size()) prepare(i + kAhead);
    Spot spot = impl_->Locate(current.key, current.printable, current.hash);
    if (spot.entry) throw Error(std::string(table_messages::kKeyViolation));
    impl_->InsertAt(spot, current.key, rows[i]);
  }
}

KeyIndex::~KeyIndex() = default;

std::optional<std::size_t> KeyIndex::Find(std::string_view key) const {
  auto entry = impl_->Find(key);
  if (!entry) return std::nullopt;
  return impl_->entries[*entry].row;
}

void KeyIndex::Insert(std::string_view key, std::size_t row) { impl_->Insert(key, row); }

KeyIndex::Spot KeyIndex::Locate(std::string_view key) {
  bool printable = ascii::IsPrintable(key);
  return impl_->Locate(key, printable, printable ? impl_->AsciiHash(key) : 0);
}

std::optional<std::size_t> KeyIndex::RowOf(const Spot& spot) const {
  if (!spot.entry) return std::nullopt;
  return impl_->entries[*spot.entry].row;
}

void KeyIndex::InsertAt(const Spot& spot, std::string_view key, std::size_t row) {
  if (spot.entry) throw std::logic_error("the key is in the index already");
  impl_->InsertAt(spot, key, row);
}

void KeyIndex::Prefetch(std::string_view key) const {
  if (const void* slot = impl_->FirstSlot(key)) platform::PrefetchForReading(slot);
}

std::size_t KeyIndex::Size() const { return impl_->entries.size() + (impl_->nullRow ? 1 : 0); }

}  // namespace qvtl
