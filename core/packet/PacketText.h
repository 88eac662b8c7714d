// The names the packet writer gives types and subtypes, and the property names it writes as
// attributes of their element.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/table/ListTable.h"

namespace qvtl {

// The `fieldtype` text of a type, or empty when the type has none (widths without a name,
// arrays of a class other than the integers, nested tables and records).
std::string_view FieldTypeText(FieldType type);

// Whether a property of this name (compared without regard to ASCII case) is written as an
// attribute of its element rather than as a PARAM child.
bool IsKnownPropertyName(std::string_view name);

// The `SUBTYPE` text of a subtype code, or empty when the code has no name.
std::string_view SubtypeName(std::uint8_t code);

// Whether a property of this name is never written ("FIELDPROPS" in any letter case).
bool IsDroppedPropertyName(std::string_view name);

}  // namespace qvtl
