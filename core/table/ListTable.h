// One list file in memory: its fields, table properties, declared orders and keys, change log
// and rows. The reader fills it, the writer turns it back into a file, the list store appends to it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/TextArena.h"
#include "core/platform/Memory.h"

namespace qvtl {

class CodePage;
class Collation;

// The class bits (16 to 21) of a type word.
enum class FieldClass : std::uint8_t {
  None = 0,
  Int = 1,
  UInt = 2,
  Boolean = 3,
  Float = 4,
  Fixed = 5,
  Date = 6,
  Time = 7,
  DateTime = 8,
  String = 9,
  WideString = 10,
  Bytes = 11,
  Record = 12,
  Nested = 14,
  SqlDateTime = 17,
  FixedFmt = 18,
};

// The 32-bit type word of a field or property: bits 0-15 byte width, 16-21 class,
// 22 varying (width is then the length prefix size), 23 array, 31 round trip (properties only).
class FieldType {
 public:
  static constexpr std::uint32_t kVaryingBit = 1u << 22;
  static constexpr std::uint32_t kArrayBit = 1u << 23;
  static constexpr std::uint32_t kRoundtripBit = 1u << 31;

  constexpr FieldType() = default;
  constexpr explicit FieldType(std::uint32_t word) : word_(word) {}
  static constexpr FieldType Make(FieldClass cls, std::uint16_t width, bool varying = false,
                                  bool array = false) {
    return FieldType(std::uint32_t{width} | (std::uint32_t{static_cast<std::uint8_t>(cls)} << 16) |
                     (varying ? kVaryingBit : 0) | (array ? kArrayBit : 0));
  }

  constexpr std::uint32_t Word() const { return word_; }
  constexpr std::uint16_t Width() const { return static_cast<std::uint16_t>(word_ & 0xFFFF); }
  constexpr FieldClass Class() const { return static_cast<FieldClass>((word_ >> 16) & 0x3F); }
  constexpr bool Varying() const { return (word_ & kVaryingBit) != 0; }
  constexpr bool Array() const { return (word_ & kArrayBit) != 0; }
  constexpr bool Roundtrip() const { return (word_ & kRoundtripBit) != 0; }
  constexpr FieldType WithRoundtrip(bool on) const {
    return FieldType(on ? (word_ | kRoundtripBit) : (word_ & ~kRoundtripBit));
  }
  constexpr bool IsText() const { return Class() == FieldClass::String; }

  friend constexpr bool operator==(FieldType, FieldType) = default;

 private:
  std::uint32_t word_ = 0;
};

// The types the reader gives known texts, shared by reader, writer and tests.
namespace field_types {
inline constexpr FieldType kBoolean = FieldType::Make(FieldClass::Boolean, 2);
inline constexpr FieldType kI1 = FieldType::Make(FieldClass::Int, 1);
inline constexpr FieldType kI2 = FieldType::Make(FieldClass::Int, 2);
inline constexpr FieldType kI4 = FieldType::Make(FieldClass::Int, 4);
inline constexpr FieldType kI8 = FieldType::Make(FieldClass::Int, 8);
inline constexpr FieldType kUi1 = FieldType::Make(FieldClass::UInt, 1);
inline constexpr FieldType kUi2 = FieldType::Make(FieldClass::UInt, 2);
inline constexpr FieldType kUi4 = FieldType::Make(FieldClass::UInt, 4);
inline constexpr FieldType kR8 = FieldType::Make(FieldClass::Float, 8);
inline constexpr FieldType kFixed = FieldType::Make(FieldClass::Fixed, 32);
inline constexpr FieldType kFixedFmt = FieldType::Make(FieldClass::FixedFmt, 32);
inline constexpr FieldType kDate = FieldType::Make(FieldClass::Date, 4);
inline constexpr FieldType kTime = FieldType::Make(FieldClass::Time, 4);
inline constexpr FieldType kDateTime = FieldType::Make(FieldClass::DateTime, 8);
inline constexpr FieldType kSqlDateTime = FieldType::Make(FieldClass::SqlDateTime, 16);
inline constexpr FieldType kString = FieldType::Make(FieldClass::String, 1, true);
inline constexpr FieldType kWideString = FieldType::Make(FieldClass::WideString, 1, true);
inline constexpr FieldType kBinHex = FieldType::Make(FieldClass::Bytes, 1, true);
inline constexpr FieldType kIntArray = FieldType::Make(FieldClass::Int, 4, false, true);
inline constexpr FieldType kUIntArray = FieldType::Make(FieldClass::UInt, 4, false, true);
inline constexpr FieldType kUIntArray2 = FieldType::Make(FieldClass::UInt, 2, false, true);
}  // namespace field_types

// One value of a field or property, or null; 16 bytes, no ownership.
// Byte contents (string, string.uni as UTF-16LE bytes, bin.hex, fixed-point) point into the
// owning table's TextArena, so a million rows need no allocation per value.
//   Int, UInt, Boolean: Integer() holds the value cut to the width (signed classes sign-extended,
//                       unsigned zero-extended); booleans 0 or 1 as read, any non-zero is true.
//   Float:              Real().
//   Date:               Integer() = year * 10000 + month * 100 + day (0 is the zero date).
//   Time:               Integer() = milliseconds since midnight.
//   DateTime, SQLdateTime: Integer() = the packed date, Millis() = milliseconds of the day.
//   String, Bytes:      Bytes().
//   WideString:         Bytes() = the 16-bit characters, little-endian.
//   Fixed, FixedFmt:    Bytes() = FixedPoint encoding (see FixedPoint below).
//   Arrays (properties only): Bytes() = the elements as int64_t, Count() of them.
class Value {
 public:
  constexpr Value() = default;
  static constexpr Value Null() { return Value(); }
  static Value OfInteger(std::int64_t v) { return Value(static_cast<std::uint64_t>(v), 0); }
  static Value OfReal(double v) { return Value(std::bit_cast<std::uint64_t>(v), 0); }
  static Value OfDateTime(std::int64_t packedDate, std::uint32_t millis) {
    return Value(static_cast<std::uint64_t>(packedDate), millis);
  }
  // `bytes` must stay alive as long as the value: store them in the table's arena first.
  static Value OfBytes(std::string_view bytes) {
    return Value(reinterpret_cast<std::uintptr_t>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
  }
  static Value OfArray(std::span<const std::int64_t> elements) {
    return Value(reinterpret_cast<std::uintptr_t>(elements.data()),
                 static_cast<std::uint32_t>(elements.size()));
  }

  constexpr bool IsNull() const { return null_; }
  std::int64_t Integer() const { return static_cast<std::int64_t>(payload_); }
  double Real() const { return std::bit_cast<double>(payload_); }
  std::uint32_t Millis() const { return size_; }
  // The one word holds a number or a pointer, which keeps a value at 16 bytes.
  std::string_view Bytes() const {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(payload_)), size_};
  }
  std::span<const std::int64_t> Elements() const {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return {reinterpret_cast<const std::int64_t*>(static_cast<std::uintptr_t>(payload_)), size_};
  }
  std::uint32_t Count() const { return size_; }

