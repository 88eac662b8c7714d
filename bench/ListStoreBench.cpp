// The list store at the sizes of a large list: adding a million distinct addresses, building the
// key index over a million loaded rows, sorting them by a declared order, and loading and writing
// million-row list files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/KeyCompare.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"

namespace {

using namespace qvtl;

// Distinct addresses of the usual shape, about 30 bytes each; every `nonAsciiEvery`-th one has
// an accented letter (0: none).
std::vector<std::string> Addresses(std::size_t count, std::size_t nonAsciiEvery = 0) {
  static const char* const kNames[] = {"anna", "Bert", "carla", "DAVID", "eva", "frank", "Gina", "hugo"};
  std::vector<std::string> addresses;
  addresses.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string address = kNames[i % 8];
    if (nonAsciiEvery != 0 && i % nonAsciiEvery == 0) address += "\xE9";
    address.append(".").append(std::to_string(i * 7919 % 1000003)).append(".").append(std::to_string(i));
    address.append("@mail").append(std::to_string(i % 97)).append(".example");
    addresses.push_back(std::move(address));
  }
  return addresses;
}

ListTable EmptyEmailList() {
  ListTable table;
  for (const char* name : {"Email", "Name"}) {
    FieldDescriptor field;
    field.name = name;
    field.type = field_types::kString;
    field.width = 256;
    table.fields.push_back(field);
  }
  FieldDescriptor friendField;
  friendField.name = "Friend";
  friendField.type = field_types::kBoolean;
  table.fields.push_back(friendField);
  return table;
}

ListTable EmptyDomainList() {
  ListTable table;
  FieldDescriptor domain;
  domain.name = "Domain";
  domain.type = field_types::kString;
  domain.width = 100;
  table.fields.push_back(domain);
  FieldDescriptor state;
  state.name = "State";
  state.type = field_types::kI2;
  table.fields.push_back(state);
  return table;
}

const std::int64_t kFirstField = 1;
const std::int64_t kCaseInsensitiveFirstField = 16385;

ListTable LoadedEmailList(const std::vector<std::string>& addresses) {
  ListTable table = EmptyEmailList();
  table.ReserveRows(addresses.size());
  for (const std::string& address : addresses) {
    std::size_t row = table.AppendRow();
    Value text = table.TextValue(address);
    table.At(row, 0) = text;
    table.At(row, 1) = text;
    table.At(row, 2) = Value::OfInteger(row % 2);
  }
  return table;
}

