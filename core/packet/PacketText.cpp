/*
 * Chooses the packet's texts for a table's types and subtypes, and sorts property names by how
 * they are written. The field-type text comes from switches over class and width, the other
 * answers from linear searches of constant tables or a single comparison. A type or code without a
 * name gives an empty view, so callers have to test for it. The views returned point at string
 * literals and stay valid for the whole run.
 */
#include "core/packet/PacketText.h"

#include <algorithm>
#include <array>

#include "core/base/AsciiText.h"

namespace qvtl {
namespace {

// The size is written out by hand: with one name removed and 21 left standing, the last element
// would be an empty view, which equals an empty property name.
constexpr std::array<std::string_view, 21> kKnownPropertyNames = {
    "UNIQUE_KEY",   "DEFAULT_ORDER", "CHANGE_LOG", "SERVER_COL",   "DATASET_DELTA", "READONLY", "SUBTYPE",
    "DECIMALS",     "WIDTH",         "LCID",       "AUTOINCVALUE", "TABLENAME",     "TYPENAME", "UPDATEMODE",
    "MD_SEMANTICS", "CALCULATED",    "DELTA",      "PRIMARY_KEY",  "MINVALUE",      "MAXVALUE", "DEFVALUE",
};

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

std::string_view IntegerText(FieldType type) {
  switch (type.Width()) {
    case 1:
      return "i1";
    case 2:
      return "i2";
    case 4:
      return "i4";
    case 8:
      return "i8";
    default:
      return {};
  }
}

// Unsigned names stop at width 4: width 8, which is "i8" when signed, has no text here.
std::string_view UnsignedText(FieldType type) {
  switch (type.Width()) {
    case 1:
      return "ui1";
    case 2:
      return "ui2";
    case 4:
      return "ui4";
    default:
      return {};
  }
}

// The text tells the class of the elements but not their width: Int arrays of width 1, 2, 4 and 8
// all give "IntArray".
std::string_view ArrayText(FieldType type) {
  switch (type.Width()) {
    case 1:
    case 2:
    case 4:
    case 8:
      break;
    default:
      return {};
  }
  if (type.Class() == FieldClass::Int) return "IntArray";
  if (type.Class() == FieldClass::UInt) return "UIntArray";
  return {};
}

}  // namespace

std::string_view FieldTypeText(FieldType type) {
  // Arrays go first because their class is that of their elements: an Int array of width 4 would
  // otherwise come out as "i4".
  if (type.Array()) return ArrayText(type);
  switch (type.Class()) {
    case FieldClass::Int:
      return IntegerText(type);
    case FieldClass::UInt:
      return UnsignedText(type);
    case FieldClass::Boolean:
      return (type.Width() == 1 || type.Width() == 2 || type.Width() == 4) ? "boolean" : "";
    case FieldClass::Float:
      return type.Width() == 8 ? "r8" : "";
    case FieldClass::Fixed:
      return "fixed";
    case FieldClass::Date:
      return "date";
    case FieldClass::Time:
      return "time";
    case FieldClass::DateTime:
      return "dateTime";
    case FieldClass::String:
      return "string";
    case FieldClass::WideString:
      return "string.uni";
    case FieldClass::Bytes:
      return "bin.hex";
    case FieldClass::SqlDateTime:
      return "SQLdateTime";
    case FieldClass::FixedFmt:
      return "fixedFMT";
    default:
      return {};  // nested tables and records have no value text here
  }
}

bool IsKnownPropertyName(std::string_view name) {
  return std::any_of(kKnownPropertyNames.begin(), kKnownPropertyNames.end(),
                     [&](std::string_view known) { return ascii::EqualIgnoringCase(known, name); });
}

bool IsDroppedPropertyName(std::string_view name) { return ascii::EqualIgnoringCase(name, "FIELDPROPS"); }

std::string_view SubtypeName(std::uint8_t code) {
  auto found = std::find_if(kSubtypes.begin(), kSubtypes.end(),
                            [&](const SubtypeEntry& entry) { return entry.code == code; });
  return found == kSubtypes.end() ? std::string_view{} : found->name;
}

}  // namespace qvtl
