// The value texts of a list file turned into Values: reference decoding and the conversion of
// every value class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/ListTable.h"

namespace qvtl::packet {

// Appends `raw` to `out` with its references decoded ("&amp;", "&#092;", "&#x41;", ...).
void DecodeReferences(std::string_view raw, std::string& out);

// How the texts of one field or property are converted.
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

// Converts value texts; keeps its scratch buffers from value to value. Bytes that are not a
// plain view of the text go into the table's arena. `text` is the packet text the values are
// views of, so that a failure can be placed in it.
class ValueConverter {
 public:
  ValueConverter(TextArena& arena, std::string_view text) : arena_(arena), text_(text) {}

  // `raw` must stay alive as long as the table (it is in the table's arena): a string without
  // references is not copied. `mayHoldReferences` false: the caller knows `raw` holds no "&".
  // Throws Error("Number is out of range.") for a fixed-point value too large for its field,
  // placed at the value's first byte.
  Value Convert(std::string_view raw, const ValueFormat& format, bool mayHoldReferences = true);

 private:
  Value ConvertString(std::string_view raw, int width, bool mayHoldReferences);
  Value ConvertWideString(std::string_view raw);
  Value ConvertFixed(std::string_view raw, const ValueFormat& format);
  Value ConvertBytes(std::string_view raw);
  Value ConvertArray(std::string_view raw, FieldType type);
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

}  // namespace qvtl::packet
