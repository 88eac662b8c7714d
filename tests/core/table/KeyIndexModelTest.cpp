// The key index built in pieces on several threads, checked against a plain model over random
// tables: the model takes the live rows in order into a std::map ordered by the table's own
// collation, and fails where the first of them meets a second null key, an equal key or the
// index's limit. Both builds, in pieces and in order, must give the model's failure or none,
// and then the model's row for every key of the table, for the same keys in other letter case,
// for keys that are absent, and again after keys are added.
//
// The fixed seeds run with the other tests. A long campaign, by hand:
//   QVTL_MODEL_SEED=<first seed> QVTL_MODEL_CASES=<count> build/bin/KeyIndexModelTest
// A failure names its seed; QVTL_MODEL_SEED=<that seed> QVTL_MODEL_CASES=1 runs it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/base/AsciiText.h"
#include "core/base/ParallelParts.h"
#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"
#include "tests/support/TableBuilder.h"

namespace qvtl {
namespace {

constexpr std::string_view kViolation = "Key violation.";
constexpr std::string_view kFull = "The list is too large for its key index.";

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// The index as the plain model sees it.
class Model {
 public:
  Model(std::shared_ptr<const Collation> collation, bool ignoreCase)
      : rows_(Less{std::move(collation), ignoreCase}) {}

  // The failure of taking in the live rows of `table` in order, if any.
  std::optional<std::string_view> Build(const ListTable& table, std::size_t maxKeys) {
    bool nullSeen = false;
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      if (!table.IsLive(row)) continue;
      const Value& value = table.At(row, 0);
      if (value.IsNull()) {
        if (nullSeen) return kViolation;
        nullSeen = true;
        continue;
      }
      const std::string key(value.Bytes());
      if (rows_.count(key) != 0) return kViolation;
      if (rows_.size() >= maxKeys) return kFull;
      rows_.emplace(key, row);
    }
    return std::nullopt;
  }

  std::optional<std::size_t> Find(const std::string& key) const {
    auto hit = rows_.find(key);
    return hit == rows_.end() ? std::nullopt : std::optional<std::size_t>(hit->second);
  }
  void Add(const std::string& key, std::size_t row) { rows_.emplace(key, row); }
  std::size_t Keys() const { return rows_.size(); }

 private:
  struct Less {
    std::shared_ptr<const Collation> collation;
    bool ignoreCase;
    bool operator()(const std::string& a, const std::string& b) const {
      return collation->Compare(a, b, ignoreCase) < 0;
    }
  };
  std::map<std::string, std::size_t, Less> rows_;
};

// Random keys: mostly new addresses in mixed letter case, some of them not ASCII; and texts
// equal to an earlier key: the same bytes, other letter case, an ignorable soft hyphen inside.
class KeyMaker {
 public:
  explicit KeyMaker(std::mt19937_64& random) : random_(random) {}

  std::string Fresh() {
    static constexpr std::string_view kNonAscii[] = {"\xE9", "\xC9", "\xF1", "\xDF", "\xA0", "\xFC\xDC"};
    std::string key = MixedCase("user" + std::to_string(next_++));
    if (Chance(8)) key += kNonAscii[Below(std::size(kNonAscii))];
    key += MixedCase(Chance(2) ? "@example.com" : ".Mail@host.org");
    return key;
  }
  std::string EqualTo(const std::string& earlier, bool ignoreCase) {
    switch (Below(3)) {
      case 0:
        return earlier;
      case 1:
        return ignoreCase ? MixedCase(earlier) : earlier;
      default: {
        std::string variant = earlier;
        variant.insert(Below(variant.size() + 1), "\xAD");
        return variant;
      }
    }
  }
  // A key that the collation takes for an ASCII one, and that ASCII key.
  std::string SharpS(bool asAscii) {
    return asAscii ? MixedCase("strasse")
                   : "stra\xDF"
                     "e";
  }

  bool Chance(std::uint64_t oneIn) { return Below(oneIn) == 0; }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

