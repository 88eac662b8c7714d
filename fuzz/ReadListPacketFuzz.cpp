// Any bytes into the list file reader: either a table or one of the reader's messages comes out,
// placed within the file if at all.
// When a table comes out, its written text loads again with the same rows and values, and the
// text settles: reading and writing it once more gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/QvError.h"
#include "core/packet/PacketMessages.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/table/TableMessages.h"

namespace {

bool IsReaderMessage(std::string_view message) {
  namespace m = qvtl::packet_messages;
  for (std::string_view known : {m::kMismatch, m::kNoMetaData, m::kInvalidFieldType, m::kInvalidParameter,
                                 m::kOutOfRange, m::kMissingDataPacket, m::kInsufficientMemory,
                                 m::kBinaryPacket, qvtl::table_messages::kKeyViolation}) {
    if (message == known) return true;
  }
  return false;
}

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

qvtl::ListTable Read(std::string_view text, const char* what) {
  try {
    return qvtl::ReadListPacket(text);
  } catch (const qvtl::Error& error) {
    Fail(what, error.what());
  }
}

std::string Write(const qvtl::ListTable& table) {
  return qvtl::WriteListPacket(table, qvtl::PacketForm::PlainXml);
}

// The rows as the writer gives them under neutral field names: equal for equal rows and values,
// whatever the fields are called.
std::string RowsAndValues(qvtl::ListTable& table) {
  for (std::size_t column = 0; column < table.fields.size(); ++column) {
    std::string& name = table.fields[column].name;
    name = std::to_string(column);
    name.insert(name.begin(), 'F');
  }
  std::string text = Write(table);
  return text.substr(text.find("<ROWDATA>"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qvtl::ListTable table;
  std::string first;
  try {
    table = qvtl::ReadListPacket(bytes);
    first = Write(table);
  } catch (const qvtl::Error& error) {
    std::string_view message = error.what();
    // Writing a loaded table can refuse a type that reading accepts (an "r10" field, say).
    if (!IsReaderMessage(message) && message != "Fieldtype not supported for XML." &&
        message != "Operation not applicable.") {
      Fail("unexpected message", message);
    }
    // A place is a byte of the file, or its end.
    if (error.Offset() && *error.Offset() > size) Fail("placed beyond the end of the file", message);
    return 0;
  }
  qvtl::ListTable again = Read(first, "the writer's own text does not load again");
  std::string second = Write(again);
  if (RowsAndValues(again) != RowsAndValues(table)) Fail("reading the written text changed the rows", first);
  if (second == first) return 0;
  // A known property loaded after an unknown one is written into the start tag behind the
  // unknown one's PARAM child, and so reads back first: the second text is the settled one.
  std::string third = Write(Read(second, "the second text does not load again"));
  if (third != second) Fail("read-then-write does not settle", second);
  return 0;
}
