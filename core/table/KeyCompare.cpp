// Row keys under a declared order. Each row's key is built once as bytes whose memcmp order is
// the key comparison, so that sorting many rows asks the collation once per row and text field
// rather than once per comparison.
#include "core/table/KeyCompare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/ParallelParts.h"
#include "core/base/QvError.h"
#include "core/platform/Collation.h"
#include "core/platform/Process.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"
#include "core/table/TableMessages.h"

namespace qvtl {
namespace {

constexpr char kNullMark = '\x00';
constexpr char kValueMark = '\x01';
constexpr std::uint64_t kSignBit = 1ull << 63;
// Rows below which a part of the sort is not worth a thread of its own.
constexpr std::size_t kRowsPerSortPart = std::size_t{1} << 14;
// Parts of the table whose keys are made side by side, each into a text of its own.
constexpr std::size_t kMaxSortParts = 64;

// A list is put in order while the other one is written: with two cores or fewer both are taken
// already, and a sort in parts would only take turns with that write (measured: slower).
unsigned SortThreads() {
  const unsigned cores = platform::UsableCores();
  return cores > 2 ? cores : 1;
}

void PutBigEndian(std::uint64_t value, int bytes, std::string& out) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The bytes, a zero byte written as 0 255, ended by 0 0: memcmp order kept, no proper prefixes.
void PutEscaped(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    out.push_back(c);
    if (c == '\0') out.push_back('\xFF');
  }
  out.append(2, '\0');
}

std::uint64_t OrderedDoubleBits(double value) {
  if (value == 0.0) value = 0.0;  // -0 and +0 are one value
  std::uint64_t bits = std::isnan(value) ? 0x7FF8000000000000ull : std::bit_cast<std::uint64_t>(value);
  return (bits & kSignBit) != 0 ? ~bits : bits ^ kSignBit;
}

// A fixed-point value (FixedPoint encoding) by its value: zero alone; positive numbers by the
// count of their integer digits, then their digits without leading or trailing zeros;
// negative numbers the same, inverted.
void PutFixedPoint(std::string_view encoded, std::string& out) {
  std::string_view digits = encoded.size() > 2 ? encoded.substr(2) : std::string_view();
  std::size_t decimals =
      encoded.size() > 1 ? std::min<std::size_t>(static_cast<unsigned char>(encoded[1]), digits.size()) : 0;
  std::string_view integer = digits.substr(0, digits.size() - decimals);
  std::string_view fraction = digits.substr(digits.size() - decimals);
  integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  if (integer.empty() && fraction.empty()) {
    out.push_back('\x01');
    return;
  }
  bool negative = !encoded.empty() && (encoded[0] & (FixedPoint::kSignBit | FixedPoint::kSpecialBit)) != 0;
  out.push_back(negative ? '\x00' : '\x02');
  std::size_t start = out.size();
  PutBigEndian(integer.size(), 2, out);
  out.append(integer).append(fraction).push_back('\0');
  if (negative) {
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
  }
}

std::u16string WideUnits(std::string_view littleEndian) {
  std::u16string units(littleEndian.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(littleEndian[2 * i]) |
                                     (static_cast<unsigned char>(littleEndian[2 * i + 1]) << 8));
  }
  return units;
}

std::uint64_t BooleanBits(const FieldDescriptor& field, const Value& value) {
  int width = field.type.Width();
  auto bits = static_cast<std::uint64_t>(value.Integer());
  return width >= 1 && width < 8 ? bits & ((1ull << (8 * width)) - 1) : bits;
}