  std::string MixedCase(std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z' && Chance(3))
        c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z' && Chance(3))
        c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

 private:
  std::mt19937_64& random_;
  std::size_t next_ = 0;
};

struct Reach {
  std::size_t violations = 0, full = 0, built = 0, collated = 0, asciiLike = 0;
};

ListTable RandomTable(KeyMaker& keys, std::size_t rowCount, bool ignoreCase, bool equalLiveKeys,
                      Reach& reach) {
  ListTable table(CodePage::Open("1252"));
  table.fields = testing::MakeTable({{"Email", field_types::kString, 256}}).fields;
  table.SetLocale(0x0409);
  table.changeSet = keys.Chance(20);
  static constexpr std::uint8_t kNotLive[] = {1, 2, 3, 32};
  static constexpr std::uint8_t kLive[] = {0, 0, 0, 4, 8};
  std::vector<std::string> written;
  const std::size_t nullsWanted = keys.Below(equalLiveKeys ? 3 : 2);
  bool collated = false;
  bool asciiLike = false;
  bool sharpSLive = false;  // the keys that can repeat by chance: once live unless equal keys are wanted
  bool emptyLive = false;
  for (std::size_t i = 0; i < rowCount; ++i) {
    const std::uint8_t state =
        keys.Chance(5) ? kNotLive[keys.Below(std::size(kNotLive))] : kLive[keys.Below(std::size(kLive))];
    const std::size_t row = table.AppendRow(state);
    const bool live = table.IsLive(row);
    if (nullsWanted != 0 && keys.Chance(std::max<std::size_t>(rowCount / nullsWanted, 1))) {
      table.At(row, 0) = Value::Null();
      continue;
    }
    std::string text;
    const bool repeat = !written.empty() && (!live ? keys.Chance(3) : equalLiveKeys && keys.Chance(40));
    if (repeat) {
      text = keys.EqualTo(written[keys.Below(written.size())], ignoreCase);
    } else if (keys.Chance(50) && (equalLiveKeys || !live || !std::exchange(sharpSLive, true))) {
      text = keys.SharpS(keys.Chance(2));
    } else if (keys.Chance(100) && (equalLiveKeys || !live || !std::exchange(emptyLive, true))) {
      text = "";
    } else {
      text = keys.Fresh();
    }
    collated = collated || !ascii::IsPrintable(text);
    asciiLike = asciiLike || text.find_first_of("\xAD\xDF") != std::string::npos;
    table.At(row, 0) = table.TextValue(text);
    written.push_back(text);
  }
  reach.collated += collated;
  reach.asciiLike += asciiLike;
  return table;
}

// The texts to look up: every key as it is and in other letter case, and keys not in the table.
std::vector<std::string> Probes(const ListTable& table, KeyMaker& keys) {
  std::vector<std::string> probes;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    const Value& value = table.At(row, 0);
    if (value.IsNull()) continue;
    probes.emplace_back(value.Bytes());
    probes.push_back(keys.MixedCase(probes.back()));
  }
  for (int i = 0; i < 20; ++i) probes.push_back(keys.Fresh());
  probes.push_back(keys.SharpS(true));
  probes.push_back(keys.SharpS(false));
  probes.emplace_back("");
  return probes;
}

std::optional<std::string> BuildFailure(const std::function<void()>& build) {
  try {
    build();
  } catch (const Error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void CheckLookups(KeyIndex& index, const Model& model, const std::vector<std::string>& probes) {
  for (const std::string& probe : probes) {
    ASSERT_EQ(index.Find(probe), model.Find(probe)) << "key \"" << probe << "\"";
    ASSERT_EQ(index.RowOf(index.Locate(probe)), model.Find(probe)) << "located key \"" << probe << "\"";
  }
}

// FindAhead from four threads at once: where it knows, the model's row; and it knows every
// printable key whose bytes decide.
void CheckLookupsAhead(const KeyIndex& index, const Model& model, const std::vector<std::string>& probes) {
  std::vector<KeyIndex::Ahead> aheads;
  for (const std::string& probe : probes) aheads.push_back(index.LookAhead(probe));
  std::vector<KeyIndex::Seen> seen(probes.size());
  ParallelParts::Run(probes.size(), 4, [&](std::size_t i) { seen[i] = index.FindAhead(aheads[i]); });
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const std::string& probe = probes[i];
    if (seen[i].known) {
      ASSERT_EQ(seen[i].row, model.Find(probe)) << "key looked up ahead \"" << probe << "\"";
    } else {
      ASSERT_FALSE(index.BytesDecide(probe)) << "key looked up ahead \"" << probe << "\"";
    }
  }
}

void RunCase(std::uint64_t seed, std::size_t largest, Reach& reach) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  KeyMaker keys(random);
  const bool ignoreCase = !keys.Chance(4);
  const std::size_t rowCount = keys.Below(largest + 1);
  ListTable table = RandomTable(keys, rowCount, ignoreCase, keys.Chance(3), reach);
  const std::size_t liveKeys = [&] {
    std::size_t n = 0;
    for (std::size_t row = 0; row < table.RowCount(); ++row)
      n += table.IsLive(row) && !table.At(row, 0).IsNull();
    return n;
  }();
  const std::size_t maxKeys = keys.Chance(8) ? keys.Below(liveKeys + 2) : KeyIndex::kMaxKeys;
  KeyIndexSplit split;
  split.threads = static_cast<unsigned>(2 + keys.Below(3));
  split.fromRows = 1;
  split.chunkRows = 1 + keys.Below(40);
  split.slotsPerRun = std::size_t{1} << keys.Below(7);
  KeyIndexSplit inOrder;
  inOrder.fromRows = std::numeric_limits<std::size_t>::max();

  Model model(table.SharedCollation(), ignoreCase);
  const std::optional<std::string_view> expected = model.Build(table, maxKeys);
  reach.violations += expected == kViolation;
  reach.full += expected == kFull;
  for (const KeyIndexSplit& how : {split, inOrder}) {
    SCOPED_TRACE(how.fromRows == 1 ? "built in pieces" : "built in order");
    std::unique_ptr<KeyIndex> index;
    const auto failure = BuildFailure([&] {
      index = std::make_unique<KeyIndex>(table, 0, table.SharedCollation(), ignoreCase, maxKeys, how);
    });
    ASSERT_EQ(failure, expected ? std::optional<std::string>(*expected) : std::nullopt);
    if (failure) continue;
    ++reach.built;
    const bool nullKey = [&] {
      for (std::size_t row = 0; row < table.RowCount(); ++row)
        if (table.IsLive(row) && table.At(row, 0).IsNull()) return true;
      return false;
    }();
    EXPECT_EQ(index->Size(), model.Keys() + (nullKey ? 1 : 0));
    const std::vector<std::string> probes = Probes(table, keys);
    CheckLookupsAhead(*index, model, probes);
    CheckLookups(*index, model, probes);

    // Adds after the build: new keys through Locate and InsertAt, enough to grow the table.
    Model grown = model;
    const std::size_t adds = std::min<std::size_t>(maxKeys - model.Keys(), 2 * model.Keys() + 20);
    std::size_t row = table.RowCount();
    for (std::size_t i = 0; i < adds; ++i) {
      const std::string text = keys.Fresh();
      const KeyIndex::Spot spot = index->Locate(text);
      if (index->RowOf(spot)) continue;
      index->InsertAt(spot, table.StoreBytes(text), row);
      grown.Add(text, row++);
    }
    CheckLookupsAhead(*index, grown, probes);
    CheckLookups(*index, grown, probes);
  }
}

TEST(KeyIndexModel, RandomTablesAgreeWithThePlainModel) {
  const std::uint64_t first = FromEnvironment("QVTL_MODEL_SEED", 1);
  const std::uint64_t count = FromEnvironment("QVTL_MODEL_CASES", 300);
  Reach reach;
  for (std::uint64_t i = 0; i < count && !HasFailure(); ++i)
    RunCase(first + i, (first + i) % 10 == 0 ? 600 : 120, reach);
  std::cout << "key index model: " << count << " cases from seed " << first << ": " << reach.violations
            << " key violations, " << reach.full << " too large, " << reach.built << " built, "
            << reach.collated << " with keys that are not ASCII, " << reach.asciiLike
            << " with keys that can equal ASCII ones\n";
  if (first == 1 && count >= 300) {
    EXPECT_GT(reach.violations, 30u);
    EXPECT_GT(reach.full, 5u);
    EXPECT_GT(reach.built, 100u);
    EXPECT_GT(reach.asciiLike, 30u);
  }
}

// A table above the size where the build is split by default, on four threads with the
// default pieces: the same lookups as the model, and an equal key far from its twin found.
TEST(KeyIndexModel, ALargeTableSplitByDefaultAgreesWithThePlainModel) {
  std::mt19937_64 random(7);
  KeyMaker keys(random);
  Reach reach;
  ListTable table = RandomTable(keys, 40000, true, false, reach);
  KeyIndexSplit split;
  split.threads = 4;
  ASSERT_GE(table.RowCount(), split.fromRows);
  Model model(table.SharedCollation(), true);
  ASSERT_EQ(model.Build(table, KeyIndex::kMaxKeys), std::nullopt);
  KeyIndex index(table, 0, table.SharedCollation(), true, KeyIndex::kMaxKeys, split);
  CheckLookups(index, model, Probes(table, keys));

  std::size_t firstLive = 0;
  while (!table.IsLive(firstLive) || table.At(firstLive, 0).IsNull()) ++firstLive;
  const std::string twin = keys.MixedCase(std::string(table.At(firstLive, 0).Bytes()));
  const std::size_t last = table.AppendRow(0);
  table.At(last, 0) = table.TextValue(twin);
  EXPECT_EQ(
      BuildFailure([&] { KeyIndex(table, 0, table.SharedCollation(), true, KeyIndex::kMaxKeys, split); }),
      std::string(kViolation));
}

}  // namespace
}  // namespace qvtl
