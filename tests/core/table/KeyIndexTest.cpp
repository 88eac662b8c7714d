#include "core/table/KeyIndex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/table/ListTable.h"
#include "tests/support/CollationFacts.h"
#include "tests/support/CollidingKeys.h"
#include "tests/support/TableBuilder.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::AddRow;
using testing::Cell;

constexpr std::uint32_t kEnglishUs = 0x0409;
constexpr std::uint32_t kTurkish = 0x041F;
constexpr std::uint32_t kHungarian = 0x040E;

ListTable KeyTable(std::uint32_t lcid, const char* codePage) {
  ListTable table(CodePage::Open(codePage));
  FieldDescriptor key;
  key.name = "Email";
  key.type = field_types::kString;
  key.width = 256;
  table.fields.push_back(key);
  table.SetLocale(lcid);
  return table;
}

KeyIndex IndexOf(const ListTable& table, bool ignoreCase = true) {
  return KeyIndex(table, 0, table.SharedCollation(), ignoreCase);
}

struct LookupCase {
  const char* name;
  std::vector<std::string> keys;  // one row each
  std::string probe;
  std::optional<std::size_t> row;
  std::uint32_t lcid = kEnglishUs;
  const char* codePage = "1252";
  bool ignoreCase = true;
};

class KeyIndexLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(KeyIndexLookup, FindsTheRowWhoseKeyCollatesEqual) {
  const LookupCase& c = GetParam();
  ListTable table = KeyTable(c.lcid, c.codePage);
  for (const std::string& key : c.keys) AddRow(table, {Cell(key)});
  KeyIndex built = IndexOf(table, c.ignoreCase);
  EXPECT_EQ(built.Find(c.probe), c.row) << "index built over the rows";

  // The same keys inserted one by one after building over an empty table.
  ListTable empty = KeyTable(c.lcid, c.codePage);
  KeyIndex grown = IndexOf(empty, c.ignoreCase);
  for (std::size_t row = 0; row < table.RowCount(); ++row) grown.Insert(table.At(row, 0).Bytes(), row);
  EXPECT_EQ(grown.Find(c.probe), c.row) << "index filled by Insert";

  // And by Locate and InsertAt, the add path of the store.
  KeyIndex located = IndexOf(empty, c.ignoreCase);
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    std::string_view key = table.At(row, 0).Bytes();
    KeyIndex::Spot spot = located.Locate(key);
    ASSERT_EQ(located.RowOf(spot), std::nullopt) << "key " << row;
    located.InsertAt(spot, key, row);
  }
  EXPECT_EQ(located.RowOf(located.Locate(c.probe)), c.row) << "index filled by InsertAt";
  EXPECT_EQ(located.Find(c.probe), c.row) << "Find after InsertAt";
}

const std::string kVariant = testing::kAsciiVariant.text;
const std::string kVariantAscii = testing::kAsciiVariant.ascii;

