// The list store at the sizes of a large list: adding a million distinct addresses, building the
// key index over a million loaded rows, and sorting them by a declared order.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/KeyCompare.h"
#include "core/KeyIndex.h"
#include "core/ListTable.h"
#include "core/QVTLDataAntiSpam.h"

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
  state.counters["ns_per_add"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddEmail)
    ->ArgNames({"adds", "nonAsciiEvery"})
    ->Args({500000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1000})
    ->Unit(benchmark::kMillisecond);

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
  ListTable table = LoadedEmailList(Addresses(static_cast<std::size_t>(state.range(0)),
                                              static_cast<std::size_t>(state.range(1))));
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

}  // namespace
