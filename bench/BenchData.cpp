// Shared by the benchmarks: the small data set and the benchmark main.
#include "bench/BenchData.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "bench/tools/DataSet.h"

namespace qvtl::bench {
namespace {

// Holds the four inputs from one seeded DataSet, so runs at the same scale and seed measure the
// same bytes. `backupFile` has to be filled before `CollectValues` cuts it into values.
struct SmallData {
  std::string emailList, domainList, backupFile;
  std::vector<std::string> backupValues;

  SmallData() {
    DataSet data(DataSetSize::AtScale(0.01), 20240318);
    emailList = Write([&](TextSink& sink) { data.WriteEmailList(sink); });
    domainList = Write([&](TextSink& sink) { data.WriteDomainList(sink); });
    backupFile = Write([&](TextSink& sink) { data.WriteBackupFile(sink); });
    CollectValues();
  }

  template <typename Fill>
  static std::string Write(Fill fill) {
    StringSink sink;
    fill(sink);
    sink.Finish();
    return std::move(sink.Buffer());
  }

  void CollectValues() {
    std::string_view rest = backupFile;
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      // A last line without CRLF ends the loop here. Without the test, `npos + 2` would wrap to 1
      // and the same line would be scanned again, one byte shorter.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      if (line.size() > 15 && line.starts_with("DATA_"))
        backupValues.emplace_back(line.substr(13, line.size() - 15));
    }
  }
};

const SmallData& Data() {
  static const SmallData data;
  return data;
}

// Files made for the benchmarks, removed when the process ends.
class TemporaryFiles {
 public:
  ~TemporaryFiles() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // The name alone is the key: a second call with the same name returns the first file's path and
  // ignores `bytes`. The returned reference stays valid as more files are added, because a
  // std::map doesn't move its elements.
  const std::string& Make(std::string_view name, std::string_view bytes) {
    auto found = paths_.find(std::string(name));
    if (found != paths_.end()) return found->second;
    if (folder_.empty()) {
      folder_ = std::filesystem::temp_directory_path() / ("qvtl-bench-" + std::to_string(::getpid()));
      std::filesystem::create_directories(folder_);
    }
    std::string path = (folder_ / name).string();
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) std::abort();
    return paths_.emplace(std::string(name), path).first->second;
  }

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::string> paths_;
};

TemporaryFiles& Files() {
  static TemporaryFiles files;
  return files;
}

}  // namespace

const std::string& SmallEmailList() { return Data().emailList; }
const std::string& SmallDomainList() { return Data().domainList; }
const std::string& SmallBackupFile() { return Data().backupFile; }
const std::vector<std::string>& SmallBackupValues() { return Data().backupValues; }
const std::string& TemporaryFile(std::string_view name, std::string_view bytes) {
  return Files().Make(name, bytes);
}

}  // namespace qvtl::bench

BENCHMARK_MAIN();