// The key bytes of one non-null value.
void AppendValueKey(const ListTable& table, const FieldDescriptor& field, const Value& value, bool ignoreCase,
                    std::string& out) {
  switch (field.type.Class()) {
    case FieldClass::String:
      table.TextCollation().AppendSortKey(value.Bytes(), ignoreCase, out);
      break;
    case FieldClass::WideString:
      table.TextCollation().AppendSortKeyUtf16(WideUnits(value.Bytes()), ignoreCase, out);
      break;
    case FieldClass::Int:
    case FieldClass::Date:
    case FieldClass::Time:
      PutBigEndian(static_cast<std::uint64_t>(value.Integer()) ^ kSignBit, 8, out);
      break;
    case FieldClass::UInt:
      PutBigEndian(static_cast<std::uint64_t>(value.Integer()), 8, out);
      break;
    case FieldClass::Boolean:
      PutBigEndian(BooleanBits(field, value), 8, out);
      break;
    case FieldClass::DateTime:
    case FieldClass::SqlDateTime:
      PutBigEndian(static_cast<std::uint64_t>(value.Integer()) ^ kSignBit, 8, out);
      PutBigEndian(value.Millis(), 4, out);
      break;
    case FieldClass::Float:
      PutBigEndian(OrderedDoubleBits(value.Real()), 8, out);
      break;
    case FieldClass::Fixed:
    case FieldClass::FixedFmt:
      PutFixedPoint(value.Bytes(), out);
      break;
    case FieldClass::Bytes:
      PutEscaped(value.Bytes(), out);
      break;
    default:
      break;  // records and nested tables take no part in keys
  }
}

void AppendFieldKey(const ListTable& table, const KeyField& key, std::size_t row, std::string& out) {
  std::size_t start = out.size();
  const Value& value = table.At(row, static_cast<std::size_t>(key.column));
  if (value.IsNull()) {
    out.push_back(kNullMark);
  } else {
    out.push_back(kValueMark);
    AppendValueKey(table, table.fields[static_cast<std::size_t>(key.column)], value, key.caseInsensitive,
                   out);
  }
  if (key.descending) {
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
  }
}

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareField(const ListTable& table, const KeyField& key, std::size_t a, std::size_t b) {
  const auto column = static_cast<std::size_t>(key.column);
  const Value& x = table.At(a, column);
  const Value& y = table.At(b, column);
  if (x.IsNull() || y.IsNull()) return int{!x.IsNull()} - int{!y.IsNull()};
  if (table.fields[column].type.Class() == FieldClass::String) {
    return Sign(table.TextCollation().Compare(x.Bytes(), y.Bytes(), key.caseInsensitive));
  }
  std::string keyX;
  std::string keyY;
  AppendValueKey(table, table.fields[column], x, key.caseInsensitive, keyX);
  AppendValueKey(table, table.fields[column], y, key.caseInsensitive, keyY);
  return Sign(keyX.compare(keyY));
}

// The byte keys of the live rows, back to back.
struct RowKeys {
  std::vector<std::size_t> rows;     // live rows in insertion order
  std::vector<std::size_t> offsets;  // rows.size() + 1 offsets into bytes
  std::string bytes;

  std::string_view Key(std::size_t i) const {
    return {bytes.data() + offsets[i], offsets[i + 1] - offsets[i]};
  }
};

RowKeys LiveRowKeys(const ListTable& table, const KeyOrder& order) {
  RowKeys keys;
  keys.rows.reserve(table.LiveRowCount());
  keys.offsets.reserve(keys.rows.capacity() + 1);
  keys.offsets.push_back(0);
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    if (!table.IsLive(row)) continue;
    AppendRowKey(table, order, row, keys.bytes);
    keys.rows.push_back(row);
    keys.offsets.push_back(keys.bytes.size());
  }
  return keys;
}

