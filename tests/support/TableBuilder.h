// Builds small ListTables for tests: fields by name and type, rows of texts, integers and nulls.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/table/ListTable.h"

namespace qvtl::testing {

// One value of a row: a text, an integer (also booleans and dates) or null.
struct Cell {
  enum class Kind { Null, Text, Integer } kind = Kind::Null;
  std::string text;
  std::int64_t integer = 0;

  Cell(std::nullptr_t) {}                                                // NOLINT: nullptr is the null value
  Cell(const char* value) : kind(Kind::Text), text(value) {}             // NOLINT
  Cell(std::string value) : kind(Kind::Text), text(std::move(value)) {}  // NOLINT
  Cell(int value) : kind(Kind::Integer), integer(value) {}               // NOLINT
  Cell(std::int64_t value) : kind(Kind::Integer), integer(value) {}      // NOLINT
};

struct FieldSpec {
  std::string name;
  FieldType type;
  int width = 0;  // texts: 256 when 0
  std::uint8_t flags = 0;
};

inline ListTable MakeTable(std::initializer_list<FieldSpec> fields) {
  ListTable table;
  for (const FieldSpec& spec : fields) {
    FieldDescriptor field;
    field.name = spec.name;
    field.type = spec.type;
    field.width = spec.type.Class() == FieldClass::String && spec.width == 0 ? 256 : spec.width;
    field.flags = spec.flags;
    table.fields.push_back(std::move(field));
  }
  return table;
}

inline ListTable EmailTable() {
  using namespace field_types;
  return MakeTable({{"Email", kString, 256}, {"Name", kString, 256}, {"Friend", kBoolean}});
}

inline ListTable DomainTable() {
  using namespace field_types;
  return MakeTable({{"Domain", kString, 100}, {"State", kI2}});
}

inline std::size_t AddRow(ListTable& table, std::initializer_list<Cell> cells, std::uint8_t state = 0) {
  std::size_t row = table.AppendRow(state);
  std::size_t column = 0;
  for (const Cell& cell : cells) {
    Value& value = table.At(row, column++);
    switch (cell.kind) {
      case Cell::Kind::Null:
        value = Value::Null();
        break;
      case Cell::Kind::Text:
        value = table.TextValue(cell.text);
        break;
      case Cell::Kind::Integer:
        value = Value::OfInteger(cell.integer);
        break;
    }
  }
  return row;
}

inline std::string TextAt(const ListTable& table, std::size_t row, std::size_t column) {
  return std::string(table.At(row, column).Bytes());
}

}  // namespace qvtl::testing
