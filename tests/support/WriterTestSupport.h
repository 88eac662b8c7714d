// Small builders and cut-outs shared by the packet writer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/table/ListTable.h"

namespace qvtl::testing {

inline FieldDescriptor MakeField(std::string name, FieldType type, int width = 0) {
  FieldDescriptor field;
  field.name = std::move(name);
  field.type = type;
  field.width = width;
  return field;
}

// The text between the first `from` and the next `to` after it; "<missing>" when absent.
inline std::string Between(std::string_view text, std::string_view from, std::string_view to) {
  const std::size_t start = text.find(from);
  if (start == std::string_view::npos) return "<missing>";
  const std::size_t end = text.find(to, start + from.size());
  if (end == std::string_view::npos) return "<missing>";
  return std::string(text.substr(start + from.size(), end - start - from.size()));
}

inline std::string RowsOf(std::string_view packet) { return Between(packet, "<ROWDATA>", "</ROWDATA>"); }
inline std::string FieldsOf(std::string_view packet) { return Between(packet, "<FIELDS>", "</FIELDS>"); }
// Everything from the FIELDS end tag to the METADATA end tag: the PARAMS element.
inline std::string ParamsOf(std::string_view packet) { return Between(packet, "</FIELDS>", "</METADATA>"); }

// A 16-bit string as the bytes of a string.uni value.
inline std::string Utf16le(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The bytes of a fixed-point value: flags, places, then the digits of the precision.
inline std::string FixedBytes(bool negative, int places, std::string_view digits) {
  std::string bytes;
  bytes.push_back(negative ? FixedPoint::kSignBit : 0);
  bytes.push_back(static_cast<char>(places));
  bytes.append(digits);
  return bytes;
}

}  // namespace qvtl::testing
