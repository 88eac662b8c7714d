// Small packets for the reader's tests (tests/support/ListTexts.h), and values shown as text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/packet/read/ListPacketReader.h"
#include "core/table/ListTable.h"
#include "tests/support/ListTexts.h"

namespace qvtl::testing {

// A value as readable text: "null", the bytes of a text, the number, and so on.
inline std::string Show(const Value& value, FieldType type) {
  if (value.IsNull()) return "null";
  switch (type.Class()) {
    case FieldClass::String:
    case FieldClass::Bytes:
      return std::string(value.Bytes());
    case FieldClass::WideString: {
      std::string text;
      std::string_view bytes = value.Bytes();
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned code =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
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
