// Micro-benchmarks of the hot paths, over the core's public functions on a small slice of the
// benchmark data set: line reading and the import, attribute scanning (the reader), escaping
// (the writer), key building and key lookup.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/SilentView.h"
#include "core/import/BackupFileImport.h"
#include "core/import/LineReader.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/platform/SequentialFile.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"
#include "tests/support/CollidingKeys.h"

namespace {

using namespace qvtl;
using namespace qvtl::bench;

ByteBuffer CopyOf(std::string_view bytes) {
  ByteBuffer buffer{std::make_unique_for_overwrite<char[]>(bytes.size()), bytes.size()};
  std::memcpy(buffer.data.get(), bytes.data(), bytes.size());
  return buffer;
}

ListTable LoadedEmailList() {
  ListTable table = ReadListPacket(CopyOf(SmallEmailList()));
  BindListFields(table, lists::kEmailComponent, lists::kEmailFields);
  return table;
}

// An Email List whose every name needs escaping, and a few bytes of the upper half.
std::string EscapeHeavyEmailList() {
  const std::string& plain = SmallEmailList();
  std::string packet = plain.substr(0, plain.find("<ROW "));
  for (int i = 0; i < 10000; ++i) {
    packet += "<ROW Email=\"user" + std::to_string(i) +
              "@example.com\" Name=\"Sales &amp; &quot;Support&quot; &lt;s&#092;x&gt; O&apos;Br\xE9"
              "en&#009;"
              "\" Friend=\"TRUE\"/>";
  }
  packet += "</ROWDATA></DATAPACKET>";
  return packet;
}

// The same values with one byte of the upper half of Windows-1252 each (é), off the ASCII path.
std::vector<std::string> NonAsciiValues() {
  std::vector<std::string> values = SmallBackupValues();
  for (std::string& v : values)
    if (!v.empty()) v[0] = '\xE9';
  return values;
}

std::size_t TotalBytes(const std::vector<std::string>& values) {
  std::size_t bytes = 0;
  for (const std::string& v : values) bytes += v.size();
  return bytes;
}

// --- attribute scanning: the list file reader ---

void BM_ReadListPacket(benchmark::State& state) {
  const std::string& bytes = SmallEmailList();
  for (auto _ : state) {
    ListTable table = ReadListPacket(CopyOf(bytes));
    benchmark::DoNotOptimize(table.RowCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadListPacket);

void BM_ReadListPacket_EscapeHeavy(benchmark::State& state) {
  const std::string bytes = EscapeHeavyEmailList();
  for (auto _ : state) {
    ListTable table = ReadListPacket(CopyOf(bytes));
    benchmark::DoNotOptimize(table.RowCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadListPacket_EscapeHeavy);

// --- escaping: the list file writer ---

void BM_WriteListPacket(benchmark::State& state) {
  ListTable table = LoadedEmailList();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string packet = WriteListPacket(table, PacketForm::PlainXml);
    bytes = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteListPacket);

void BM_WriteListPacket_EscapeHeavy(benchmark::State& state) {
  ListTable table = ReadListPacket(CopyOf(EscapeHeavyEmailList()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string packet = WriteListPacket(table, PacketForm::PlainXml);
    bytes = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteListPacket_EscapeHeavy);

// --- key building: the collation's sort key, ignoring case ---

void SortKeys(benchmark::State& state, const std::vector<std::string>& values) {
  auto collation = Collation::ForLcid(0, CodePage::Default());
  std::string key;
  for (auto _ : state) {
    for (const std::string& v : values) {
      key.clear();
      collation->AppendSortKey(v, true, key);
      benchmark::DoNotOptimize(key.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(values)));
}

void BM_SortKey_Ascii(benchmark::State& state) { SortKeys(state, SmallBackupValues()); }
BENCHMARK(BM_SortKey_Ascii);

void BM_SortKey_NonAscii(benchmark::State& state) {
  static const std::vector<std::string> values = NonAsciiValues();
  SortKeys(state, values);
}
BENCHMARK(BM_SortKey_NonAscii);

// --- key lookup: the store's key index ---

void BM_KeyIndex_Build(benchmark::State& state) {
  ListTable table = LoadedEmailList();
  for (auto _ : state) {
    KeyIndex index(table, 0, table.SharedCollation());
    benchmark::DoNotOptimize(index.Size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.RowCount()));
}
BENCHMARK(BM_KeyIndex_Build);

void FindAll(benchmark::State& state, const std::vector<std::string>& values) {
  ListTable table = LoadedEmailList();
  KeyIndex index(table, 0, table.SharedCollation());
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& v : values) found += index.Find(v).has_value();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// The backup file's values as they come: about a third are in the list, in other letter case.
void BM_KeyIndex_Find_BackupValues(benchmark::State& state) { FindAll(state, SmallBackupValues()); }
BENCHMARK(BM_KeyIndex_Find_BackupValues);

// Every list address in other letter case: all hits.
void BM_KeyIndex_Find_OtherCaseHits(benchmark::State& state) {
  static const std::vector<std::string> values = [] {
    ListTable table = LoadedEmailList();
    std::vector<std::string> keys;
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      std::string key(table.At(row, 0).Bytes());
      for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      keys.push_back(std::move(key));
    }
    return keys;
  }();
  FindAll(state, values);
}
BENCHMARK(BM_KeyIndex_Find_OtherCaseHits);

void BM_KeyIndex_Find_NonAscii(benchmark::State& state) {
  static const std::vector<std::string> values = NonAsciiValues();
  FindAll(state, values);
}
BENCHMARK(BM_KeyIndex_Find_NonAscii);

// Adds into an empty index, as the store adds new addresses: keys of one shape (16 bytes of
// lower-case printable ASCII), drawn at random, against keys crafted so that the old unkeyed
// hash put them all into one probe chain. The keyed hash takes both in about the same time;
// "longest_probe" is the longest chain the index ended with.
void AddKeys(benchmark::State& state, const std::vector<std::string>& keys) {
  std::size_t longestProbe = 0;
  for (auto _ : state) {
    ListTable table;
    FieldDescriptor field;
    field.name = "Email";
    field.type = field_types::kString;
    table.fields.push_back(field);
    KeyIndex index(table, 0, table.SharedCollation());
    for (std::size_t row = 0; row < keys.size(); ++row) {
      KeyIndex::Spot spot = index.Locate(index.LookAhead(keys[row]));
      index.InsertAt(spot, keys[row], row);
    }
    longestProbe = index.LongestProbe();
  }
  state.counters["longest_probe"] = static_cast<double>(longestProbe);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

constexpr std::size_t kCraftedKeys = 20000;

void BM_KeyIndex_Add_RandomKeys(benchmark::State& state) {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> random;
    std::uint64_t seed = 20240318;
    for (std::size_t i = 0; i < kCraftedKeys; ++i) {
      std::string key(16, ' ');
      for (char& c : key) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>('a' + (seed >> 33) % 26);
      }
      random.push_back(std::move(key));
    }
    return random;
  }();
  AddKeys(state, keys);
}
BENCHMARK(BM_KeyIndex_Add_RandomKeys);

void BM_KeyIndex_Add_CollidingKeys(benchmark::State& state) {
  static const std::vector<std::string> keys = testing::CollidingKeys(kCraftedKeys);
  AddKeys(state, keys);
}
BENCHMARK(BM_KeyIndex_Add_CollidingKeys);

// The store's add: stored form, lookup, and for a new value the append and its index entry.
// Each iteration adds into a freshly loaded store; only the adds are timed.
void BM_AddEmail_BackupValues(benchmark::State& state) {
  const std::vector<std::string>& values = SmallBackupValues();
  for (auto _ : state) {
    TdmTLAntiSpam store(ReadListPacket(CopyOf(SmallEmailList())), ReadListPacket(CopyOf(SmallDomainList())));
    auto start = std::chrono::steady_clock::now();
    std::size_t added = 0;
    for (const std::string& v : values) added += store.AddEmail(v, true);
    benchmark::DoNotOptimize(added);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_AddEmail_BackupValues)->UseManualTime();

// --- line reading and the whole import of a backup file into loaded lists ---

void BM_ReadLines_DataSetBackup(benchmark::State& state) {
  const std::string& path = TemporaryFile("backup.fbk", SmallBackupFile());
  std::size_t lines = 0;
  for (auto _ : state) {
    platform::SequentialFile file(path);
    LineReader reader(file);
    lines = 0;
    while (!reader.AtEnd()) {
      benchmark::DoNotOptimize(reader.ReadLine().size());
      ++lines;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SmallBackupFile().size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_ReadLines_DataSetBackup);

// After the first iteration every entry is already in the lists: the steady cost of reading,
// classifying and looking up.
void BM_Import_DataSetBackup(benchmark::State& state) {
  const std::string& path = TemporaryFile("backup.fbk", SmallBackupFile());
  AntiSpamStoreSlot slot([] {
    return std::make_unique<TdmTLAntiSpam>(ReadListPacket(CopyOf(SmallEmailList())),
                                           ReadListPacket(CopyOf(SmallDomainList())));
  });
  SilentView view;
  for (auto _ : state) {
    ImportOutcome outcome = ImportBackupFile(path, view, slot);
    benchmark::DoNotOptimize(outcome.added);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SmallBackupFile().size()));
}
BENCHMARK(BM_Import_DataSetBackup);

}  // namespace