// Positions into `keys`, sorted by key, equal keys in insertion order.
std::vector<std::size_t> SortedPositions(const RowKeys& keys) {
  std::vector<std::size_t> positions(keys.rows.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  std::stable_sort(positions.begin(), positions.end(),
                   [&keys](std::size_t x, std::size_t y) { return keys.Key(x) < keys.Key(y); });
  return positions;
}

// Room for the order keys of a text column's rows [begin, end): an ASCII text's key is one byte
// longer than the text; others are longer, and the keys' text grows for them as it must.
std::size_t OrderKeysSizeGuess(const ListTable& table, std::size_t column, std::size_t begin,
                               std::size_t end) {
  std::size_t size = 0;
  for (std::size_t row = begin; row < end; ++row) size += table.At(row, column).Bytes().size() + 1;
  return size;
}

// The number of elements of `a` among the first `k` of the stable merge of `a` and `b` (equal
// elements of `a` first): where a piece of the merge starts in each of the two.
template <typename Element, typename Before>
std::size_t MergeSplit(std::size_t k, std::span<const Element> a, std::span<const Element> b, Before before) {
  std::size_t low = k > b.size() ? k - b.size() : 0;
  std::size_t high = std::min(k, a.size());
  while (low < high) {
    const std::size_t i = low + (high - low) / 2;
    // a[i] before or equal to b[k - i - 1] belongs among the first k.
    if (!before(b[k - i - 1], a[i])) {
      low = i + 1;
    } else {
      high = i;
    }
  }
  return low;
}

// Merges `a` and `b` stably into `out` (as many elements as both), `take` of each element, in
// pieces of about `pieceSize` elements on up to `threads` threads. Each piece finds where it
// starts in both inputs, so the pieces need nothing of each other.
template <typename Element, typename Out, typename Before, typename Take>
void MergeInParts(std::span<const Element> a, std::span<const Element> b, Out* out, Before before, Take take,
                  unsigned threads, std::size_t pieceSize) {
  const std::size_t total = a.size() + b.size();
  const std::size_t pieces = std::max<std::size_t>(1, (total + pieceSize - 1) / pieceSize);
  ParallelParts::Run(pieces, threads, [&](std::size_t piece) {
    const std::size_t from = total * piece / pieces;
    const std::size_t to = total * (piece + 1) / pieces;
    std::size_t i = MergeSplit(from, a, b, before);
    std::size_t j = from - i;
    const std::size_t iEnd = MergeSplit(to, a, b, before);
    const std::size_t jEnd = to - iEnd;
    Out* cursor = out + from;
    while (i < iEnd && j < jEnd) *cursor++ = before(b[j], a[i]) ? take(b[j++]) : take(a[i++]);
    while (i < iEnd) *cursor++ = take(a[i++]);
    while (j < jEnd) *cursor++ = take(b[j++]);
  });
}

// Merges the sorted runs [first, middle) and [middle, last) in place, stably, through `room`:
// the shorter run is moved there and merged back, from the front or from the back.
template <typename Element, typename Before>
void MergeThroughRoom(Element* first, Element* middle, Element* last, Element* room, Before before) {
  if (middle - first <= last - middle) {
    Element* const roomEnd = std::copy(first, middle, room);
    Element* out = first;
    while (room != roomEnd && middle != last) *out++ = before(*middle, *room) ? *middle++ : *room++;
    std::copy(room, roomEnd, out);
    return;
  }
  Element* roomEnd = std::copy(middle, last, room);
  Element* out = last;
  while (room != roomEnd && first != middle)
    *--out = before(*(roomEnd - 1), *(middle - 1)) ? *--middle : *--roomEnd;
  std::copy_backward(room, roomEnd, out);
}

// Sorts `elements` by `before`, which must order every two of them (no ties): parts sorted side
// by side, then neighbours merged, round by round, the merges of a round side by side. All the
// memory it takes is allocated here, half as much as the elements, as one stable sort takes.
template <typename Element, typename Before>
void SortInParts(std::span<Element> elements, Before before, unsigned threads, std::size_t partSize) {
  const std::size_t size = elements.size();
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, size / partSize));
  std::vector<std::size_t> bounds;
  for (std::size_t part = 0; part <= parts; ++part) bounds.push_back(size * part / parts);
  Element* const base = elements.data();
  ParallelParts::Run(parts, threads, [&](std::size_t part) {
    std::sort(base + bounds[part], base + bounds[part + 1], before);
  });
  // Each merge of a round moves its shorter run into its own stretch of the room.
  std::vector<Element> room(size / 2 + 1);
  while (bounds.size() > 2) {
    const std::size_t pairs = (bounds.size() - 1) / 2;
    std::vector<std::size_t> roomAt(pairs + 1, 0);
    for (std::size_t pair = 0; pair < pairs; ++pair)
      roomAt[pair + 1] = roomAt[pair] + std::min(bounds[2 * pair + 1] - bounds[2 * pair],
                                                 bounds[2 * pair + 2] - bounds[2 * pair + 1]);
    ParallelParts::Run(pairs, threads, [&](std::size_t pair) {
      MergeThroughRoom(base + bounds[2 * pair], base + bounds[2 * pair + 1], base + bounds[2 * pair + 2],
                       room.data() + roomAt[pair], before);
    });
    std::vector<std::size_t> merged;
    for (std::size_t run = 0; run < bounds.size(); run += 2) merged.push_back(bounds[run]);
    if (merged.back() != size) merged.push_back(size);
    bounds = std::move(merged);
  }
}

