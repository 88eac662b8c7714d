// Small packets for the reader's tests, built from their pieces, and values shown as text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/ListPacketReader.h"
#include "core/ListTable.h"

namespace qvtl::testing {

inline constexpr std::string_view kPlainHeader = "<?xml version=\"1.0\" standalone=\"yes\"?>  ";

// A whole packet in the writer's layout: the FIELD elements, the PARAMS element, the rows.
inline std::string Packet(std::string_view fields, std::string_view rows = "", std::string_view params = "<PARAMS/>") {
  std::string text(kPlainHeader);
  text.append("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>").append(fields).append("</FIELDS>");
  text.append(params).append("</METADATA><ROWDATA>").append(rows).append("</ROWDATA></DATAPACKET>");
  return text;
}

// The fields of the Email List as the mail application declares them.
inline constexpr std::string_view kEmailFields =
    "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>"
    "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"256\"/>"
    "<FIELD attrname=\"Friend\" fieldtype=\"boolean\"/>";

// A value as readable text: "null", the bytes of a text, the number, and so on.
inline std::string Show(const Value& value, FieldType type) {
  if (value.IsNull()) return "null";
  switch (type.Class()) {
    case FieldClass::String:
    case FieldClass::Bytes: return std::string(value.Bytes());
    case FieldClass::WideString: {
      std::string text;
      std::string_view bytes = value.Bytes();
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned code = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (code < 128) {
          text.push_back(static_cast<char>(code));
        } else {
          text.append("U+").append(std::to_string(code));
        }
      }
      return text;
    }
    case FieldClass::Float: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.17g", value.Real());
      return buffer;
    }
    case FieldClass::Fixed:
    case FieldClass::FixedFmt: {
      // flags, places, digits: "-2:000123450"
      std::string_view bytes = value.Bytes();
      std::string text = (bytes[0] & FixedPoint::kSignBit) != 0 ? "-" : "+";
      text.append(std::to_string(static_cast<int>(bytes[1]))).append(":").append(bytes.substr(2));
      return text;
    }
    case FieldClass::DateTime:
    case FieldClass::SqlDateTime: {
      std::string text = std::to_string(value.Integer());
      return text.append("/").append(std::to_string(value.Millis()));
    }
    default:
      if (type.Array()) {
        std::string text;
        for (std::int64_t element : value.Elements()) {
          if (!text.empty()) text.push_back(' ');
          text.append(std::to_string(element));
        }
        return "[" + text + "]";
      }
      return std::to_string(value.Integer());
  }
}

inline std::string Show(const ListTable& table, std::size_t row, std::size_t column) {
  return Show(table.At(row, column), table.fields[column].type);
}

}  // namespace qvtl::testing
