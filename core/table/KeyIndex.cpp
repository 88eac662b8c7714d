// The key index keeps printable ASCII keys in a flat hash table of their lower-cased bytes (their
// bytes, with letter case), which is exactly their equality under the collation. Other keys need
// the collation: they are hashed by their collation keys. Only a key of ignorable or ASCII-variant
// characters can equal an ASCII key; from the first lookup of such a key on, the ASCII entries get
// their collation keys too, once each, when that side needs them.
//
// The keys come from files that anybody can write, so the hash is keyed: SipHash-1-3 with a
// random key of each index's own. Without the key nobody can choose texts that share slots, and
// probe lengths stay those of random keys.
#include "core/table/KeyIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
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

// SipHash-1-3 (one round per word, three to finish) of a text's bytes taken as little-endian
// words, lower-cased first when asked (printable ASCII texts only then).
class KeyedHash {
 public:
  KeyedHash() {
    const std::array<std::uint64_t, 2> key = RandomKey();
    v_[0] = key[0] ^ 0x736f6d6570736575ull;
    v_[1] = key[1] ^ 0x646f72616e646f6dull;
    v_[2] = key[0] ^ 0x6c7967656e657261ull;
    v_[3] = key[1] ^ 0x7465646279746573ull;
  }

  std::uint64_t operator()(std::string_view text, bool lower) const {
    std::array<std::uint64_t, 4> v = v_;
    const char* p = text.data();
    const std::size_t words = text.size() / 8;
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint64_t word = ascii::LoadWord(p + 8 * i, 8);
      Compress(v, lower ? ascii::LowerWord(word) : word);
    }
    const std::uint64_t tail = ascii::TailWord(p, text.size());
    Compress(v, (std::uint64_t{text.size()} << 56) | (lower ? ascii::LowerWord(tail) : tail));
    v[2] ^= 0xFF;
    Round(v);
    Round(v);
    Round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
  }

 private:
  static std::array<std::uint64_t, 2> RandomKey() {
    std::random_device device;
    std::array<std::uint64_t, 2> key{};
    for (std::uint64_t& half : key) half = (std::uint64_t{device()} << 32) ^ device();
    return key;
  }

  static void Round(std::array<std::uint64_t, 4>& v) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13) ^ v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17) ^ v[2];
    v[2] = std::rotl(v[2], 32);
  }

  static void Compress(std::array<std::uint64_t, 4>& v, std::uint64_t word) {
    v[3] ^= word;
    Round(v);
    v[0] ^= word;
  }

  std::array<std::uint64_t, 4> v_{};
};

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
  static constexpr std::size_t kCacheLine = 64;
  struct Free {
    std::align_val_t alignment{kCacheLine};
    void operator()(Slot* slots) const { ::operator delete(slots, alignment); }
  };
  static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);

  static std::unique_ptr<Slot[], Free> Allocate(std::size_t count) {
    std::size_t bytes = count * sizeof(Slot);
    const bool large = platform::TakesLargePages(bytes);
    std::align_val_t alignment{large ? platform::kLargePageSize : kCacheLine};
    auto* slots = static_cast<Slot*>(::operator new(bytes, alignment));
    if (large) platform::AdviseLargePages(slots, bytes);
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

  // The entry in the slot where a search for `hash` begins, when its tag is that of `hash`: the
  // entry a lookup compares first.
  std::optional<std::uint32_t> FirstCandidate(std::uint64_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[Tag(hash) & mask_];
    if (slot.entryPlusOne == 0 || slot.tag != Tag(hash)) return std::nullopt;
    return slot.entryPlusOne - 1;
  }

  // The most slots a search for an entry in the table passes.
  std::size_t LongestProbe() const {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].entryPlusOne == 0) continue;
      longest = std::max(longest, ((i - (slots_[i].tag & mask_)) & mask_) + 1);
    }
    return longest;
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
    Resize(CapacityFor(used_ + 1));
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

  Impl(const ListTable& tableIn, std::size_t columnIn, std::shared_ptr<const Collation> collationIn,
       bool ignoreCaseIn, std::size_t maxKeysIn)
      : table(tableIn),
        column(columnIn),
        collation(std::move(collationIn)),
        ignoreCase(ignoreCaseIn),
        maxKeys(std::min(maxKeysIn, kMaxKeys)) {}

  // The entries taken in when the index was built keep only their row: their keys are read from
  // the table. Those added later keep their bytes.
  std::size_t EntryCount() const { return builtCount + entries.size(); }
  std::size_t BuiltRow(std::uint32_t entry) const { return rowsListed ? builtRows[entry] : entry; }
  std::size_t Row(std::uint32_t entry) const {
    return entry < builtCount ? BuiltRow(entry) : entries[entry - builtCount].row;
  }
  std::string_view Text(std::uint32_t entry) const {
    if (entry < builtCount) return table.At(BuiltRow(entry), column).Bytes();
    const Entry& added = entries[entry - builtCount];
    return {added.bytes, added.size};
  }
  // Where the key of `entry` is found, for a prefetch.
  const void* EntryAddress(std::uint32_t entry) const {
    if (entry < builtCount) return &table.At(BuiltRow(entry), column);
    return &entries[entry - builtCount];
  }
  std::uint64_t AsciiHash(std::string_view text) const { return keyedHash(text, ignoreCase); }
  bool AsciiEqual(std::string_view a, std::string_view b) const {
    return ignoreCase ? ascii::EqualPrintableIgnoringCase(a, b) : a == b;
  }

  std::string_view KeyOf(std::uint32_t entry) const {
    const KeyRef& ref = keyRefs[entry];
    return {keyBytes.data() + ref.offset, ref.size};
  }

  // Gives the entry its collation key and puts it into the collation side.
  void KeyEntry(std::uint32_t entry) const {
    if (keyRefs.size() <= entry) keyRefs.resize(EntryCount());
    if (keyRefs[entry].size != 0) return;
    std::size_t offset = keyBytes.size();
    std::string_view text = Text(entry);
    if (probeValid && text == probeText) {
      keyBytes.append(probeKey);
    } else {
      collation->AppendSortKey(text, ignoreCase, keyBytes);
    }
    keyRefs[entry] = KeyRef{offset, static_cast<std::uint32_t>(keyBytes.size() - offset)};
    collationTable.Insert(keyedHash(KeyOf(entry), false), entry);
  }

  void KeyAllEntries() const {
    for (; keyedUpTo < EntryCount(); ++keyedUpTo) KeyEntry(static_cast<std::uint32_t>(keyedUpTo));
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
    return collationTable.Find(keyedHash(key, false), [&](std::uint32_t e) { return KeyOf(e) == key; });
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
    if (EntryCount() >= maxKeys || text.size() > std::numeric_limits<std::uint32_t>::max() ||
        row > std::numeric_limits<std::uint32_t>::max()) {
      throw Error(std::string(table_messages::kKeyIndexFull));
    }
    auto entry = static_cast<std::uint32_t>(EntryCount());
    if (building) {
      // Rows one after another need no list of them; the first gap starts one. The gap can come
      // before the first entry (a first row without a key, or not live): the list is then
      // started while still empty, so whether it is kept cannot be told by its size.
      if (!rowsListed && row != builtCount) {
        builtRows.reserve(table.LiveRowCount());
        for (std::uint32_t earlier = 0; earlier < builtCount; ++earlier) builtRows.push_back(earlier);
        rowsListed = true;
      }
      if (rowsListed) builtRows.push_back(static_cast<std::uint32_t>(row));
      ++builtCount;
      return entry;
    }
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

  const ListTable& table;
  std::size_t column;
  std::shared_ptr<const Collation> collation;
  bool ignoreCase;
  std::size_t maxKeys;
  KeyedHash keyedHash;
  bool building = true;                  // the constructor is taking in the table's rows
  std::size_t builtCount = 0;            // entries taken in then
  bool rowsListed = false;               // the rows of the entries taken in are not 0, 1, 2, ...
  std::vector<std::uint32_t> builtRows;  // their rows, then
  std::vector<Entry> entries;            // the entries added since
  EntryHashTable asciiTable;             // the printable ASCII entries
  std::size_t asciiLikeEntries = 0;      // other entries that can still equal a printable ASCII key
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
    : impl_(std::make_unique<Impl>(table, column, std::move(collation), ignoreCase, maxKeys)) {
  if (column >= table.ColumnCount() || table.fields[column].type.Class() != FieldClass::String) {
    throw std::invalid_argument("a key index needs a text field");
  }
  impl_->asciiTable.Reserve(table.LiveRowCount());
  // Each insert waits for one slot from memory. The keys are classified and hashed, and their
  // slots asked for, this many keys ahead of their insert, so that that many waits overlap.
  constexpr std::size_t kAhead = 16;
  struct Pending {
    std::size_t row = 0;
    std::string_view key;
    bool printable = false;
    std::uint64_t hash = 0;
  };
  std::array<Pending, kAhead> pending;
  std::size_t scanned = 0;  // rows looked at by `prepare`
  // Readies the next live row with a key into `next`; false when there is none. Null keys are
  // passed over: one is kept apart, a second is a violation.
  auto prepare = [&](Pending& next) {
    for (; scanned < table.RowCount(); ++scanned) {
      if (!table.IsLive(scanned)) continue;
      const Value& value = table.At(scanned, column);
      if (value.IsNull()) {
        if (impl_->nullRow) throw Error(std::string(table_messages::kKeyViolation));
        impl_->nullRow = scanned;
        continue;
      }
      next.row = scanned++;
      next.key = value.Bytes();
      next.printable = ascii::IsPrintable(next.key);
      if (next.printable) {
        next.hash = impl_->AsciiHash(next.key);
        platform::PrefetchForReading(impl_->asciiTable.FirstSlot(next.hash));
      }
      return true;
    }
    return false;
  };
  std::size_t ready = 0;
  while (ready < kAhead && prepare(pending[ready])) ++ready;
  for (std::size_t i = 0; i < ready; ++i) {
    Pending current = pending[i % kAhead];
    if (prepare(pending[i % kAhead])) ++ready;
    Spot spot = impl_->Locate(current.key, current.printable, current.hash);
    if (spot.entry) throw Error(std::string(table_messages::kKeyViolation));
    impl_->InsertAt(spot, current.key, current.row);
  }
  impl_->building = false;
}

KeyIndex::~KeyIndex() = default;

std::optional<std::size_t> KeyIndex::Find(std::string_view key) const {
  auto entry = impl_->Find(key);
  if (!entry) return std::nullopt;
  return impl_->Row(*entry);
}

void KeyIndex::Insert(std::string_view key, std::size_t row) { impl_->Insert(key, row); }

KeyIndex::Spot KeyIndex::Locate(std::string_view key) {
  bool printable = ascii::IsPrintable(key);
  return impl_->Locate(key, printable, printable ? impl_->AsciiHash(key) : 0);
}

std::optional<std::size_t> KeyIndex::RowOf(const Spot& spot) const {
  if (!spot.entry) return std::nullopt;
  return impl_->Row(*spot.entry);
}

void KeyIndex::InsertAt(const Spot& spot, std::string_view key, std::size_t row) {
  if (spot.entry) throw std::logic_error("the key is in the index already");
  impl_->InsertAt(spot, key, row);
}

KeyIndex::Ahead KeyIndex::LookAhead(std::string_view key) const {
  Ahead ahead;
  ahead.owner = this;
  ahead.key = key;
  ahead.printable = ascii::IsPrintable(key);
  if (ahead.printable) {
    ahead.hash = impl_->AsciiHash(key);
    if (const void* slot = impl_->asciiTable.FirstSlot(ahead.hash)) platform::PrefetchForReading(slot);
  }
  return ahead;
}

void KeyIndex::Advance(Ahead& ahead) const {
  if (!ahead.printable || ahead.stage >= 2) return;
  auto entry = impl_->asciiTable.FirstCandidate(ahead.hash);
  if (!entry) return;
  if (ahead.stage++ == 0) {
    platform::PrefetchForReading(impl_->EntryAddress(*entry));
  } else {
    const std::string_view candidate = impl_->Text(*entry);
    if (candidate.size() == ahead.key.size()) platform::PrefetchForReading(candidate.data());
  }
}

KeyIndex::Spot KeyIndex::Locate(const Ahead& ahead) {
  return impl_->Locate(ahead.key, ahead.printable, ahead.hash);
}

std::size_t KeyIndex::LongestProbe() const {
  return std::max(impl_->asciiTable.LongestProbe(), impl_->collationTable.LongestProbe());
}

bool KeyIndex::BytesDecide(std::string_view key) const {
  return impl_->asciiLikeEntries == 0 && ascii::IsPrintable(key);
}

std::size_t KeyIndex::Size() const { return impl_->EntryCount() + (impl_->nullRow ? 1 : 0); }

}  // namespace qvtl
