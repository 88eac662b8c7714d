// Turns the bytes of one list file into a ListTable, and binds the fields the program expects.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/QvError.h"
#include "core/table/ListTable.h"

namespace qvtl {

class CodePage;

// One field the program expects of a list: name, DataType ("String", "Boolean", ...) and size.
struct ExpectedField {
  std::string_view name;
  std::string_view dataType;
  int size = 0;
};

// The list file is empty: "Missing data provider or data packet". Like the binding messages
// it is a message about the list as a table, so whoever knows the component name shows it as
// TableMessage(componentName, what()); LoadListPacket does that.
class MissingDataPacketError : public Error {
 public:
  MissingDataPacketError();
};

// The whole file content in, a complete table out, or Error with the reader's message.
// `codePage` is the system's code page (Windows-1252 when null). The bytes are copied once.
ListTable ReadListPacket(std::string_view bytes, std::shared_ptr<const CodePage> codePage = nullptr);
// Same, taking ownership of the bytes so that values can point into them without copies.
ListTable ReadListPacket(ByteBuffer bytes, std::shared_ptr<const CodePage> codePage = nullptr);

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
