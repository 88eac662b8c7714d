// Turns a ListTable into the complete text of one XML data packet, byte for byte.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qvtl {

class ListTable;

enum class PacketForm { PlainXml, Utf8Xml };

// The whole packet text; throws Error ("Fieldtype not supported for XML.", "Invalid field type.",
// "Operation not applicable.") without returning any partial text. Never changes the table.
std::string WriteListPacket(const ListTable& table, PacketForm form);

// The same text in pieces, for writing a large table through one small buffer instead of
// building its whole text in fresh memory. Whatever WriteListPacket would throw, creating the
// pieces throws, before any piece is given; the table must not change until WriteTo is done.
class ListPacketPieces {
 public:
  ListPacketPieces(const ListTable& table, PacketForm form);
  ~ListPacketPieces();
  ListPacketPieces(const ListPacketPieces&) = delete;
  ListPacketPieces& operator=(const ListPacketPieces&) = delete;

  // Gives `sink` the whole text, in order, in pieces of a few hundred kilobytes; once only.
  void WriteTo(const std::function<void(std::string_view)>& sink);

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace qvtl
