// Memory running out while the rows of a list are read in pieces on several threads: the read
// fails with "Insufficient memory for this operation.", as the reading in order does, and the
// next read, with memory enough, gives the whole table. Allocations are made to fail above a size,
// through this executable's own operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/table/ListTable.h"
#include "tests/support/ListTexts.h"
#include "tests/support/SizeLimitedNew.h"

namespace qvtl {
namespace {

using testing::failFrom;

// The size of the blocks where decoded values go: the rows need them, the table itself does not.
constexpr std::size_t kArenaBlock = std::size_t{256} * 1024;

ByteBuffer BufferOf(const std::string& text) {
  ByteBuffer bytes{std::make_unique<char[]>(text.size()), text.size()};
  std::copy(text.begin(), text.end(), bytes.data.get());
  return bytes;
}

// The message of the failed read, or "loaded N rows".
std::string ReadWithBlocksFailing(const std::string& text, const RowSplit& split) {
  ByteBuffer bytes = BufferOf(text);
  failFrom = kArenaBlock;
  try {
    const ListTable table = ReadListPacket(std::move(bytes), nullptr, split);
    failFrom = std::numeric_limits<std::size_t>::max();
    return "loaded " + std::to_string(table.RowCount()) + " rows";
  } catch (const Error& error) {
    failFrom = std::numeric_limits<std::size_t>::max();
    return std::string(error.what()) + (error.Offset() ? " at " + std::to_string(*error.Offset()) : "");
  }
}

TEST(RowPiecesMemory, RunningOutInAPieceFailsAsInOrderAndTheNextReadLoads) {
  std::string rows;
  for (int i = 0; i < 2000; ++i)
    rows += "<ROW Email=\"a" + std::to_string(i) + "@x.example\" Name=\"A &amp; B\"/>";
  const std::string text = testing::EmailListText(rows);
  RowSplit inOrder;
  inOrder.threads = 1;
  RowSplit split;
  split.parallelFrom = 0;
  split.leastPiece = 512;
  split.threads = 4;

  EXPECT_EQ(ReadWithBlocksFailing(text, inOrder), "Insufficient memory for this operation.");
  EXPECT_EQ(ReadWithBlocksFailing(text, split), "Insufficient memory for this operation.");
  std::size_t pieces = 0;
  split.piecesRead = &pieces;
  const ListTable table = ReadListPacket(BufferOf(text), nullptr, split);
  EXPECT_GT(pieces, 1u);
  ASSERT_EQ(table.RowCount(), 2000u);
  EXPECT_EQ(table.At(1999, 0).Bytes(), "a1999@x.example");
  EXPECT_EQ(table.At(1999, 1).Bytes(), "A & B");
}

}  // namespace
}  // namespace qvtl