// One text field, letter case ignored, as the lists' declared orders are: printable ASCII texts
// get the collation's cheap order keys, other texts collation keys, and a text of each kind is
// compared with the other by the collation itself.
std::optional<std::vector<std::size_t>> RowsInOneTextOrder(const ListTable& table, const KeyOrder& order,
                                                           const SortLayout& layout) {
  if (order.fields.size() != 1 || !order.fields.front().caseInsensitive) return std::nullopt;
  const auto column = static_cast<std::size_t>(order.fields.front().column);
  if (table.fields[column].type.Class() != FieldClass::String) return std::nullopt;
  const Collation& collation = table.TextCollation();

  enum class Kind : std::uint8_t { Null, Ascii, Collated };
  struct Prepared {
    std::uint64_t head;  // the key's first eight bytes, big-endian: most comparisons end here
    std::uint64_t next;  // its next eight: texts that share a start of a name end here
    std::size_t row;
    std::size_t offset;  // of the key in the keys of its part of the table
    std::uint32_t size;
    std::uint16_t part;
    Kind kind;
  };
  auto wordAt = [](std::string_view key, std::size_t start) {
    std::uint64_t word = 0;
    for (std::size_t i = start; i < start + 8; ++i)
      word = (word << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return word;
  };
  // The keys are made in parts of the table side by side, each part into its own text.
  const unsigned threads = layout.threads != 0 ? layout.threads : SortThreads();
  const std::size_t partSize = layout.rowsPerPart != 0 ? layout.rowsPerPart : kRowsPerSortPart;
  const std::size_t rowCount = table.RowCount();
  const std::size_t parts =
      std::clamp<std::size_t>(rowCount / partSize, 1, std::min<std::size_t>(threads, kMaxSortParts));
  auto partStart = [&](std::size_t part) { return rowCount * part / parts; };
  std::vector<std::size_t> firstPosition(parts + 1, 0);  // of each part's live rows
  for (std::size_t part = 0; part < parts; ++part) {
    std::size_t live = 0;
    for (std::size_t row = partStart(part); row < partStart(part + 1); ++row)
      live += table.IsLive(row) ? 1 : 0;
    firstPosition[part + 1] = firstPosition[part] + live;
  }
  std::vector<Prepared> prepared(firstPosition[parts]);
  // The keys' texts are allocated here rather than by the threads, whose own heaps would keep
  // the memory from the rest of the program once it is freed.
  std::vector<std::string> partKeys(parts);
  for (std::size_t part = 0; part < parts; ++part)
    partKeys[part].reserve(OrderKeysSizeGuess(table, column, partStart(part), partStart(part + 1)));
  ParallelParts::Run(parts, threads, [&](std::size_t part) {
    std::string& keys = partKeys[part];
    Prepared* out = prepared.data() + firstPosition[part];
    for (std::size_t row = partStart(part); row < partStart(part + 1); ++row) {
      if (!table.IsLive(row)) continue;
      const Value& value = table.At(row, column);
      const std::size_t offset = keys.size();
      Kind kind = Kind::Null;
      if (!value.IsNull()) {
        kind = collation.AppendAsciiOrderKey(value.Bytes(), keys) ? Kind::Ascii : Kind::Collated;
        if (kind == Kind::Collated) collation.AppendSortKey(value.Bytes(), true, keys);
      }
      std::string_view key(keys.data() + offset, keys.size() - offset);
      *out++ = Prepared{wordAt(key, 0),
                        wordAt(key, 8),
                        row,
                        offset,
                        static_cast<std::uint32_t>(key.size()),
                        static_cast<std::uint16_t>(part),
                        kind};
    }
  });
  auto key = [&partKeys](const Prepared& p) {
    return std::string_view(partKeys[p.part].data() + p.offset, p.size);
  };
  auto compare = [&](const Prepared& a, const Prepared& b) {
    if (a.kind == Kind::Null || b.kind == Kind::Null)
      return int{a.kind != Kind::Null} - int{b.kind != Kind::Null};
    if (a.kind == b.kind) {
      // No key is the start of another, so zero-padded words order as the whole keys do.
      if (a.head != b.head) return a.head < b.head ? -1 : 1;
      if (a.next != b.next) return a.next < b.next ? -1 : 1;
      return key(a).compare(key(b));
    }
    return collation.Compare(table.At(a.row, column).Bytes(), table.At(b.row, column).Bytes(), true);
  };
  const bool descending = order.fields.front().descending;
  auto before = [&](const Prepared& a, const Prepared& b) {
    int result = compare(a, b);
    return descending ? result > 0 : result < 0;
  };
  // The rows loaded from a file written in this order are in it already: only the rows after the
  // sorted run at the start are sorted, then merged with it. Both steps are stable, and every row
  // of the run comes before the others, so equal keys stay in insertion order.
  const auto sortedEnd = std::is_sorted_until(prepared.begin(), prepared.end(), before);
  const auto sortedSize = static_cast<std::size_t>(sortedEnd - prepared.begin());
  if (threads < 2 || prepared.size() - sortedSize < 2 * partSize) {
    std::stable_sort(sortedEnd, prepared.end(), before);
    std::inplace_merge(prepared.begin(), sortedEnd, prepared.end(), before);
    std::vector<std::size_t> rows;
    rows.reserve(prepared.size());
    for (const Prepared& p : prepared) rows.push_back(p.row);
    return rows;
  }
  const std::span<Prepared> all(prepared);
  const std::span<Prepared> unsorted = all.subspan(sortedSize);
  // Equal keys are told apart by their rows' insertion order, so that any sort keeps them in it.
  SortInParts(
      unsorted,
      [&](const Prepared& a, const Prepared& b) {
        const int result = compare(a, b);
        if (result == 0) return a.row < b.row;
        return descending ? result > 0 : result < 0;
      },
      threads, partSize);
  // The run and the sorted rest merge straight into the rows' numbers.
  std::vector<std::size_t> rows(prepared.size());
  MergeInParts<Prepared>(
      all.first(sortedSize), unsorted, rows.data(), before, [](const Prepared& p) { return p.row; }, threads,
      partSize);
  return rows;
}

}  // namespace

