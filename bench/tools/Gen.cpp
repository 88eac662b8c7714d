// qvtl-gen: writes the seeded benchmark data set (DataSet.h) into a folder: EmailList.xml,
// DomainList.xml and backup.fbk.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/tools/DataSet.h"
#include "bench/tools/ToolArguments.h"

namespace {

// Writes what the generator drains to one file; every failure throws, so that a truncated data
// set never passes for a whole one.
class FileSink final : public qvtl::bench::TextSink {
 public:
  explicit FileSink(const std::filesystem::path& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
  }
  ~FileSink() override {
    if (file_) std::fclose(file_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Finish() hands over the rows still below the 1 MiB drain mark. The destructor only closes the
  // file, so without this call the tail of the text would be lost.
  void Close() {
    Finish();
    if (std::fclose(file_) != 0) throw std::runtime_error("cannot write " + path_.string());
    file_ = nullptr;
  }

 protected:
  // Runs whenever the buffer reaches 1 MiB and once more from Close(), possibly with an empty
  // buffer, where zero bytes written equals size zero and passes. The clear keeps rows already
  // written from going out again with the next drain.
  void Drain(std::string& buffer) override {
    if (std::fwrite(buffer.data(), 1, buffer.size(), file_) != buffer.size())
      throw std::runtime_error("cannot write " + path_.string());
    buffer.clear();
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_;
};

struct Options {
  double scale = 1.0;
  std::uint64_t seed = 20240318;
  // Empty means not given; ParseOptions then derives the folder from the scale.
  std::filesystem::path outDir;
};

constexpr char kUsage[] =
    "usage: qvtl-gen [--scale S] [--seed N] [--out DIR]\n"
    "  writes DIR/EmailList.xml (1,000,000 rows x S), DIR/DomainList.xml (200,000 rows x S)\n"
    "  and DIR/backup.fbk (2,000,000 lines x S); DIR defaults to bench/data/x<S>\n";

Options ParseOptions(int argc, char** argv) {
  const qvtl::bench::ToolArguments arguments(argc, argv, {"scale", "seed", "out"});
  if (!arguments.Words().empty()) throw qvtl::bench::UsageError();
  Options options;
  options.scale = arguments.Number("scale", options.scale);
  options.seed = arguments.Number("seed", options.seed);
  options.outDir = arguments.Text("out", "");
  // Written as a negation so that NaN is refused along with zero and negative scales.
  if (!(options.scale > 0)) throw qvtl::bench::UsageError();
  if (options.outDir.empty()) {
    char name[32];
    // %g drops trailing zeros and keeps six significant digits: 1.0 gives "x1", 0.5 gives "x0.5",
    // and 0.1234567 gives "x0.123457", so scales that differ only beyond that share a folder.
    std::snprintf(name, sizeof name, "x%g", options.scale);
    options.outDir = std::filesystem::path("bench") / "data" / name;
  }
  return options;
}

// `write` gets the open sink and fills it. If it throws, Close() is skipped and a partial file
// stays on disk.
template <typename Write>
void WriteFile(const std::filesystem::path& path, Write write) {
  FileSink sink(path);
  write(sink);
  sink.Close();
}

}  // namespace

int main(int argc, char** argv) {
  return qvtl::bench::RunTool("qvtl-gen", kUsage, [&] {
    Options options = ParseOptions(argc, argv);
    // Must come before the first sink, since fopen creates no folders. An existing folder is fine,
    // and its files of the same names are overwritten.
    std::filesystem::create_directories(options.outDir);
    qvtl::bench::DataSetSize size = qvtl::bench::DataSetSize::AtScale(options.scale);
    // One object serves all three writes, because the backup depends on state left by the list
    // writes.
    qvtl::bench::DataSet data(size, options.seed);
    WriteFile(options.outDir / "EmailList.xml", [&](auto& sink) { data.WriteEmailList(sink); });
    WriteFile(options.outDir / "DomainList.xml", [&](auto& sink) { data.WriteDomainList(sink); });
    WriteFile(options.outDir / "backup.fbk", [&](auto& sink) { data.WriteBackupFile(sink); });
    // Reached only after all three files closed without error. The counts are the requested sizes,
    // not a tally of rows written.
    std::printf("wrote %s: EmailList.xml (%zu rows), DomainList.xml (%zu rows), backup.fbk (%zu lines)\n",
                options.outDir.c_str(), size.emailRows, size.domainRows, size.backupLines);
    return 0;
  });
}
