// Splits a backup file into lines the way the import reads it: LF or CR LF ends a line, every
// other CR vanishes, Ctrl-Z ends the text, and reading past the end gives empty lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvtl {

namespace platform {
class SequentialFile;
}

class LineReader {
 public:
  // The lines do not depend on the buffer size. A small buffer costs one system call per
  // load: 128 bytes at a time caps the reading near 110 MB/s, 64 KiB lets it pass 1 GB/s.
  static constexpr std::size_t kDefaultBufferSize = std::size_t{64} * 1024;

  // The longest line kept. A file without line breaks (/dev/zero, or a damaged file) would
  // otherwise take all the memory there is; a longer line fails as memory running out would.
  static constexpr std::size_t kLongestLine = std::size_t{256} << 20;

  // Reads `file` (which must outlive the reader) through a buffer of `bufferSize` bytes.
  explicit LineReader(platform::SequentialFile& file, std::size_t bufferSize = kDefaultBufferSize,
                      std::size_t longestLine = kLongestLine);

  // True when no byte is left or the next unread byte is a Ctrl-Z.
  bool AtEnd();
  // The next line without its line break; empty at the end. The view stays valid until the
  // next ReadLine or AtEnd. A line longer than the longest kept throws Error("Insufficient
  // memory for this operation.").
  std::string_view ReadLine();
  // The file's first `count` bytes (fewer when the file or the buffer is shorter), for a look at
  // the form of the text before the first line is read; they are still read as lines after.
  // Only before the first ReadLine or AtEnd.
  std::string_view Opening(std::size_t count);
  // The bytes taken from the file so far (whole buffer loads, ahead of the lines read).
  std::uint64_t BytesRead() const { return bytesRead_; }

 private:
  bool Refill();
  std::string_view AssembleLine();
  void SkipRestOfLine();

  platform::SequentialFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferSize_;
  std::size_t longestLine_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool exhausted_ = false;
  std::uint64_t bytesRead_ = 0;
  std::string line_;  // reused: grows to the longest line, then stays
};

}  // namespace qvtl