const LookupCase kLookupCases[] = {
    LookupCase{"AsciiOtherCase", {"alice@x.com", "Bob@Y.org"}, "BOB@y.ORG", 1},
    LookupCase{"AsciiMissing", {"alice@x.com", "Bob@Y.org"}, "bob@y.or", std::nullopt},
    LookupCase{"TrailingSpaceCounts", {"bob@y.org"}, "bob@y.org ", std::nullopt},
    LookupCase{"HyphenCounts", {"a-b@x.com"}, "ab@x.com", std::nullopt},
    LookupCase{"EmptyKey", {"a", ""}, "", 1},
    LookupCase{"AccentCounts", {"cafe@x.com"}, "caf\xE9@x.com", std::nullopt},
    LookupCase{"AccentedOtherCase", {"cafe@x.com", "caf\xE9@x.com"}, "CAF\xC9@X.COM", 1},
    // An ASCII key can equal a key that is not ASCII, in both directions.
    LookupCase{"AsciiProbeFindsVariant", {"x@y.com", kVariant + "@x.com"}, kVariantAscii + "@x.com", 1},
    LookupCase{"VariantProbeFindsAscii", {kVariantAscii + "@x.com", "x@y.com"}, kVariant + "@X.com", 0},
    LookupCase{"SoftHyphenIgnorable",
               {"ab@x.com"},
               "a\xAD"
               "b@x.com",
               0},
    LookupCase{"TurkishAsciiI", {"info@x.tr"}, "INFO@X.TR", 0, kTurkish, "1254"},
    LookupCase{"HungarianDigraphsStayApart", {"ccs"}, "cscs", std::nullopt, kHungarian, "1250"},
    LookupCase{"HungarianCase", {"ccs"}, "CCS", 0, kHungarian, "1250"},
    LookupCase{"TrailByteNotFolded", {"\x83\x41"}, "\x83\x61", std::nullopt, kEnglishUs, "932"},
    LookupCase{
        "WithCaseOtherCaseMissing", {"Info@x.com"}, "info@x.com", std::nullopt, kEnglishUs, "1252", false},
    LookupCase{"WithCaseSameBytes", {"info@x.com", "Info@x.com"}, "Info@x.com", 1, kEnglishUs, "1252", false},
    // The sharp s is "ss" to both systems.
    LookupCase{"SharpSIsSs",
               {"strasse@x.de"},
               "stra\xDF"
               "e@x.de",
               0},
    // Control characters and no-break spaces count; an ignorable soft hyphen makes a key that is
    // not ASCII equal to an ASCII one, with case and without, found from either side.
    LookupCase{"ControlCharacterCounts",
               {"ab@x.com"},
               std::string("a\x01"
                           "b@X.com"),
               std::nullopt},
    LookupCase{"NoBreakSpaceIsNotSpace",
               {"a b"},
               "A\xA0"
               "B",
               std::nullopt},
    LookupCase{"AsciiFindsIgnorableSoftHyphen",
               {"a\xAD"
                "b@x.com"},
               "AB@x.com",
               0},
    LookupCase{"WithCaseIgnorableSoftHyphen",
               {"ab"},
               "a\xAD"
               "b",
               0,
               kEnglishUs,
               "1252",
               false},
#ifndef _WIN32
    // ICU: fullwidth letters are variants; Turkish dotless and dotted i are case pairs.
    LookupCase{"TurkishDotlessI", {"\xFD\xFE\xFDk"}, "I\xDEIK", 0, kTurkish, "1254"},
    LookupCase{"FullwidthEqualsAscii", {"ab@x.com"}, "\x82\x60\x82\x61@x.com", 0, kEnglishUs, "932"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyIndexLookup, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& param) {
                           return std::string(param.param.name);
                         });

struct BuildCase {
  const char* name;
  std::vector<std::pair<Cell, std::uint8_t>> rows;  // key and row state
  bool violation;
  bool changeSet = false;
};

class KeyIndexBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(KeyIndexBuild, EqualLiveKeysAreAViolation) {
  const BuildCase& c = GetParam();
  ListTable table = KeyTable(kEnglishUs, "1252");
  table.changeSet = c.changeSet;
  for (const auto& [key, state] : c.rows) AddRow(table, {key}, state);
  if (c.violation) {
    EXPECT_THROW_MSG(IndexOf(table), Error, "Key violation.");
  } else {
    EXPECT_EQ(IndexOf(table).Size(), table.LiveRowCount());
  }
}