 private:
  constexpr Value(std::uint64_t payload, std::uint32_t size) : payload_(payload), size_(size), null_(false) {}

  std::uint64_t payload_ = 0;
  std::uint32_t size_ = 0;
  bool null_ = true;
};
static_assert(sizeof(Value) == 16);

// The byte encoding of a fixed-point value in Value::Bytes():
// byte 0 flags (bit 0 sign, bit 1 special), byte 1 decimal places, then one ASCII digit per
// digit of the precision, most significant first, leading zeros included.
struct FixedPoint {
  static constexpr char kSignBit = 1;
  static constexpr char kSpecialBit = 2;
};

// A named, typed value: a table property, or a stored property of a field.
struct TableProperty {
  std::string name;
  FieldType type;  // with the round-trip bit for table properties
  Value value;     // bytes in the owning table's arena
};

// Field attribute flags as the file carries them.
enum FieldFlag : std::uint8_t {
  kFieldHidden = 1,
  kFieldReadOnly = 2,
  kFieldRequired = 4,
  kFieldLink = 8,
};

// Subtype codes; 0 means none, kSubtypeUnnamed a subtype without a name in the table.
enum Subtype : std::uint8_t {
  kSubtypeNone = 0,
  kSubtypeMoney = 21,
  kSubtypeText = 22,
  kSubtypeBinary = 23,
  kSubtypeFormatted = 24,
  kSubtypeOle = 25,
  kSubtypeGraphics = 26,
  kSubtypeDBaseOle = 27,
  kSubtypeTypedBinary = 28,
  kSubtypeAutoinc = 29,
  kSubtypeAccessOle = 30,
  kSubtypeFixedChar = 31,
  kSubtypeHMemo = 33,
  kSubtypeHBinary = 34,
  kSubtypeADTNestedTable = 35,
  kSubtypeBFile = 36,
  kSubtypeADTDate = 37,
  kSubtypeGuid = 38,
  kSubtypeReference = 70,
  kSubtypeUnnamed = 255,
};

struct FieldDescriptor {
  std::string name;  // at most 31 bytes, as read
  FieldType type;
  std::uint8_t flags = 0;  // FieldFlag bits
  std::uint8_t subtype = kSubtypeNone;
  int width = 0;  // characters for text, precision for fixed-point, bytes for bin.hex
  int decimals = 0;
  bool calculated = false;
  std::vector<TableProperty> properties;  // stored field properties, in load order
};

// One field of a declared order or key.
struct KeyField {
  int column = 0;  // 0-based column in ListTable::fields
  bool descending = false;
  bool caseInsensitive = false;
  friend bool operator==(const KeyField&, const KeyField&) = default;
};

