// qvtl-rawio: what the hardware allows for the same bytes, as yardsticks for the import and the
// writer: a scan of a file for line ends with memchr, and one write() of N bytes to a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

Result Measure(const std::vector<std::string>& words) {
  using qvtl::bench::ToolArguments;
  if (words.size() == 2 && words[0] == "scan") return ScanLineEnds(words[1]);
  if (words.size() == 3 && words[0] == "write")
    return WriteOnce(words[1], ToolArguments::NumberOf<std::size_t>(words[2]));
  throw qvtl::bench::UsageError();
}

}  // namespace

int main(int argc, char** argv) {
  return qvtl::bench::RunTool("qvtl-rawio", "usage: qvtl-rawio scan FILE | qvtl-rawio write FILE BYTES\n",
                              [&] {
                                Result result = Measure(qvtl::bench::ToolArguments(argc, argv).Words());
                                result.peakKb = qvtl::bench::PeakRssKb();
                                qvtl::bench::Report(result);
                                return 0;
                              });
}