const BuildCase kBuildCases[] = {
    BuildCase{"DistinctKeys", {{"a@x", 0}, {"b@x", 0}, {"", 0}}, false},
    BuildCase{"AsciiOtherCase", {{"a@x", 0}, {"b@x", 0}, {"A@X", 0}}, true},
    BuildCase{"AccentedOtherCase", {{"caf\xE9", 0}, {"CAF\xC9", 0}}, true},
    BuildCase{"AsciiAndVariant", {{testing::kAsciiVariant.ascii, 0}, {testing::kAsciiVariant.text, 0}}, true},
    BuildCase{"IgnorableSoftHyphen",
              {{"a\xAD"
                "b",
                0},
               {"AB", 0}},
              true},
    BuildCase{"TwoNulls", {{nullptr, 0}, {nullptr, 0}}, true},
    BuildCase{"NullAndEmpty", {{nullptr, 0}, {"", 0}}, false},
    BuildCase{"DeletedRowDoesNotCount", {{"a@x", 2}, {"A@X", 0}}, false},
    BuildCase{"SupersededAndFreeSlotDoNotCount", {{"a@x", 1}, {"A@X", 32}, {"a@X", 8}}, false},
    BuildCase{"InsertedAndModifiedAreLive", {{"a@x", 4}, {"A@X", 8}}, true},
    BuildCase{"ChangeSetRowsAreAllLive", {{"a@x", 2}, {"A@X", 0}}, true, true},
    // A first row that the index passes over: the rows after it are still compared with each other.
    BuildCase{"OtherCaseAfterAFirstRowWithoutKey", {{nullptr, 0}, {"Q.EXAMPLE", 0}, {"q.example", 0}}, true},
    BuildCase{"OtherCaseAfterAFirstDeletedRow", {{"a@x", 2}, {"Q.EXAMPLE", 0}, {"q.example", 0}}, true},
    BuildCase{"OtherCaseAfterFirstRowsNotLive",
              {{"a@x", 1}, {"b@x", 3}, {"c@x", 32}, {"Q.EXAMPLE", 0}, {"d@x", 0}, {"q.example", 8}},
              true},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyIndexBuild, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& param) {
                           return std::string(param.param.name);
                         });

// Whatever the first rows are, a key is found in the row that holds it: the index passes over
// rows without a key and rows that are not live, and must not take a later row for one of them.
TEST(KeyIndex, FindsTheRowOfAKeyAfterRowsItPassesOver) {
  struct Leading {
    const char* name;
    Cell key;
    std::uint8_t state;
  };
  const Leading leadings[] = {
      {"NoKey", nullptr, 0},   {"Superseded", "a@x", 1},
      {"Deleted", "a@x", 2},   {"SupersededAndDeleted", "a@x", 3},
      {"FreeSlot", "a@x", 32}, {"Inserted", "a@x", 4},
      {"Modified", "a@x", 8},
  };
  for (const Leading& leading : leadings) {
    for (std::size_t count = 1; count <= 3; ++count) {
      SCOPED_TRACE(std::string(leading.name) + " x" + std::to_string(count));
      ListTable table = KeyTable(kEnglishUs, "1252");
      for (std::size_t i = 0; i < count; ++i) AddRow(table, {leading.key}, leading.state);
      const std::size_t first = AddRow(table, {"Q.EXAMPLE"});
      const std::size_t second = AddRow(table, {"b@x"});
      if (table.IsLive(0) && count > 1) {  // two live nulls, or two equal keys
        EXPECT_THROW_MSG(IndexOf(table), Error, "Key violation.");
        continue;
      }
      KeyIndex index = IndexOf(table);
      EXPECT_EQ(index.Find("q.example"), first);
      EXPECT_EQ(index.Find("B@X"), second);
      EXPECT_EQ(index.RowOf(index.Locate("q.EXAMPLE")), first);
      EXPECT_EQ(index.Find("a@x"), table.IsLive(0) && leading.key.kind != Cell::Kind::Null
                                       ? std::optional<std::size_t>(0)
                                       : std::nullopt);
    }
  }
}