// An order or unique key over the table's fields.
struct KeyOrder {
  std::vector<KeyField> fields;
  bool unique = false;
  bool primary = false;
  bool fromFile = true;  // false when the program defined it
};

struct ChangeLogEntry {
  std::uint32_t row = 0;       // 1-based row number of the changed row
  std::uint32_t replaces = 0;  // row number it replaces, or 0
  std::uint32_t kind = 0;      // 2 deleted, 4 inserted, 8 modified, 64 nested rows changed
};

struct AutoIncrement {
  int column = 0;  // 0-based column of the Autoinc field
  std::int32_t nextValue = 0;
};

// Row state bits.
enum RowStateBit : std::uint8_t {
  kRowSuperseded = 1,
  kRowDeleted = 2,
  kRowInserted = 4,
  kRowModified = 8,
  kRowFreeSlot = 32,
};

class ListTable {
 public:
  // An empty table whose texts are bytes of `codePage` (Windows-1252 when null), compared
  // by the system's default locale until SetLocale names another.
  explicit ListTable(std::shared_ptr<const CodePage> codePage = nullptr);
  ~ListTable();
  ListTable(ListTable&&) noexcept;
  ListTable& operator=(ListTable&&) noexcept;
  ListTable(const ListTable&) = delete;
  ListTable& operator=(const ListTable&) = delete;

  // --- metadata, filled by the reader (or by tests) before rows are added ---
  std::vector<FieldDescriptor> fields;
  std::vector<TableProperty> properties;  // in load order
  std::optional<KeyOrder> defaultOrder;
  std::vector<KeyOrder> uniqueKeys;  // keys the file declares, besides a unique default order
  std::vector<ChangeLogEntry> changeLog;
  std::optional<AutoIncrement> autoIncrement;
  bool readOnly = false;         // READONLY
  bool insertsDisabled = false;  // DISABLE_INSERTS
  bool changeSet = false;        // DATASET_DELTA or DELTA: every row is live
  bool changeLogging = true;     // on while a file is read; the store turns it off after loading
  std::string componentName;     // "cdsEmailList": the prefix of table messages

  // The locale by which texts compare: the LCID of the file when it names an installed
  // locale, else 0 (the system's default locale).
  void SetLocale(std::uint32_t lcid);
  std::uint32_t Lcid() const { return lcid_; }
  const Collation& TextCollation() const { return *collation_; }
  const std::shared_ptr<const Collation>& SharedCollation() const { return collation_; }
  const CodePage& Page() const { return *codePage_; }
  const std::shared_ptr<const CodePage>& SharedPage() const { return codePage_; }

  // --- rows ---
  std::size_t RowCount() const { return rowStates_.size(); }
  std::size_t ColumnCount() const { return fields.size(); }
  std::uint8_t RowState(std::size_t row) const { return rowStates_[row]; }
  bool IsLive(std::size_t row) const;
  std::size_t LiveRowCount() const;
  const Value& At(std::size_t row, std::size_t column) const { return values_[row * fields.size() + column]; }
  Value& At(std::size_t row, std::size_t column) { return values_[row * fields.size() + column]; }
  std::span<const Value> RowValues(std::size_t row) const {
    return {values_.data() + row * fields.size(), fields.size()};
  }

  // Appends a row of nulls with the given state and returns its index; fields must be final.
  std::size_t AppendRow(std::uint8_t state = 0);
  void ReserveRows(std::size_t rows);
  // Appends `count` rows of nulls with state 0 at once and returns the index of the first; their
  // states and values are then set in place, from several threads if need be (each on its rows).
  // With `threads` above 1, the fresh memory of the rows is first touched on that many threads:
  // the system's zeroing of fresh pages, most of the time such an append takes, is spread out.
  std::size_t AppendRows(std::size_t count, unsigned threads = 1);
  void SetRowState(std::size_t row, std::uint8_t state) { rowStates_[row] = state; }
  // Keeps the first `rows` rows only.
  void TruncateRows(std::size_t rows);
  // Removes the last row (an append that was refused).
  void DropLastRow();

  // Column of the field with this name, compared without regard to ASCII case.
  std::optional<std::size_t> FindField(std::string_view name) const;

  // Storage for value bytes; views it returns live as long as the table.
  TextArena& Arena() { return arena_; }
  std::string_view StoreBytes(std::string_view bytes) { return arena_.Store(bytes); }
  Value TextValue(std::string_view bytes) { return Value::OfBytes(arena_.Store(bytes)); }

 private:
  // ReserveRows for an append that found no room.
  void GrowRows(std::size_t rows);

  std::vector<std::uint8_t> rowStates_;
  std::vector<Value, platform::LargePageAllocator<Value>> values_;  // row-major, ColumnCount() per row
  TextArena arena_;
  std::shared_ptr<const CodePage> codePage_;
  std::shared_ptr<const Collation> collation_;
  std::uint32_t lcid_ = 0;
};

}  // namespace qvtl