// Time per AddEmail of a new address into an empty list; compare the counts for linearity.
void BM_AddEmail(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> addresses = Addresses(count, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    TdmTLAntiSpam store(EmptyEmailList(), EmptyDomainList());
    for (const std::string& address : addresses) benchmark::DoNotOptimize(store.AddEmail(address, false));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.counters["ns_per_add"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddEmail)
    ->ArgNames({"adds", "nonAsciiEvery"})
    ->Args({500000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1000})
    ->Unit(benchmark::kMillisecond);

// The same, with the look-ahead the import uses: each address is hashed sixteen adds ahead, and
// advanced eight and four adds ahead.
void BM_AddEmailLookAhead(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> addresses = Addresses(count);
  constexpr std::size_t kAhead = 16;
  std::vector<TdmTLAntiSpam::Ahead> ahead(kAhead);
  for (auto _ : state) {
    TdmTLAntiSpam store(EmptyEmailList(), EmptyDomainList());
    for (std::size_t i = 0; i < count && i < kAhead; ++i) ahead[i] = store.LookAheadEmail(addresses[i]);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t step : {kAhead / 2, kAhead / 4})
        if (i + step < count) store.Advance(ahead[(i + step) % kAhead]);
      benchmark::DoNotOptimize(store.AddEmail(addresses[i], false, ahead[i % kAhead]));
      if (i + kAhead < count) ahead[i % kAhead] = store.LookAheadEmail(addresses[i + kAhead]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.counters["ns_per_add"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddEmailLookAhead)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same address in other letter case again: every add is a lookup that finds its row.
void BM_AddEmailKnown(benchmark::State& state) {
  std::vector<std::string> addresses = Addresses(static_cast<std::size_t>(state.range(0)));
  TdmTLAntiSpam store(LoadedEmailList(addresses), EmptyDomainList());
  for (std::string& address : addresses) {
    for (char& c : address) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  for (auto _ : state) {
    for (const std::string& address : addresses) benchmark::DoNotOptimize(store.AddEmail(address, true));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses.size()));
}
BENCHMARK(BM_AddEmailKnown)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The store's key index over a loaded list, as at every load.
void BM_KeyIndexBuild(benchmark::State& state) {
  ListTable table = LoadedEmailList(
      Addresses(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))));
  for (auto _ : state) {
    KeyIndex index(table, 0, table.SharedCollation(), true);
    benchmark::DoNotOptimize(index.Size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_KeyIndexBuild)
    ->ArgNames({"rows", "nonAsciiEvery"})
    ->Args({1000000, 0})
    ->Args({1000000, 1000})
    ->Unit(benchmark::kMillisecond);

// The rows in a declared order (case ignored), as the writer needs them for such a list.
void BM_LiveRowsInOrder(benchmark::State& state) {
  ListTable table = LoadedEmailList(Addresses(static_cast<std::size_t>(state.range(0))));
  KeyOrder order;
  order.fields.push_back(KeyField{0, false, true});
  for (auto _ : state) benchmark::DoNotOptimize(LiveRowsInOrder(table, order).size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LiveRowsInOrder)->Arg(1000000)->Unit(benchmark::kMillisecond);

// As the Domain List is written after an import: the rows loaded from the file in the order,
// then as many again added in no order.
void BM_LiveRowsInOrderAfterAdds(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> addresses = Addresses(2 * count);
  KeyOrder order;
  order.fields.push_back(KeyField{0, false, true});
  std::vector<std::string> loaded(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(count));
  std::vector<std::string> inOrder;
  for (std::size_t row : LiveRowsInOrder(LoadedEmailList(loaded), order)) inOrder.push_back(loaded[row]);
  inOrder.insert(inOrder.end(), addresses.begin() + static_cast<std::ptrdiff_t>(count), addresses.end());
  ListTable table = LoadedEmailList(inOrder);
  for (auto _ : state) benchmark::DoNotOptimize(LiveRowsInOrder(table, order).size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_LiveRowsInOrderAfterAdds)->Arg(500000)->Unit(benchmark::kMillisecond);

// A list folder of its own under the system's temporary folder, removed afterwards.
class ListFolder {
 public:
  ListFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtl-store-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ListFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ListFolder(const ListFolder&) = delete;
  ListFolder& operator=(const ListFolder&) = delete;

  std::string Folder() const { return path_.string() + "/"; }
  void Write(const char* name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// Domains as the Domain List holds them, with its declared order (DEFAULT_ORDER 16385 and
// PRIMARY_KEY 1, as the file declares them).
ListTable LoadedDomainList(std::size_t count) {
  ListTable table = EmptyDomainList();
  table.ReserveRows(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t row = table.AppendRow();
    table.At(row, 0) =
        table.TextValue("host" + std::to_string(i * 7919 % 1000003) + "-" + std::to_string(i) + ".example");
    table.At(row, 1) = Value::OfInteger(i % 2 == 0 ? 2 : 3);
  }
  for (const char* name : {"DEFAULT_ORDER", "PRIMARY_KEY"}) {
    TableProperty property;
    property.name = name;
    property.type = field_types::kUIntArray2.WithRoundtrip(false);
    property.value = Value::OfArray(
        std::span<const std::int64_t>(name[0] == 'D' ? &kCaseInsensitiveFirstField : &kFirstField, 1));
    table.properties.push_back(property);
  }
  return table;
}

StoreSettings SettingsFor(const ListFolder& folder) {
  StoreSettings settings;
  settings.listFolder = folder.Folder();
  settings.reportError = [](const Error& error) { throw std::runtime_error(error.what()); };
  return settings;
}

// Creating the store over a million-row Email List: reading the file, the reader, binding and
// the key index.
void BM_LoadStore(benchmark::State& state) {
  ListFolder folder;
  auto rows = static_cast<std::size_t>(state.range(0));
  std::string email = WriteListPacket(LoadedEmailList(Addresses(rows)), PacketForm::PlainXml);
  folder.Write("EmailList.xml", email);
  folder.Write("DomainList.xml", WriteListPacket(LoadedDomainList(10), PacketForm::PlainXml));
  for (auto _ : state) {
    TdmTLAntiSpam store(SettingsFor(folder));
    benchmark::DoNotOptimize(store.FReady());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * email.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LoadStore)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Closing a store whose million-row Domain List (with its declared order) gained a row: the rows
// in key order, the packet text and the replacement of the file.
void BM_CloseDomainList(benchmark::State& state) {
  ListFolder folder;
  folder.Write("EmailList.xml", WriteListPacket(LoadedEmailList(Addresses(10)), PacketForm::PlainXml));
  std::string domain =
      WriteListPacket(LoadedDomainList(static_cast<std::size_t>(state.range(0))), PacketForm::PlainXml);
  for (auto _ : state) {
    state.PauseTiming();
    folder.Write("DomainList.xml", domain);
    auto store = std::make_unique<TdmTLAntiSpam>(SettingsFor(folder));
    store->AddDomain("added.example", false);
    state.ResumeTiming();
    CloseResult closed = store->CloseLists();
    if (!closed.failures.empty()) throw std::runtime_error(closed.failures.front().message);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * domain.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CloseDomainList)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Binding the Email List's fields in a table with many more fields besides: the time grows with
// the number of fields, not with its square (20,000 fields took 20 s when every name was
// compared with every earlier one).
void BM_BindManyFields(benchmark::State& state) {
  ListTable table = EmptyEmailList();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    FieldDescriptor field;
    field.name = "Field" + std::to_string(i % 2 == 0 ? i : i - 1);  // every other name twice
    field.type = field_types::kString;
    field.width = 20;
    table.fields.push_back(field);
  }
  static constexpr ExpectedField kEmailFields[] = {
      {"Email", "String", 256}, {"Name", "String", 256}, {"Friend", "Boolean", 0}};
  for (auto _ : state) benchmark::DoNotOptimize(BindListFields(table, "cdsEmailList", kEmailFields));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BindManyFields)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