// The build looks keys up many rows after it reads them: equal keys far apart, in either order of
// ASCII and collation-only keys, are still found.
TEST(KeyIndex, BuildFindsEqualKeysFarApart) {
  struct Case {
    const char* name;
    std::size_t at;
    std::string key;
    std::size_t equalAt;
    std::string equal;
  };
  const Case cases[] = {
      {"AsciiOtherCase", 3, "dup@x.com", 900, "DUP@X.COM"},
      {"VariantThenAscii", 5, kVariant + "@x.com", 700, kVariantAscii + "@X.COM"},
      {"AsciiThenSoftHyphen", 40, "user1234@x.com", 41,
       "user12\xAD"
       "34@x.com"},
      {"NonAsciiOtherCase", 1, "caf\xE9@x.com", 999, "CAF\xC9@X.COM"},
  };
  for (const Case& c : cases) {
    ListTable table = KeyTable(kEnglishUs, "1252");
    for (std::size_t row = 0; row < 1000; ++row) {
      if (row == c.at) {
        AddRow(table, {Cell(c.key)});
      } else if (row == c.equalAt) {
        AddRow(table, {Cell(c.equal)});
      } else {
        AddRow(table, {Cell("user" + std::to_string(row) + "@example.com")});
      }
    }
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(IndexOf(table), Error, "Key violation.");
    table.At(c.equalAt, 0) = table.TextValue("other@x.com");
    KeyIndex index = IndexOf(table);
    EXPECT_EQ(index.Find(c.equal), c.at);
    EXPECT_EQ(index.Find("OTHER@x.com"), c.equalAt);
  }
}

// The limit stands in for the 32-bit numbering of entries: a list that reaches it fails with
// the core's Error, whose text a user can read, and the index stays as it was.
TEST(KeyIndex, AKeyBeyondTheLimitFailsAndLeavesTheIndexAsItWas) {
  constexpr std::string_view kFull = "The list is too large for its key index.";
  ListTable table = KeyTable(kEnglishUs, "1252");
  AddRow(table, {"a@x.com"});
  AddRow(table, {"b@x.com"});
  AddRow(table, {nullptr});  // a null key takes no entry
  AddRow(table, {"c\x85@x.com"});
  EXPECT_THROW_MSG(KeyIndex(table, 0, table.SharedCollation(), true, 2), Error, kFull);

  KeyIndex index(table, 0, table.SharedCollation(), true, 3);
  EXPECT_THROW_MSG(index.Insert(table.StoreBytes("d@x.com"), 4), Error, kFull);
  EXPECT_THROW_MSG(index.Insert(table.StoreBytes("d\x85@x.com"), 4), Error, kFull);
  KeyIndex::Spot spot = index.Locate("e@x.com");
  EXPECT_THROW_MSG(index.InsertAt(spot, table.StoreBytes("e@x.com"), 4), Error, kFull);
  EXPECT_EQ(index.Size(), 4u);
  EXPECT_EQ(index.Find("D@X.COM"), std::nullopt);
  EXPECT_EQ(index.Find("E@X.COM"), std::nullopt);
  EXPECT_EQ(index.Find("B@X.COM"), 1u);
  EXPECT_EQ(index.Find("C\x85@X.COM"), 3u);
}

TEST(KeyIndex, NullKeyMatchesNoText) {
  ListTable table = KeyTable(kEnglishUs, "1252");
  AddRow(table, {nullptr});
  KeyIndex index = IndexOf(table);
  EXPECT_EQ(index.Find(""), std::nullopt);
  EXPECT_EQ(index.Size(), 1u);
}

