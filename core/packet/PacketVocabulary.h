// The names of the packet format that reader and writer share, each table read in both
// directions: field-type texts, subtype names, the known property names with the types they
// are read as, the attributes of a field's flags, and the flag bits of a key's field numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/table/ListTable.h"

namespace qvtl::packet {

// A key's field numbers (DEFAULT_ORDER, UNIQUE_KEY, ...) count from 1 in the low bits and carry
// these flags above them.
inline constexpr std::uint32_t kKeyFieldNumberBits = 0x3FFFu;
inline constexpr std::uint32_t kKeyCaseInsensitiveFlag = 0x4000u;
inline constexpr std::uint32_t kKeyDescendingFlag = 0x8000u;

// The attributes of a FIELD that carry its flag bits ("true" sets the bit), in written order.
struct FieldFlagAttribute {
  std::string_view name;
  std::uint8_t bit;
};
inline constexpr std::array<FieldFlagAttribute, 4> kFieldFlagAttributes{{
    {"readonly", kFieldReadOnly},
    {"required", kFieldRequired},
    {"hidden", kFieldHidden},
    {"linkfield", kFieldLink},
}};

// The `fieldtype` text of a type, or empty when the type has none (widths without a name,
// arrays of a class other than the integers, nested tables and records).
std::string_view FieldTypeText(FieldType type);

// The FieldType a `fieldtype` (or PARAM `Type`) text names; nothing for texts the reader
// does not know, and for nested tables and records, which it does not read.
std::optional<FieldType> FieldTypeFromText(std::string_view text);

// The `SUBTYPE` text of a subtype code, or empty when the code has no name.
std::string_view SubtypeName(std::uint8_t code);

// The subtype code of a SUBTYPE name, kSubtypeUnnamed for names outside the table.
std::uint8_t SubtypeFromName(std::string_view name);

// Whether a property of this name (compared without regard to ASCII case) is written as an
// attribute of its element rather than as a PARAM child.
bool IsKnownPropertyName(std::string_view name);

// The FieldType a property of this name is read as when the file gives no type.
FieldType PropertyTypeForName(std::string_view name);

// Whether a property of this name is never written ("FIELDPROPS" in any letter case).
bool IsDroppedPropertyName(std::string_view name);

}  // namespace qvtl::packet
