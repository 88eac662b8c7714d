// Turns the bytes of one list file into a ListTable.
#pragma once

#include <cstddef>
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

// How the rows of a large list are split to be read on several threads. The table and every
// failure are the same whichever way they are split; tests force small pieces to show it.
struct RowSplit {
  // Rows texts shorter than this are read on the calling thread alone.
  std::size_t parallelFrom = std::size_t{4} << 20;
  // The least length of a piece: a piece costs a thread's start and a scan at its ends.
  std::size_t leastPiece = std::size_t{1} << 20;
  // Threads to read on; 0: as many as the process has usable cores.
  unsigned threads = 0;
  // Where not null, told how many pieces the rows were read in: 0 when they were read in order.
  std::size_t* piecesRead = nullptr;
};

// The whole file content in, a complete table out, or Error with the reader's message.
// `codePage` is the system's code page (Windows-1252 when null). The bytes are copied once.
ListTable ReadListPacket(std::string_view bytes, std::shared_ptr<const CodePage> codePage = nullptr);
// Same, taking ownership of the bytes so that values can point into them without copies.
ListTable ReadListPacket(ByteBuffer bytes, std::shared_ptr<const CodePage> codePage = nullptr);
// Same, with the rows split as `split` says.
ListTable ReadListPacket(ByteBuffer bytes, std::shared_ptr<const CodePage> codePage, const RowSplit& split);

}  // namespace qvtl
