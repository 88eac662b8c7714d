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
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/AsciiText.h"
#include "core/base/ParallelParts.h"
#include "core/base/QvError.h"
#include "core/platform/Collation.h"
#include "core/platform/Memory.h"
#include "core/platform/Process.h"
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

  // The table's keys one after another, each looked up before it goes in.
  void BuildInOrder() {
    asciiTable.Reserve(table.LiveRowCount());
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
    bool secondNull = false;
    // Readies the next live row with a key into `next`; false when there is none. Null keys are
    // passed over: one is kept apart, a second is a violation, once the keys before it are in
    // (one of them may reach the limit first).
    auto prepare = [&](Pending& next) {
      for (; scanned < table.RowCount(); ++scanned) {
        if (!table.IsLive(scanned)) continue;
        const Value& value = table.At(scanned, column);
        if (value.IsNull()) {
          if (nullRow) {
            secondNull = true;
            return false;
          }
          nullRow = scanned;
          continue;
        }
        next.row = scanned++;
        next.key = value.Bytes();
        next.printable = ascii::IsPrintable(next.key);
        if (next.printable) {
          next.hash = AsciiHash(next.key);
          platform::PrefetchForReading(asciiTable.FirstSlot(next.hash));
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
      Spot spot = Locate(current.key, current.printable, current.hash);
      if (spot.entry) throw Error(std::string(table_messages::kKeyViolation));
      InsertAt(spot, current.key, current.row);
    }
    if (secondNull) throw Error(std::string(table_messages::kKeyViolation));
  }

  // A piece of the table's rows as BuildInParts hashes it; its entries are numbered from 0 in
  // the order of its rows.
  struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t keys = 0;             // live rows with a key
    std::vector<std::uint32_t> others;  // the entries whose keys are not printable ASCII
    std::size_t lastKeyed = 0;          // the last row with a key, when there is one
    std::size_t nulls = 0;              // live rows without a key
    std::size_t firstNull = 0;
    bool tooLong = false;  // a key longer than an entry can say
  };

  // Hashes the piece's printable keys into `grouped`, room for a slot per row of the piece.
  void HashPiece(Piece& piece, const EntryHashTable::Parts& parts, std::span<EntrySlot> grouped,
                 std::span<std::uint32_t> partStarts, EntryHashTable::Hashed& hashed) const {
    std::vector<EntrySlot> slots;
    slots.reserve(piece.end - piece.begin);
    for (std::size_t row = piece.begin; row < piece.end; ++row) {
      if (!table.IsLive(row)) continue;
      const Value& value = table.At(row, column);
      if (value.IsNull()) {
        if (piece.nulls++ == 0) piece.firstNull = row;
        continue;
      }
      const std::string_view key = value.Bytes();
      piece.tooLong = piece.tooLong || key.size() > std::numeric_limits<std::uint32_t>::max();
      if (ascii::IsPrintable(key)) {
        slots.push_back(EntryHashTable::SlotFor(AsciiHash(key), piece.keys));
      } else {
        piece.others.push_back(piece.keys);
      }
      piece.lastKeyed = row;
      ++piece.keys;
    }
    grouped = grouped.first(slots.size());
    EntryHashTable::GroupByPart(slots, parts, grouped, partStarts);
    hashed.slots = grouped;
    hashed.partStarts = partStarts;
  }

  void ListRows(const Piece& piece, std::uint32_t firstEntry) {
    std::uint32_t entry = firstEntry;
    for (std::size_t row = piece.begin; row < piece.end; ++row) {
      if (table.IsLive(row) && !table.At(row, column).IsNull())
        builtRows[entry++] = static_cast<std::uint32_t>(row);
    }
  }

  // The same index as BuildInOrder, built in pieces on several threads: the keys are hashed in
  // pieces of rows, then the ASCII table is filled in runs of its slots, a run per thread, each
  // finding the equal keys that fall into it. False, having changed nothing, where the ordered
  // build is the one to use: one thread, a small table, or one that reaches a limit of the index,
  // which the ordered build meets at the very row where a lookup would.
  bool BuildInParts(const KeyIndexSplit& split) {
    const std::size_t rows = table.RowCount();
    if (rows < std::max<std::size_t>(split.fromRows, 1) || rows > std::numeric_limits<std::uint32_t>::max())
      return false;
    const unsigned threads = split.threads != 0 ? split.threads : platform::UsableCores();
    // On one core the pieces take as long as the ordered build, and their hashes need room.
    if (threads < 2) return false;
    const std::size_t live = table.LiveRowCount();
    const EntryHashTable::Parts parts = EntryHashTable::PartsFor(live, split.slotsPerRun);
    const std::size_t pieceRows =
        split.chunkRows != 0 ? split.chunkRows : std::max<std::size_t>(8192, rows / 256);
    std::vector<Piece> pieces((rows + pieceRows - 1) / pieceRows);
    std::vector<EntryHashTable::Hashed> hashed(pieces.size());
    // The hashed keys wait in room taken here, in one block that goes back to the system when
    // the build ends, rather than in the threads' own heaps, which would keep it.
    SlotArray grouped = SlotArray::Unfilled(rows);
    std::vector<std::uint32_t> partStarts(pieces.size() * (parts.count + 1));
    ParallelParts::Run(pieces.size(), threads, [&](std::size_t i) {
      Piece& piece = pieces[i];
      piece.begin = i * pieceRows;
      piece.end = std::min(rows, piece.begin + pieceRows);
      HashPiece(piece, parts, std::span(&grouped[piece.begin], piece.end - piece.begin),
                std::span(partStarts).subspan(i * (parts.count + 1), parts.count + 1), hashed[i]);
    });

    std::size_t keys = 0;
    std::size_t nulls = 0;
    std::optional<std::size_t> firstNull;
    std::size_t lastKeyed = 0;
    bool tooLong = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& piece = pieces[i];
      hashed[i].firstEntry = static_cast<std::uint32_t>(keys);
      keys += piece.keys;
      if (piece.keys != 0) lastKeyed = piece.lastKeyed;
      if (piece.nulls != 0 && !firstNull) firstNull = piece.firstNull;
      nulls += piece.nulls;
      tooLong = tooLong || piece.tooLong;
    }
    if (keys > maxKeys || tooLong) return false;
    if (nulls > 1) throw Error(std::string(table_messages::kKeyViolation));
    nullRow = firstNull;
    builtCount = keys;
    rowsListed = keys != 0 && lastKeyed != keys - 1;
    if (rowsListed) {
      builtRows.resize(keys);
      ParallelParts::Run(pieces.size(), threads,
                         [&](std::size_t i) { ListRows(pieces[i], hashed[i].firstEntry); });
    }
    auto same = [this](std::uint32_t a, std::uint32_t b) { return AsciiEqual(Text(a), Text(b)); };
    if (!asciiTable.FillInParts(live, parts, hashed, threads, same))
      throw Error(std::string(table_messages::kKeyViolation));
    KeyOthers(pieces, hashed);
    return true;
  }

  // The keys that are not printable ASCII, in the order of their rows, by their collation keys;
  // and when one of them can equal a printable ASCII key, the printable keys against them.
  void KeyOthers(const std::vector<Piece>& pieces, const std::vector<EntryHashTable::Hashed>& hashed) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      for (std::uint32_t other : pieces[i].others) {
        const std::uint32_t entry = hashed[i].firstEntry + other;
        const std::string_view text = Text(entry);
        if (collation->CanEqualPrintableAscii(text)) ++asciiLikeEntries;
        if (FindByCollation(text)) throw Error(std::string(table_messages::kKeyViolation));
        KeyEntry(entry);
      }
    }
    if (asciiLikeEntries == 0) return;
    for (std::uint32_t entry = 0; entry < builtCount; ++entry) {
      if (keyRefs[entry].size != 0) continue;
      if (FindByCollation(Text(entry))) throw Error(std::string(table_messages::kKeyViolation));
      KeyEntry(entry);
    }
    keyedUpTo = builtCount;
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
                   bool ignoreCase, std::size_t maxKeys, const KeyIndexSplit& split)
    : impl_(std::make_unique<Impl>(table, column, std::move(collation), ignoreCase, maxKeys)) {
  if (column >= table.ColumnCount() || table.fields[column].type.Class() != FieldClass::String) {
    throw std::invalid_argument("a key index needs a text field");
  }
  if (!impl_->BuildInParts(split)) impl_->BuildInOrder();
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

KeyIndex::Seen KeyIndex::FindAhead(const Ahead& ahead) const {
  if (ahead.owner != this) throw std::logic_error("the look-ahead is of another index");
  if (!ahead.printable) return {};
  // As in Find, without the collation side, which a lookup may fill.
  auto hit = impl_->asciiTable.Find(
      ahead.hash, [&](std::uint32_t e) { return impl_->AsciiEqual(impl_->Text(e), ahead.key); });
  if (hit) return Seen{true, impl_->Row(*hit)};
  if (impl_->asciiLikeEntries != 0) return {};
  return Seen{true, std::nullopt};
}

std::size_t KeyIndex::LongestProbe() const {
  return std::max(impl_->asciiTable.LongestProbe(), impl_->collationTable.LongestProbe());
}

bool KeyIndex::BytesDecide(std::string_view key) const {
  return impl_->asciiLikeEntries == 0 && ascii::IsPrintable(key);
}

std::size_t KeyIndex::Size() const { return impl_->EntryCount() + (impl_->nullRow ? 1 : 0); }

}  // namespace qvtl
