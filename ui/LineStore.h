// The lines of a pane as the import hands them over: code-page bytes in large blocks that never
// move, and one end offset per line, so that millions of lines cost little more than their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/TextArena.h"

namespace qvtl {

class LineStore {
 public:
  // Copies the line in; a line never spans two blocks, so Line gives it back in one piece.
  void Append(std::string_view line);

  std::size_t Count() const { return count_; }
  // The bytes of line `index` (< Count()); valid for the store's life.
  std::string_view Line(std::size_t index) const;
  // The index of the longest line in bytes (the first of equals); 0 when there is none.
  std::size_t LongestLine() const { return longest_; }

  // The bytes of all lines together.
  std::uint64_t TextBytes() const { return textBytes_; }
  // The memory the store has taken for them, line ends included.
  std::uint64_t MemoryBytes() const;

 private:
  struct Block {
    ByteBuffer::Bytes bytes;
    std::uint64_t start = 0;  // offset of the block's first byte among all lines' bytes
    std::size_t size = 0;
    std::size_t used = 0;
  };

  // Blocks grow with the text, a quarter of what the store holds, from the first size to the
  // largest: a store of millions of lines takes its bytes in large blocks on large pages, with
  // few page faults, while a short import stays small; the unused end of the last block is at
  // most a quarter of the text.
  static constexpr std::size_t kFirstBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kLargestBlockSize = std::size_t{16} << 20;
  // Longer lines get a block of exactly their size, so that a block wastes at most this much.
  static constexpr std::size_t kOwnBlockFrom = kFirstBlockSize / 16;
  static constexpr std::size_t kEndsPerPage = std::size_t{1} << 16;

  std::uint64_t End(std::size_t index) const { return endPages_[index / kEndsPerPage][index % kEndsPerPage]; }
  char* Room(std::size_t size);
  std::size_t NextBlockSize() const;

  std::vector<Block> blocks_;
  // The end offset of every line, in pages that never move.
  std::vector<std::unique_ptr<std::uint64_t[]>> endPages_;
  std::size_t count_ = 0;
  std::size_t longest_ = 0;
  std::size_t longestBytes_ = 0;
  std::uint64_t textBytes_ = 0;
};

}  // namespace qvtl
