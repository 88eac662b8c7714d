// Names and texts of the XML data packet that its writer and its reader share: the fieldtype
// texts, the property names written as attributes, and the subtype names.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ListTable.h"

namespace qvtl {

// The `fieldtype` text of a type, or empty when the type has none (widths without a name,
// arrays of a class other than the integers, nested tables and records).
std::string_view FieldTypeText(FieldType type);

// A property that a packet carries as an attribute of its element, and the type that reading
// gives such an attribute.
struct KnownProperty {
  std::string_view name;
  FieldType readBack;
};

// The known property of that name compared without regard to ASCII case, or null.
const KnownProperty* FindKnownProperty(std::string_view name);

// The `SUBTYPE` text of a subtype code, or empty when the code has no name.
std::string_view SubtypeName(std::uint8_t code);
// The code of a `SUBTYPE` text compared without regard to ASCII case; kSubtypeUnnamed when unknown.
std::uint8_t SubtypeCode(std::string_view name);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace qvtl
