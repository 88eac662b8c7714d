/*
 * Translates field types and subtypes to their packet texts and back, from one constant table
 * each, and tells by its name how a property is read and written. Writing a field type takes the
 * first entry whose class, array flag and width set fit; reading looks for the exact name without
 * regard to case, then tries looser spellings. What is not found gives an empty view, an empty
 * optional or a default, so the caller decides whether that is an error. No call depends on an
 * earlier one.
 */
#include "core/packet/PacketVocabulary.h"

#include <algorithm>
#include <array>

#include "core/base/AsciiText.h"

namespace qvtl::packet {
namespace {

// Widths as a set of bits (bit n for width n, widths up to 8); 0 takes every width.
constexpr std::uint16_t Widths(std::initializer_list<std::uint16_t> widths) {
  std::uint16_t set = 0;
  // Widths({1, 2, 4}) gives 2 + 4 + 16 = 22; width 8 sets bit 8 (256), which a single byte could
  // not hold.
  for (std::uint16_t width : widths) set = static_cast<std::uint16_t>(set | (1u << width));
  return set;
}

struct FieldTypeName {
  std::string_view name;
  FieldType type;            // what the reader makes of the name
  std::uint16_t widths = 0;  // the widths of the class the writer gives this name
};

// Where several widths share a name, the reader gets the one type of the entry: the width of a
// boolean or an integer array is not recovered from its text.
constexpr std::array<FieldTypeName, 20> kFieldTypeNames{{
    {"boolean", field_types::kBoolean, Widths({1, 2, 4})},
    {"bin.hex", field_types::kBinHex},
    {"date", field_types::kDate},
    {"dateTime", field_types::kDateTime},
    {"SQLdateTime", field_types::kSqlDateTime},
    {"fixedFMT", field_types::kFixedFmt},
    {"fixed", field_types::kFixed},
    {"i1", field_types::kI1, Widths({1})},
    {"i2", field_types::kI2, Widths({2})},
    {"i4", field_types::kI4, Widths({4})},
    {"i8", field_types::kI8, Widths({8})},
    {"ui1", field_types::kUi1, Widths({1})},
    {"ui2", field_types::kUi2, Widths({2})},
    {"ui4", field_types::kUi4, Widths({4})},
    {"r8", field_types::kR8, Widths({8})},
    {"string", field_types::kString},
    {"string.uni", field_types::kWideString},
    {"time", field_types::kTime},
    {"IntArray", field_types::kIntArray, Widths({1, 2, 4, 8})},
    {"UIntArray", field_types::kUIntArray, Widths({1, 2, 4, 8})},
}};

bool IsNamedBy(FieldType type, const FieldTypeName& entry) {
  if (type.Class() != entry.type.Class() || type.Array() != entry.type.Array()) return false;
  // The test against 8 comes before the shift, which would be undefined for a width of 32 or more.
  // A Boolean of width 2 tests 22 & 4 and fits; one of width 8 tests 22 & 256 and does not.
  return entry.widths == 0 || (type.Width() <= 8 && (entry.widths & (1u << type.Width())) != 0);
}

struct SubtypeEntry {
  std::uint8_t code;
  std::string_view name;
};

constexpr std::array<SubtypeEntry, 18> kSubtypes{{
    {kSubtypeText, "Text"},
    {kSubtypeBinary, "Binary"},
    {kSubtypeFormatted, "Formatted"},
    {kSubtypeOle, "Ole"},
    {kSubtypeGraphics, "Graphics"},
    {kSubtypeDBaseOle, "dBASEOle"},
    {kSubtypeTypedBinary, "TypedBinary"},
    {kSubtypeMoney, "Money"},
    {kSubtypeAutoinc, "Autoinc"},
    {kSubtypeAccessOle, "AccessOle"},
    {kSubtypeHMemo, "HMemo"},
    {kSubtypeHBinary, "HBinary"},
    {kSubtypeADTNestedTable, "ADTNestedTable"},
    {kSubtypeFixedChar, "FixedChar"},
    {kSubtypeReference, "Reference"},
    {kSubtypeBFile, "BFile"},
    {kSubtypeADTDate, "ADTDate"},
    {kSubtypeGuid, "Guid"},
}};

struct KnownProperty {
  std::string_view name;
  FieldType type;         // read as this when the file gives no type
  bool attribute = true;  // written as an attribute of its element, not as a PARAM child
};

// MD_FIELDLINKS is listed so that it reads as an integer array when the file gives no type; its
// false keeps it a PARAM child.
constexpr std::array<KnownProperty, 22> kKnownProperties{{
    {"UNIQUE_KEY", field_types::kUIntArray},
    {"DEFAULT_ORDER", field_types::kUIntArray},
    {"CHANGE_LOG", field_types::kUIntArray},
    {"MD_SEMANTICS", field_types::kUIntArray},
    {"PRIMARY_KEY", field_types::kUIntArray},
    {"MD_FIELDLINKS", field_types::kIntArray, false},
    {"DATASET_DELTA", field_types::kBoolean},
    {"READONLY", field_types::kBoolean},
    {"CALCULATED", field_types::kBoolean},
    {"DELTA", field_types::kBoolean},
    {"DECIMALS", field_types::kI2},
    {"WIDTH", field_types::kI2},
    {"LCID", field_types::kI2},
    {"UPDATEMODE", field_types::kI2},
    {"AUTOINCVALUE", field_types::kI4},
    {"SERVER_COL", field_types::kString},
    {"SUBTYPE", field_types::kString},
    {"TABLENAME", field_types::kString},
    {"TYPENAME", field_types::kString},
    {"MINVALUE", field_types::kString},
    {"MAXVALUE", field_types::kString},
    {"DEFVALUE", field_types::kString},
}};

// The pointer refers into the constant table and needs no owner; null means the name is not
// listed.
const KnownProperty* FindKnownProperty(std::string_view name) {
  auto found =
      std::find_if(kKnownProperties.begin(), kKnownProperties.end(),
                   [&](const KnownProperty& known) { return ascii::EqualIgnoringCase(known.name, name); });
  return found == kKnownProperties.end() ? nullptr : &*found;
}

// The texts the reader takes beside the exact names: any text from "f" on is fixed, "int" and
// "i" are i4, "i" or "u?" with a width digit the integer of that width, "r10", "uint" and "ui".
std::optional<FieldType> LooseFieldTypeFromText(std::string_view text) {
  using namespace field_types;
  auto is = [text](std::string_view name) { return ascii::EqualIgnoringCase(text, name); };
  // Zero means "no width", so the branches below can test and take the digit in one step: '4'
  // gives 4, '3' gives 0.
  auto widthDigit = [](char c) -> std::uint16_t {
    return c == '1' || c == '2' || c == '4' || c == '8' ? static_cast<std::uint16_t>(c - '0') : 0;
  };
  // An empty text counts as starting with NUL, which fits no branch, so it ends at nullopt without
  // reading text[0].
  const char first = text.empty() ? '\0' : ascii::Lower(text[0]);
  // The exact names were tried before this function is called, so "fixedFMT" never gets here,
  // while "float" becomes fixed.
  if (first == 'f') return kFixed;
  if (is("int")) return kI4;
  if (first == 'i') {
    if (text.size() == 1) return kI4;
    // Nothing after the second character counts: "i8x" is Int of width 8, while "i3" falls through
    // to nullopt.
    if (std::uint16_t width = widthDigit(text[1])) return FieldType::Make(FieldClass::Int, width);
  }
  if (is("r10")) return FieldType::Make(FieldClass::Float, 10);
  if (is("uint")) return kUi4;
  if (first == 'u') {
    if (is("ui")) return kUi4;
    if (text.size() >= 3) {
      // The second character is not looked at. "ui8" gives UInt of width 8, for which
      // FieldTypeText has no text.
      if (std::uint16_t width = widthDigit(text[2])) return FieldType::Make(FieldClass::UInt, width);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view FieldTypeText(FieldType type) {
  auto found = std::find_if(kFieldTypeNames.begin(), kFieldTypeNames.end(),
                            [&](const FieldTypeName& entry) { return IsNamedBy(type, entry); });
  return found == kFieldTypeNames.end() ? std::string_view{} : found->name;
}

std::optional<FieldType> FieldTypeFromText(std::string_view text) {
  auto found = std::find_if(kFieldTypeNames.begin(), kFieldTypeNames.end(), [&](const FieldTypeName& entry) {
    return ascii::EqualIgnoringCase(entry.name, text);
  });
  return found == kFieldTypeNames.end() ? LooseFieldTypeFromText(text) : found->type;
}

std::string_view SubtypeName(std::uint8_t code) {
  auto found = std::find_if(kSubtypes.begin(), kSubtypes.end(),
                            [&](const SubtypeEntry& entry) { return entry.code == code; });
  return found == kSubtypes.end() ? std::string_view{} : found->name;
}

std::uint8_t SubtypeFromName(std::string_view name) {
  auto found = std::find_if(kSubtypes.begin(), kSubtypes.end(), [&](const SubtypeEntry& entry) {
    return ascii::EqualIgnoringCase(entry.name, name);
  });
  return found == kSubtypes.end() ? std::uint8_t{kSubtypeUnnamed} : found->code;
}

bool IsKnownPropertyName(std::string_view name) {
  const KnownProperty* known = FindKnownProperty(name);
  return known != nullptr && known->attribute;
}

FieldType PropertyTypeForName(std::string_view name) {
  const KnownProperty* known = FindKnownProperty(name);
  return known == nullptr ? field_types::kString : known->type;
}

// FIELDPROPS is not in the property table, so the two functions above treat it like an unknown
// name; a writer has to ask here as well.
bool IsDroppedPropertyName(std::string_view name) { return ascii::EqualIgnoringCase(name, "FIELDPROPS"); }

}  // namespace qvtl::packet
