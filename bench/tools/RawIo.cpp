// qvtl-rawio: what the hardware allows for the same bytes, as yardsticks for the import and the
// writer: a scan of a file for line ends with memchr, one write() of N bytes to a file, and the
// floor of the whole job (its inputs read once, its outputs written and flushed to disk).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tools/Measure.h"
#include "bench/tools/ToolArguments.h"

namespace {

using qvtl::bench::Result;

// Reads the file in chunks and counts its line feeds.
Result ScanLineEnds(const std::string& path) {
  constexpr std::size_t kChunk = 128 * 1024;
  auto buffer = std::make_unique<char[]>(kChunk);
  qvtl::bench::Stopwatch clock;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::uint64_t lines = 0, bytes = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n < 0) throw std::runtime_error("read failed");
    if (n == 0) break;
    bytes += static_cast<std::uint64_t>(n);
    const char* p = buffer.get();
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
           nullptr) {
      ++lines;
      ++p;
    }
  }
  ::close(fd);
  return {.task = "import", .tool = "memchr", .bytes = bytes, .seconds = clock.Seconds(), .rows = lines};
}

// Creates (or empties) the file and writes `size` bytes with one write call.
Result WriteOnce(const std::string& path, std::size_t size) {
  auto bytes = std::make_unique<char[]>(size);
  std::memset(bytes.get(), 'x', size);  // touched before the clock starts
  qvtl::bench::Stopwatch clock;
  qvtl::bench::WriteFileOnce(path, std::string_view(bytes.get(), size));
  return {.task = "write", .tool = "write", .bytes = size, .seconds = clock.Seconds(), .rows = 1};
}

// An open file descriptor, closed at the end of the scope.
class Descriptor {
 public:
  Descriptor(const std::string& path, int flags) : path_(path), fd_(::open(path.c_str(), flags, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  void Sync() const {
    if (::fsync(fd_) != 0) throw std::runtime_error("cannot flush " + path_);
  }

 private:
  std::string path_;
  int fd_;
};

// The floor's one buffer: every read lands in it and every write comes from it, so that no page
// is touched for the first time during the measurement but these few.
constexpr std::size_t kFloorBuffer = 1024 * 1024;

std::uint64_t ReadAll(const std::string& path, char* buffer) {
  const Descriptor file(path, O_RDONLY);
  std::uint64_t bytes = 0;
  for (;;) {
    const ssize_t n = ::read(file.Fd(), buffer, kFloorBuffer);
    if (n < 0) throw std::runtime_error("cannot read " + path);
    if (n == 0) return bytes;
    bytes += static_cast<std::uint64_t>(n);
  }
}

void WriteDurably(const std::string& path, std::uint64_t size, const char* buffer) {
  const Descriptor file(path, O_WRONLY | O_CREAT | O_EXCL);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t piece = left < kFloorBuffer ? static_cast<std::size_t>(left) : kFloorBuffer;
    const ssize_t n = ::write(file.Fd(), buffer, piece);
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    left -= static_cast<std::uint64_t>(n);
  }
  file.Sync();
}

// What no importer can beat: each input file read once, in order, then one new file per output
// size in `folder`, written and flushed to disk one after the other, then the folder flushed so
// that their names last too. One thread, 1 MiB per call.
Result Floor(const std::string& folder, const std::vector<std::string>& inputs,
             const std::vector<std::uint64_t>& outputSizes) {
  auto buffer = std::make_unique<char[]>(kFloorBuffer);
  std::memset(buffer.get(), 'x', kFloorBuffer);  // touched before the clock starts
  qvtl::bench::Stopwatch clock;
  std::uint64_t read = 0, written = 0;
  for (const std::string& input : inputs) read += ReadAll(input, buffer.get());
  for (std::size_t i = 0; i < outputSizes.size(); ++i) {
    WriteDurably((std::filesystem::path(folder) / ("floor-" + std::to_string(i) + ".out")).string(),
                 outputSizes[i], buffer.get());
    written += outputSizes[i];
  }
  Descriptor(folder, O_RDONLY | O_DIRECTORY).Sync();
  return {.task = "job",
          .tool = "floor",
          .bytes = read + written,
          .seconds = clock.Seconds(),
          .rows = inputs.size() + outputSizes.size(),
          .check = written};
}

// "floor FOLDER IN... + SIZE...": the words after the folder are input files up to a "+",
// then the sizes of the files to write.
Result MeasureFloor(const std::vector<std::string>& words) {
  const auto plus = std::find(words.begin(), words.end(), "+");
  if (words.size() < 3 || plus == words.end() || plus == words.begin() + 2) throw qvtl::bench::UsageError();
  std::vector<std::uint64_t> sizes;
  for (auto it = plus + 1; it != words.end(); ++it)
    sizes.push_back(qvtl::bench::ToolArguments::NumberOf<std::uint64_t>(*it));
  return Floor(words[1], std::vector<std::string>(words.begin() + 2, plus), sizes);
}

Result Measure(const std::vector<std::string>& words) {
  using qvtl::bench::ToolArguments;
  if (words.size() == 2 && words[0] == "scan") return ScanLineEnds(words[1]);
  if (words.size() == 3 && words[0] == "write")
    return WriteOnce(words[1], ToolArguments::NumberOf<std::size_t>(words[2]));
  if (!words.empty() && words[0] == "floor") return MeasureFloor(words);
  throw qvtl::bench::UsageError();
}

}  // namespace

int main(int argc, char** argv) {
  return qvtl::bench::RunTool("qvtl-rawio",
                              "usage: qvtl-rawio scan FILE | qvtl-rawio write FILE BYTES\n"
                              "       qvtl-rawio floor FOLDER INPUT... + BYTES...\n",
                              [&] {
                                Result result = Measure(qvtl::bench::ToolArguments(argc, argv).Words());
                                result.peakKb = qvtl::bench::PeakRssKb();
                                qvtl::bench::Report(result);
                                return 0;
                              });
}
