// Any bytes into the list file reader: either a table or one of the reader's messages comes out,
// and the writer's text of a table is a fixed point of read-then-write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/ListPacketReader.h"
#include "core/ListPacketWriter.h"
#include "core/QvError.h"

namespace {

bool IsReaderMessage(std::string_view message) {
  static const std::set<std::string_view> known = {
      "Mismatch in datapacket.",  "Datapacket contains no meta data.",
      "Invalid field type.",      "Invalid parameter.",
      "Number is out of range.",  "Key violation.",
      "Missing data provider or data packet",
      "Insufficient memory for this operation.",
  };
  return known.contains(message) || message.find("binary packet form") != std::string_view::npos;
}

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string first;
  try {
    qvtl::ListTable table = qvtl::ReadListPacket(bytes);
    first = qvtl::WriteListPacket(table, qvtl::PacketForm::PlainXml);
  } catch (const qvtl::Error& error) {
    std::string_view message = error.what();
    // Writing a loaded table can refuse a type that reading accepts (an "r10" field, say).
    if (!IsReaderMessage(message) && message != "Fieldtype not supported for XML." &&
        message != "Operation not applicable.") {
      Fail("unexpected message", message);
    }
    return 0;
  }
  std::string second;
  try {
    second = qvtl::WriteListPacket(qvtl::ReadListPacket(first), qvtl::PacketForm::PlainXml);
  } catch (const qvtl::Error& error) {
    Fail("the writer's own text does not load again", error.what());
  }
  if (second != first) Fail("read-then-write changed the writer's text", first);
  return 0;
}
