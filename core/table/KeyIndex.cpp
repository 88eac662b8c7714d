// The key index keeps printable ASCII keys in a flat hash table of their lower-cased bytes (their
// bytes, with letter case), which is exactly their equality under the collation. Other keys need
// the collation: they are hashed by their collation keys. Only a key of ignorable or ASCII-variant
// characters can equal an ASCII key; from the first lookup of such a key on, the ASCII entries get
// their collation keys too, once each, when that side needs them.
//
// The keys come from files that anybody can write, so the hash is keyed (KeyedHash), with a random
// key of each index's own.
#include "core/table/KeyIndex.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/AsciiText.h"
#include "core/base/QvError.h"
#include "core/platform/Collation.h"
#include "core/platform/Memory.h"
#include "core/table/EntryHashTable.h"
#include "core/table/KeyedHash.h"
#include "core/table/ListTable.h"
#include "core/table/LookAheadRing.h"
#include "core/table/TableMessages.h"

namespace qvtl {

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
  LookAheadRing<Pending, kAhead> pending;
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
  while (!pending.Full() && prepare(pending.Next())) pending.Push();
  while (!pending.Empty()) {
    const Pending current = pending.Front();
    pending.Pop();
    if (prepare(pending.Next())) pending.Push();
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

void KeyIndex::AskFirstSlot(Ahead& ahead) const {
  ahead.stage = 0;
  if (!ahead.printable) return;
  if (const void* slot = impl_->asciiTable.FirstSlot(ahead.hash)) platform::PrefetchForReading(slot);
}

KeyIndex::Spot KeyIndex::Locate(const Ahead& ahead) {
  return impl_->Locate(ahead.key, ahead.printable, ahead.hash);
}

bool KeyIndex::HoldsPrintable(const Ahead& ahead) const {
  if (!ahead.printable) return false;
  return impl_->asciiTable
      .Find(ahead.hash, [&](std::uint32_t e) { return impl_->AsciiEqual(impl_->Text(e), ahead.key); })
      .has_value();
}

std::size_t KeyIndex::LongestProbe() const {
  return std::max(impl_->asciiTable.LongestProbe(), impl_->collationTable.LongestProbe());
}

bool KeyIndex::BytesDecide(std::string_view key) const {
  return impl_->asciiLikeEntries == 0 && ascii::IsPrintable(key);
}

std::size_t KeyIndex::Size() const { return impl_->EntryCount() + (impl_->nullRow ? 1 : 0); }

}  // namespace qvtl