// Many ASCII keys, then keys that need the collation side, which takes in the ASCII entries
// only when such a key first comes, and again those added after it.
TEST(KeyIndex, GrowsAndKeepsBothSidesInStep) {
  ListTable table = KeyTable(kEnglishUs, "1252");
  KeyIndex index = IndexOf(table);
  const std::size_t count = 50000;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("user" + std::to_string(i) + "@example.com");
  std::size_t row = 0;
  for (const std::string& key : keys) index.Insert(table.StoreBytes(key), row++);
  for (std::size_t i = 0; i < count; i += 997) {
    ASSERT_EQ(index.Find("USER" + std::to_string(i) + "@EXAMPLE.COM"), i);
  }
  // A key with an ignorable soft hyphen equals an ASCII entry.
  EXPECT_EQ(index.Find("user12\xAD"
                       "34@example.com"),
            1234u);
  EXPECT_EQ(index.Find("user12\xAD"
                       "34@example.net"),
            std::nullopt);

  index.Insert(table.StoreBytes(kVariant + "@x.com"), row++);
  EXPECT_EQ(index.Find(kVariantAscii + "@X.COM"), count);  // an ASCII probe finds the non-ASCII entry
  for (std::size_t i = 0; i < 1000; ++i)
    index.Insert(table.StoreBytes("late" + std::to_string(i) + "@x.com"), row++);
  EXPECT_EQ(index.Find("late7\xAD"
                       "77@x.com"),
            count + 1 + 777);  // entries added after the first
  EXPECT_EQ(index.Find("LATE999@x.com"), count + 1 + 999);
  EXPECT_EQ(index.Size(), count + 1 + 1000);
}

// The bytes decide for a printable ASCII key until a key that could equal one without being
// one is in the index. Where the locale has a text that equals an ASCII text with case but not
// without it, that text is such a key.
TEST(KeyIndex, BytesDecideOnlyWhileNoKeyNeedsTheCollation) {
  ListTable table = KeyTable(kEnglishUs, "1252");
  AddRow(table, {Cell("info@x.example")});
  AddRow(table, {Cell("caf\xE9")});  // not ASCII, and no ASCII text can equal it
  KeyIndex index = IndexOf(table);
  EXPECT_TRUE(index.BytesDecide("INFO@X.EXAMPLE"));
  EXPECT_TRUE(index.BytesDecide(""));
  EXPECT_FALSE(index.BytesDecide("caf\xE9"));
  index.Insert(table.StoreBytes(testing::kAsciiVariant.text), 2);
  EXPECT_FALSE(index.BytesDecide("INFO@X.EXAMPLE"));

  const auto& pair = testing::kCaseOnlyEquality;
  if (!pair) GTEST_SKIP() << "no text here equals an ASCII text with case only";
  ListTable local = KeyTable(pair->lcid, pair->codePage);
  AddRow(local, {Cell(pair->text)});
  KeyIndex withoutCase = IndexOf(local);
  KeyIndex withCase = IndexOf(local, false);
  EXPECT_FALSE(withoutCase.BytesDecide(pair->ascii));
  EXPECT_EQ(withCase.Find(pair->ascii), 0u) << "equal with case";
  EXPECT_EQ(withoutCase.Find(pair->ascii), std::nullopt) << "yet not equal without it";
}

// Keys crafted so that the old unkeyed hash put them all into one probe chain (each add then
// walked all of them: 160,000 such addresses took 52 s) are spread by the keyed hash like any
// others, whether the index is built over them or they are added one by one.
TEST(KeyIndex, KeysCraftedAgainstTheOldHashDoNotShareAProbeChain) {
  const std::vector<std::string> keys = testing::CollidingKeys(2000);
  for (const std::string& key : keys)
    ASSERT_EQ(testing::UnkeyedHash(key) & 0xFFFFFFFF, testing::UnkeyedHash(keys[0]) & 0xFFFFFFFF) << key;

  ListTable table = KeyTable(kEnglishUs, "1252");
  for (const std::string& key : keys) AddRow(table, {Cell(key)});
  KeyIndex built = IndexOf(table);
  ListTable empty = KeyTable(kEnglishUs, "1252");
  KeyIndex added = IndexOf(empty);
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    std::string_view key = table.At(row, 0).Bytes();
    KeyIndex::Spot spot = added.Locate(added.LookAhead(key));
    added.InsertAt(spot, key, row);
  }
  for (const KeyIndex* index : {&built, &added}) {
    // Random keys at this load have chains of a dozen or so; the old hash gave one of 2,000.
    EXPECT_LE(index->LongestProbe(), 64u);
    for (std::size_t row = 0; row < keys.size(); row += 97) EXPECT_EQ(index->Find(keys[row]), row);
  }
}

}  // namespace
}  // namespace qvtl
