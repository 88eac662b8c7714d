/*
 * Copies each line's bytes to the end of the last block and records the running byte total as that
 * line's end, so a line starts where the one before it ends. Reading takes those two offsets and
 * finds the block by binary search. The search relies on blocks being added in ascending order of
 * their start.
 */
#include "ui/LineStore.h"

#include <algorithm>
#include <cstring>

#include "core/platform/Memory.h"

namespace qvtl {

namespace {

ByteBuffer::Bytes AllocateBlock(std::size_t size) {
  if (!platform::TakesLargePages(size)) return std::make_unique_for_overwrite<char[]>(size);
  return {static_cast<char*>(platform::AllocateOnLargePages(size)), BytesFree(platform::kLargePageSize)};
}

}  // namespace

// Up to 4 MiB of text gives 1 MiB blocks, 20 MiB gives 5 MiB, and 64 MiB or more gives 16 MiB.
std::size_t LineStore::NextBlockSize() const {
  const auto quarter = static_cast<std::size_t>(std::min<std::uint64_t>(textBytes_ / 4, kLargestBlockSize));
  return std::max(kFirstBlockSize, quarter);
}

// Only finds the space: Append advances `used` once the bytes are copied.
char* LineStore::Room(std::size_t size) {
  if (!blocks_.empty()) {
    Block& last = blocks_.back();
    if (last.size - last.used >= size) return last.bytes.get() + last.used;
  }
  // The rest of the last block stays unused: it is smaller than the line that did not fit.
  const std::size_t blockSize = size >= kOwnBlockFrom ? size : NextBlockSize();
  blocks_.push_back({AllocateBlock(blockSize), textBytes_, blockSize, 0});
  return blocks_.back().bytes.get();
}

void LineStore::Append(std::string_view line) {
  if (!line.empty()) {
    std::memcpy(Room(line.size()), line.data(), line.size());
    blocks_.back().used += line.size();
    textBytes_ += line.size();
  }
  if (count_ % kEndsPerPage == 0)
    endPages_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kEndsPerPage));
  endPages_.back()[count_ % kEndsPerPage] = textBytes_;
  if (line.size() > longestBytes_) {
    longest_ = count_;
    longestBytes_ = line.size();
  }
  ++count_;
}

std::string_view LineStore::Line(std::size_t index) const {
  const std::uint64_t start = index == 0 ? 0 : End(index - 1);
  const std::uint64_t end = End(index);
  // Empty lines must leave here: a store that holds nothing else has no blocks to search.
  if (start == end) return {};
  // The block holding the line is the last one that starts at or before it.
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), start,
                       [](std::uint64_t offset, const Block& block) { return offset < block.start; });
  // The first block starts at 0, so `after` is never the beginning.
  const Block& block = *(after - 1);
  return {block.bytes.get() + (start - block.start), static_cast<std::size_t>(end - start)};
}

std::uint64_t LineStore::MemoryBytes() const {
  std::uint64_t bytes = endPages_.size() * kEndsPerPage * sizeof(std::uint64_t);
  for (const Block& block : blocks_) bytes += block.size;
  return bytes + blocks_.capacity() * sizeof(Block) + endPages_.capacity() * sizeof(endPages_[0]);
}

}  // namespace qvtl
