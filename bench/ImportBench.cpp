// Throughput of the backup import: a 2,000,000-line file (CRLF, both sections, about 80% of the
// entries accepted, about 30% of those repeating an earlier value in other letter case) imported
// into empty lists with a view that shows nothing. For comparison: the same file with every
// entry skipped (the per-line path without the store), and the line reading alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/SilentView.h"
#include "core/import/BackupFileImport.h"
#include "core/import/LineReader.h"
#include "core/platform/SequentialFile.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/ListTable.h"

namespace {

// The two sections hold 999,994 and 999,998 entries, 1,999,992 together; headers, the product line
// and blank lines make up the rest.
constexpr int kLines = 2'000'000;

// `accepted` includes `repeated`, and the entries meant to be skipped are `entries` minus
// `accepted`.
struct EntryMix {
  std::int64_t entries = 0;
  std::int64_t accepted = 0;
  std::int64_t repeated = 0;
};

// Writes the backup file; returns what it holds. With `allSkipped` every type code is 2.
EntryMix WriteBackupFile(const std::filesystem::path& path, bool allSkipped) {
  // The fixed seed repeats the file from run to run with the same standard library. `allSkipped`
  // changes no draw, so the two files differ only in type codes and have the same size.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<std::string> values;  // accepted values so far, to repeat
  std::string text;
  EntryMix mix;
  auto section = [&](const char* header, const char* key, int lines) {
    text.append(header).append("\r\n");
    for (int i = 0; i < lines; ++i) {
      ++mix.entries;
      std::string n = std::to_string(random() % 100'000'000);
      int roll = percent(random);
      text.append(key).push_back('=');
      // Rolls 0 to 19 are skipped (20%), 20 to 43 repeat a value (24%, which is 30% of the
      // accepted 80%), 44 to 59 make a domain and 60 to 99 an address. Until a first value exists,
      // a repeat roll makes a new domain instead, which also avoids a remainder by zero.
      if (roll < 20) {  // skipped: a space, an apostrophe, type code 2 or no at sign
        static const char* const kRejects[] = {"john smith@mail", "o'neil@mail", "x@mail", "plain"};
        static const char* const kCodes[] = {",1", ",1", ",2", ",1"};
        text.append(kRejects[roll % 4]).append(n).append(".example").append(kCodes[roll % 4]);
      } else if (roll < 44 && !values.empty()) {  // 30% of the accepted repeat a value
        ++mix.accepted;
        ++mix.repeated;
        std::string value = values[random() % values.size()];
        for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text.append(value).append(value.find('@') == std::string::npos ? ",3" : ",1");
      } else {
        ++mix.accepted;
        std::string value =
            roll < 60 ? "host" + n + ".example" : "user" + n + "@mail" + n.substr(0, 3) + ".example";
        text.append(value).append(value.find('@') == std::string::npos ? ",3" : ",1");
        values.push_back(std::move(value));
      }
      // Must come before the CRLF is appended, while the type code is still the last character.
      if (allSkipped) text.back() = '2';
      text.append("\r\n");
    }
    text.append("\r\n");
  };
  text.append("[General]\r\nProduct=Filtrano 4.0\r\n\r\n");
  section("[Data - Friends]", "DATA_FRIENDS", kLines / 2 - 6);
  section("[Data - Enemies]", "DATA_ENEMIES", kLines / 2 - 2);
  // The import check compares against `accepted`, so it has to be zero once every code is 2.
  if (allSkipped) mix.accepted = mix.repeated = 0;
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  return mix;
}

// A file, written once for all benchmarks and removed at exit.
struct BackupFile {
  std::filesystem::path folder;
  std::filesystem::path path;
  EntryMix mix;
  std::uintmax_t bytes = 0;

  explicit BackupFile(bool allSkipped) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtl-bench-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, so the folder's real name is known only after
    // the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    path = folder / "large.fbk";
    mix = WriteBackupFile(path, allSkipped);
    bytes = std::filesystem::file_size(path);
  }
  ~BackupFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Written on the first call. Callers take the reference before their timing loop starts, so
// generating the file isn't measured.
const BackupFile& TheFile() {
  static const BackupFile file(false);
  return file;
}

const BackupFile& AllSkippedFile() {
  static const BackupFile file(true);
  return file;
}

using qvtl::bench::SilentView;

qvtl::ListTable EmptyTable(std::initializer_list<std::pair<const char*, qvtl::FieldType>> fields) {
  qvtl::ListTable table;
  for (const auto& [name, type] : fields) {
    qvtl::FieldDescriptor field;
    field.name = name;
    field.type = type;
    field.width = type.IsText() ? 256 : 0;
    table.fields.push_back(std::move(field));
  }
  table.changeLogging = false;
  return table;
}

// Given to each slot as its factory, so every import starts from new, empty tables.
std::unique_ptr<qvtl::TdmTLAntiSpam> EmptyStore() {
  using namespace qvtl::field_types;
  return std::make_unique<qvtl::TdmTLAntiSpam>(
      EmptyTable({{"Email", kString}, {"Name", kString}, {"Friend", kBoolean}}),
      EmptyTable({{"Domain", kString}, {"State", kI2}}));
}

// Items are entries, not lines, in the line-reading benchmark too, so its item rate can be set
// beside those of the imports.
void SetRates(benchmark::State& state, const BackupFile& file) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
  state.SetItemsProcessed(state.iterations() * file.mix.entries);
  state.counters["MB"] = static_cast<double>(file.bytes) / 1e6;
}

void ImportBench(benchmark::State& state, const BackupFile& file) {
  SilentView view;
  qvtl::ImportCounters counters;
  for (auto _ : state) {
    state.PauseTiming();
    auto slot = std::make_unique<qvtl::AntiSpamStoreSlot>(EmptyStore);
    // Creates the store while the clock is stopped; otherwise the import would create it on the
    // clock. A new slot per iteration matters as well: in a used one the values would already be
    // present and the run would measure lookups instead of adds.
    slot->GetOrCreate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(qvtl::ImportBackupFile(file.path.string(), view, *slot, &counters));
    state.PauseTiming();
    // Freeing the filled lists is kept out of the measured time.
    slot.reset();
    state.ResumeTiming();
  }
  // `accepted` describes one pass over the file, so the comparison needs `counters` to hold a
  // single import's figures, however many iterations ran. Repeated values count as valid too.
  if (counters.valid != file.mix.accepted) state.SkipWithError("unexpected verdicts");
  SetRates(state, file);
  state.counters["added"] = counters.added;
  state.counters["valid"] = counters.valid;
  state.counters["skipped"] = counters.skipped;
}
void BM_ImportBackupFile(benchmark::State& state) { ImportBench(state, TheFile()); }
BENCHMARK(BM_ImportBackupFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ImportAllSkipped(benchmark::State& state) { ImportBench(state, AllSkippedFile()); }
BENCHMARK(BM_ImportAllSkipped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The line splitting alone, through read buffers of several sizes.
void BM_ReadLines(benchmark::State& state) {
  const BackupFile& file = TheFile();
  auto bufferSize = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // Opened anew in each iteration because the reader runs the file to its end; the opening is
    // part of the measured time.
    qvtl::platform::SequentialFile input(file.path.string());
    qvtl::LineReader reader(input, bufferSize);
    std::size_t lines = 0;
    while (!reader.AtEnd()) {
      benchmark::DoNotOptimize(reader.ReadLine());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  SetRates(state, file);
}
BENCHMARK(BM_ReadLines)->Arg(128)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
