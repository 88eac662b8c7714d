// Binding the fields the program expects of a list to the fields a list file brought, by their
// DataTypes, and loading a list packet with its binding.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/TextArena.h"
#include "core/table/ListTable.h"

namespace qvtl {

class CodePage;

// One field the program expects of a list: name, DataType ("String", "Boolean", ...) and size.
struct ExpectedField {
  std::string_view name;
  std::string_view dataType;
  int size = 0;
};

// Checks the expected fields against the loaded ones; returns the bound column of each, in order.
// Messages carry "<componentName>: " in front. Sets table.componentName.
std::vector<std::size_t> BindListFields(ListTable& table, std::string_view componentName,
                                        std::span<const ExpectedField> expected);

// A list as the list store loads it: the table and the columns of its expected fields.
struct LoadedList {
  ListTable table;
  std::vector<std::size_t> columns;
};

// ReadListPacket, then BindListFields; an empty file fails with the component name in front
// ("cdsEmailList: Missing data provider or data packet"), like the binding messages.
LoadedList LoadListPacket(ByteBuffer bytes, std::string_view componentName,
                          std::span<const ExpectedField> expected,
                          std::shared_ptr<const CodePage> codePage = nullptr);

}  // namespace qvtl
