// Turns a ListTable into the complete text of one XML data packet, byte for byte.
#pragma once

#include <cstddef>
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

// How the rows' text is cut into pieces and on how many threads they are formatted.
struct PieceLayout {
  unsigned threads = 0;          // 0: the usable cores
  std::size_t rowsPerPiece = 0;  // 0: as many as fill a few hundred kilobytes
};

// The same text in pieces, for writing a large table through a few small buffers instead of
// building its whole text in fresh memory. The pieces are formatted side by side on several
// threads and given in order, each as soon as the ones before it are, while later ones are
// still being formatted; at most one piece per thread is held. Whatever WriteListPacket would
// throw, creating the pieces throws, before any piece is given; the table must not change until
// WriteTo is done.
class ListPacketPieces {
 public:
  ListPacketPieces(const ListTable& table, PacketForm form, PieceLayout layout = {});
  ~ListPacketPieces();
  ListPacketPieces(const ListPacketPieces&) = delete;
  ListPacketPieces& operator=(const ListPacketPieces&) = delete;

  // Gives `sink` the whole text, in order, in pieces of a few hundred kilobytes; once only. The
  // sink is called by one thread at a time, not always the caller's; when it throws, no later
  // piece is given and its error goes on.
  void WriteTo(const std::function<void(std::string_view)>& sink);

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;
  PieceLayout layout_;
};

}  // namespace qvtl