int CompareRowKeys(const ListTable& table, const KeyOrder& order, std::size_t a, std::size_t b) {
  for (const KeyField& key : order.fields) {
    int result = CompareField(table, key, a, b);
    if (result != 0) return key.descending ? -result : result;
  }
  return 0;
}

void AppendRowKey(const ListTable& table, const KeyOrder& order, std::size_t row, std::string& out) {
  for (const KeyField& key : order.fields) AppendFieldKey(table, key, row, out);
}

std::vector<std::size_t> LiveRowsInOrder(const ListTable& table, const KeyOrder& order, SortLayout layout) {
  if (auto rows = RowsInOneTextOrder(table, order, layout)) return *std::move(rows);
  RowKeys keys = LiveRowKeys(table, order);
  std::vector<std::size_t> rows = SortedPositions(keys);
  for (std::size_t& position : rows) position = keys.rows[position];
  return rows;
}

void CheckUniqueKey(const ListTable& table, const KeyOrder& order) {
  if (order.fields.size() == 1) {
    const KeyField& key = order.fields.front();
    if (table.fields[static_cast<std::size_t>(key.column)].type.Class() == FieldClass::String) {
      // One text field: the hash index finds a duplicate without sorting.
      KeyIndex index(table, static_cast<std::size_t>(key.column), table.SharedCollation(),
                     key.caseInsensitive);
      return;
    }
  }
  RowKeys keys = LiveRowKeys(table, order);
  std::vector<std::size_t> positions = SortedPositions(keys);
  auto same = [&keys](std::size_t x, std::size_t y) { return keys.Key(x) == keys.Key(y); };
  if (std::adjacent_find(positions.begin(), positions.end(), same) != positions.end())
    throw Error(std::string(table_messages::kKeyViolation));
}

}  // namespace qvtl
