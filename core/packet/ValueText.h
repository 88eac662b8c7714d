// A value's text in a list file, both ways: ValueReader turns the text of a field or a property
// into a Value, ValueWriter formats a Value as text and escapes it. Each value class has its two
// sides next to each other in ValueText.cpp, so that a text form and its reverse change together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/packet/write/ListPacketWriter.h"
#include "core/packet/write/PacketOutput.h"
#include "core/table/ListTable.h"

namespace qvtl {
class CodePage;
}

namespace qvtl::packet {

// The width rule of integers, both ways: an integer of `width` bytes holds its number's low
// `width` bytes, read back as a number of that width and sign. Widths other than 1, 2 and 4 keep
// the number as it is.
enum class IntegerSign : std::uint8_t { Signed, Unsigned };

constexpr std::int64_t IntegerOfWidth(std::int64_t value, std::uint16_t width, IntegerSign sign) {
  const bool isSigned = sign == IntegerSign::Signed;
  switch (width) {
    case 1:
      return isSigned ? std::int64_t{static_cast<std::int8_t>(value)}
                      : std::int64_t{static_cast<std::uint8_t>(value)};
    case 2:
      return isSigned ? std::int64_t{static_cast<std::int16_t>(value)}
                      : std::int64_t{static_cast<std::uint16_t>(value)};
    case 4:
      return isSigned ? std::int64_t{static_cast<std::int32_t>(value)}
                      : std::int64_t{static_cast<std::uint32_t>(value)};
    default:
      return value;
  }
}

// The sign of a class's numbers: unsigned for the unsigned integer class, signed for the others.
constexpr IntegerSign SignOf(FieldType type) {
  return type.Class() == FieldClass::UInt ? IntegerSign::Unsigned : IntegerSign::Signed;
}

// ---- Reading

// Appends `raw` to `out` with its references decoded ("&amp;", "&#092;", "&#x41;", ...).
void DecodeReferences(std::string_view raw, std::string& out);

// How the texts of one field or property are read.
enum class ValueForm : std::uint8_t {
  String,
  WideString,
  Boolean,
  Integer,
  Float,
  Fixed,
  Date,
  Time,
  DateTime,
  Bytes,
  Array
};

struct ValueFormat {
  ValueForm form = ValueForm::String;
  FieldType type;
  int width = 0;      // String: the width values are cut to, 0 for none
  int precision = 0;  // Fixed: digits in all
  int decimals = 0;   // Fixed: digits after the point; -1: as many as the text has

  // `textMemo`: a "bin.hex" field whose SUBTYPE is exactly "Text", read as a string.
  static ValueFormat ForField(const FieldDescriptor& field, bool textMemo);
  static ValueFormat ForProperty(FieldType type);
};

// Reads value texts; keeps its scratch buffers from value to value. Bytes that are not a plain
// view of the text go into the table's arena. `text` is the packet text the values are views
// of, so that a failure can be placed in it.
class ValueReader {
 public:
  ValueReader(TextArena& arena, std::string_view text) : arena_(arena), text_(text) {}

  // `raw` must stay alive as long as the table (it is in the table's arena): a string without
  // references is not copied. `mayHoldReferences` false: the caller knows `raw` holds no "&".
  // Throws Error("Number is out of range.") for a fixed-point value too large for its field,
  // placed at the value's first byte.
  Value Read(std::string_view raw, const ValueFormat& format, bool mayHoldReferences = true);

 private:
  Value ReadString(std::string_view raw, int width, bool mayHoldReferences);
  Value ReadWideString(std::string_view raw);
  Value ReadFixed(std::string_view raw, const ValueFormat& format);
  Value ReadBytes(std::string_view raw);
  Value ReadArray(std::string_view raw, FieldType type);
  [[noreturn]] void FailOutOfRange(std::string_view raw) const;

  TextArena& arena_;
  std::string_view text_;
  std::string scratch_;
  std::u16string wide_;
  std::vector<std::int64_t> elements_;
};

// The integer a value holds for the properties that set a number (WIDTH, DECIMALS, LCID, ...):
// numbers as they are, texts read as integers, null as 0.
std::int64_t IntegerOf(const Value& value, FieldType type);
// Whether a value counts as true for the properties that set a flag: a non-zero number, a
// text that begins with "T" or "t".
bool TruthOf(const Value& value, FieldType type);

// ---- Writing

// Formats values of every FieldType class as packet text and escapes attribute values.
// Write* functions write at a cursor that has the room the matching Max* function promised.
class ValueWriter {
 public:
  ValueWriter(const CodePage& page, PacketForm form);

  // Upper bound of the bytes WriteValue writes for `value` of `type`.
  std::size_t MaxValueSize(FieldType type, const Value& value) const;
  // The value's text, escaped. `type` must have a fieldtype text.
  char* WriteValue(char* out, FieldType type, const Value& value);
  void AppendValue(PacketBuffer& buffer, FieldType type, const Value& value) {
    buffer.Commit(WriteValue(buffer.Room(MaxValueSize(type, value)), type, value));
  }

  // ` name="value"`, for a value of a row: the writer's hot path.
  void AppendAttribute(PacketBuffer& buffer, const AttributePrefix& prefix, FieldType type,
                       const Value& value);

  // Bytes as an escaped attribute value: code-page bytes in the plain form (the second byte of
  // a double-byte character is never escaped), already converted bytes in the UTF-8 form.
  static std::size_t MaxEscapedSize(std::string_view bytes) { return bytes.size() * kLongestEntity; }
  char* WriteEscaped(char* out, std::string_view bytes) const;
  void AppendEscaped(PacketBuffer& buffer, std::string_view bytes) const {
    buffer.Commit(WriteEscaped(buffer.Room(MaxEscapedSize(bytes)), bytes));
  }

 private:
  static constexpr std::size_t kLongestEntity = 6;  // "&quot;", "&#013;"
  // Numbers, dates and times: "-1.234567890123456e-308", a 34-byte SQLdateTime of a far year.
  static constexpr std::size_t kLongestNumber = 48;

  enum ByteClass : std::uint8_t { kPlainByte, kSpecialByte, kLeadByte, kEndByte };
  using ByteClasses = std::array<std::uint8_t, 256>;

  char* WriteString(char* out, std::string_view bytes);
  char* WriteWideString(char* out, std::string_view utf16le) const;
  // `highBytesPlain`: no byte of the upper half has a class of its own in `classes`.
  static char* Escape(char* out, std::string_view bytes, const ByteClasses& classes, bool highBytesPlain);
  char* EscapePlain(char* out, std::string_view bytes) const {
    return Escape(out, bytes, plainClasses_, !hasLeadBytes_);
  }
  static char* EscapeBare(char* out, std::string_view bytes, const ByteClasses& classes) {
    return Escape(out, bytes, classes, true);
  }

  const CodePage& page_;
  PacketForm form_;
  ByteClasses plainClasses_{};  // the nine special bytes, and the code page's lead bytes
  ByteClasses bareClasses_{};   // the nine special bytes only: for ASCII and UTF-8 text
  bool hasLeadBytes_ = false;   // plainClasses_ marks lead bytes
  std::u16string wideScratch_;  // UTF-8 form: a string value on its way to UTF-8
};

}  // namespace qvtl::packet
