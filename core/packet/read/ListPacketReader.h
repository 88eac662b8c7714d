// Turns the bytes of one list file into a ListTable.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/QvError.h"
#include "core/table/ListTable.h"

namespace qvtl {

class CodePage;

// The list file is empty: "Missing data provider or data packet". Like the binding messages
// it is a message about the list as a table, so whoever knows the component name shows it as
// TableMessage(componentName, what()); the store's LoadListPacket does that.
class MissingDataPacketError : public Error {
 public:
  MissingDataPacketError();
};

// The whole file content in, a complete table out, or Error with the reader's message.
// `codePage` is the system's code page (Windows-1252 when null). The bytes are copied once.
ListTable ReadListPacket(std::string_view bytes, std::shared_ptr<const CodePage> codePage = nullptr);
// Same, taking ownership of the bytes so that values can point into them without copies.
ListTable ReadListPacket(ByteBuffer bytes, std::shared_ptr<const CodePage> codePage = nullptr);

}  // namespace qvtl
