#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"
#include "tests/support/CollationFacts.h"
#include "tests/support/TableBuilder.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::AddRow;
using testing::Cell;
using testing::DomainTable;
using testing::EmailTable;
using testing::TextAt;

constexpr std::size_t kEmail = 0, kName = 1, kFriend = 2;
constexpr std::size_t kDomain = 0, kState = 1;

// One call of the store and what it must return.
struct Add {
  bool domain;
  std::string value;
  bool friendFlag;
  bool added;
};
Add Email(std::string value, bool friendFlag, bool added) {
  return {false, std::move(value), friendFlag, added};
}
Add Domain(std::string value, bool friendFlag, bool added) {
  return {true, std::move(value), friendFlag, added};
}

// A row a list must hold at the end: its key field, its other text/number, or null.
struct Expected {
  Cell key;
  Cell second;           // Name of the Email List, State of the Domain List
  Cell third = nullptr;  // Friend of the Email List
};

struct AddCase {
  const char* name;
  std::vector<std::vector<Cell>> emailRows;
  std::vector<std::vector<Cell>> domainRows;
  std::vector<Add> adds;
  std::vector<Expected> emailAfter;   // every row of the Email List, in order
  std::vector<Expected> domainAfter;  // every row of the Domain List, in order
};

void Fill(ListTable& table, const std::vector<std::vector<Cell>>& rows) {
  for (const auto& row : rows) {
    std::size_t r = table.AppendRow();
    for (std::size_t column = 0; column < row.size(); ++column) {
      const Cell& cell = row[column];
      if (cell.kind == Cell::Kind::Text) table.At(r, column) = table.TextValue(cell.text);
      if (cell.kind == Cell::Kind::Integer) table.At(r, column) = Value::OfInteger(cell.integer);
    }
  }
}

void ExpectCell(const ListTable& table, std::size_t row, std::size_t column, const Cell& cell) {
  const Value& value = table.At(row, column);
  switch (cell.kind) {
    case Cell::Kind::Null:
      EXPECT_TRUE(value.IsNull()) << "row " << row << " column " << column;
      break;
    case Cell::Kind::Text:
      ASSERT_FALSE(value.IsNull()) << "row " << row << " column " << column;
      EXPECT_EQ(std::string(value.Bytes()), cell.text) << "row " << row << " column " << column;
      break;
    case Cell::Kind::Integer:
      ASSERT_FALSE(value.IsNull()) << "row " << row << " column " << column;
      EXPECT_EQ(value.Integer(), cell.integer) << "row " << row << " column " << column;
      break;
  }
}

void ExpectRows(const ListTable& table, const std::vector<Expected>& rows, bool email) {
  ASSERT_EQ(table.RowCount(), rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(table.RowState(row), 0);
    ExpectCell(table, row, 0, rows[row].key);
    ExpectCell(table, row, 1, rows[row].second);
    if (email) ExpectCell(table, row, 2, rows[row].third);
  }
}

class StoreAdds : public ::testing::TestWithParam<AddCase> {};

TEST_P(StoreAdds, AppendsOnlyNewValuesInTheirStoredForm) {
  const AddCase& c = GetParam();
  ListTable email = EmailTable();
  ListTable domain = DomainTable();
  Fill(email, c.emailRows);
  Fill(domain, c.domainRows);
  TdmTLAntiSpam store(std::move(email), std::move(domain));
  ASSERT_TRUE(store.FReady());
  int added = 0;
  for (const Add& add : c.adds) {
    bool result =
        add.domain ? store.AddDomain(add.value, add.friendFlag) : store.AddEmail(add.value, add.friendFlag);
    EXPECT_EQ(result, add.added) << (add.domain ? "AddDomain(" : "AddEmail(") << add.value << ")";
    added += result ? 1 : 0;
  }
  ExpectRows(store.cdsEmailList(), c.emailAfter, true);
  ExpectRows(store.cdsDomainList(), c.domainAfter, false);
  EXPECT_EQ(store.EmailList().changeCount + store.DomainList().changeCount, added);
}

const std::string k256(256, 'e');
const std::string k300 = std::string(256, 'f') + std::string(44, 'g');
const std::string k120 = std::string(100, 'd') + std::string(20, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreAdds,
    ::testing::Values(AddCase{"KnownEnemyStaysEnemyInItsOwnCase",
                              {{"Spam@Junk.Example", "Spam", 0}},
                              {},
                              {Email("spam@junk.EXAMPLE", true, false)},
                              {{"Spam@Junk.Example", "Spam", 0}},
                              {}},
                      AddCase{"SameAddressTwice",
                              {},
                              {},
                              {Email("a@b.example", true, true), Email("A@B.example", false, false)},
                              {{"a@b.example", "a@b.example", 1}},
                              {}},
                      AddCase{"EmptyAndSpacesOnlyAreTheEmptyText",
                              {},
                              {},
                              {Email("", false, true), Email("   ", true, false)},
                              {{"", "", 0}},
                              {}},
                      AddCase{"NullKeyDoesNotMatchEmpty",
                              {{nullptr, "no address", 1}},
                              {},
                              {Email("", false, true)},
                              {{nullptr, "no address", 1}, {"", "", 0}},
                              {}},
                      AddCase{"TrailingSpacesRemoved",
                              {{"a@b.example", "A", 1}},
                              {},
                              {Email("a@b.example  ", false, false), Email("c@d.example  ", false, true)},
                              {{"a@b.example", "A", 1}, {"c@d.example", "c@d.example", 0}},
                              {}},
                      AddCase{"TextUpToItsFirstNul",
                              {},
                              {},
                              {Email(std::string("a@b.example\0hidden", 18), true, true),
                               Email("a@b.example", true, false)},
                              {{"a@b.example", "a@b.example", 1}},
                              {}},
                      AddCase{"Exactly256Kept", {}, {}, {Email(k256, true, true)}, {{k256, k256, 1}}, {}},
                      AddCase{"LongerCutTo256",
                              {},
                              {},
                              {Email(k300, true, true), Email(k300.substr(0, 256) + "other", false, false)},
                              {{k300.substr(0, 256), k300.substr(0, 256), 1}},
                              {}},
                      AddCase{"SpacesBeforeTheCutRemoved",
                              {},
                              {},
                              {Email(std::string(250, 'h') + std::string(10, ' ') + "tail", true, true)},
                              {{std::string(250, 'h'), std::string(250, 'h'), 1}},
                              {}},
                      AddCase{"DomainCutTo100",
                              {},
                              {},
                              {Domain(k120, true, true), Domain(k120, false, false),
                               Domain(std::string(100, 'D') + "anything else", false, false)},
                              {},
                              {{k120.substr(0, 100), 2}}},
                      AddCase{"DomainStates",
                              {},
                              {{"old.example", 3}},
                              {Domain("friend.example", true, true), Domain("enemy.example", false, true),
                               Domain("OLD.example", true, false)},
                              {},
                              {{"old.example", 3}, {"friend.example", 2}, {"enemy.example", 3}}},
                      AddCase{"AddressAndDomainListsAreSeparate",
                              {},
                              {},
                              {Email("x.example", true, true), Domain("x.example", true, true)},
                              {{"x.example", "x.example", 1}},
                              {{"x.example", 2}}},
                      AddCase{"NonAsciiFollowsTheCollation",
                              {{"caf\xE9@x.example", "caf\xE9", 1}},
                              {},
                              {Email("CAF\xC9@X.EXAMPLE", false, false), Email("cafe@x.example", false, true),
                               Email(std::string(testing::kAsciiVariant.text) + "@x.example", false, true),
                               Email(std::string(testing::kAsciiVariant.ascii) + "@x.example", false, false)},
                              {{"caf\xE9@x.example", "caf\xE9", 1},
                               {"cafe@x.example", "cafe@x.example", 0},
                               {std::string(testing::kAsciiVariant.text) + "@x.example",
                                std::string(testing::kAsciiVariant.text) + "@x.example", 0}},
                              {}}),
    [](const ::testing::TestParamInfo<AddCase>& param) { return std::string(param.param.name); });

TEST(Store, DeletedRowsAreNotSeenAndKeepTheirPlace) {
  ListTable email = EmailTable();
  AddRow(email, {"gone@x.example", "Gone", 1}, kRowDeleted);
  AddRow(email, {"old@x.example", "Old", 1}, kRowSuperseded);
  TdmTLAntiSpam store(std::move(email), DomainTable());
  EXPECT_TRUE(store.AddEmail("GONE@x.example", false));
  EXPECT_TRUE(store.AddEmail("old@x.example", false));
  const ListTable& list = store.cdsEmailList();
  ASSERT_EQ(list.RowCount(), 4u);
  EXPECT_EQ(list.RowState(0), kRowDeleted);
  EXPECT_EQ(list.RowState(1), kRowSuperseded);
  EXPECT_EQ(TextAt(list, 2, kEmail), "GONE@x.example");
  EXPECT_EQ(list.RowState(2), 0);
  EXPECT_TRUE(list.changeLog.empty());
}

TEST(Store, ExtraFieldsAreNullInAppendedRowsAndNamesAreCutAt256) {
  using namespace field_types;
  ListTable email = testing::MakeTable({{"Id", kI4},
                                        {"Name", kString, 300},
                                        {"Email", kString, 300},
                                        {"Friend", kBoolean},
                                        {"Note", kString, 40}});
  AddRow(email, {7, "Seven", "seven@x.example", 1, "kept"});
  TdmTLAntiSpam store(std::move(email), DomainTable());
  ASSERT_TRUE(store.AddEmail(k300, false));
  const ListTable& list = store.cdsEmailList();
  EXPECT_TRUE(list.At(1, 0).IsNull());
  EXPECT_EQ(TextAt(list, 1, 1), k300.substr(0, 256));
  EXPECT_EQ(TextAt(list, 1, 2), k300.substr(0, 256));
  EXPECT_EQ(list.At(1, 3).Integer(), 0);
  EXPECT_TRUE(list.At(1, 4).IsNull());
  EXPECT_EQ(TextAt(list, 0, 4), "kept");
}

// A refusal of the table: the message, nothing appended, the change count kept; the refused row
// is dropped at once, so an add that the table accepts goes on working.
struct RefusalCase {
  const char* name;
  std::function<void(ListTable& email, ListTable& domain)> setUp;
  Add refused;
  std::string message;
  std::optional<Add> acceptedAfter = std::nullopt;
};

class StoreRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StoreRefusals, RefusedAddLeavesTheListAsItWas) {
  const RefusalCase& c = GetParam();
  using namespace field_types;
  ListTable email = testing::MakeTable({{"Email", kString, 256},
                                        {"Name", kString, 256},
                                        {"Friend", kBoolean},
                                        {"Extra", kString, 20},
                                        {"Code", kI4}});
  AddRow(email, {"known@x.example", "Known Person", 1, "x", 1});
  ListTable domain = testing::MakeTable({{"Domain", kString, 100}, {"State", kI2}, {"Extra", kString, 20}});
  AddRow(domain, {"known.example", 2, "x"});
  c.setUp(email, domain);
  TdmTLAntiSpam store(std::move(email), std::move(domain));
  auto call = [&store](const Add& add) {
    return add.domain ? store.AddDomain(add.value, add.friendFlag)
                      : store.AddEmail(add.value, add.friendFlag);
  };
  const StoreList& list = c.refused.domain ? store.DomainList() : store.EmailList();
  EXPECT_THROW_MSG(call(c.refused), Error, c.message);
  EXPECT_EQ(list.table.RowCount(), 1u);
  EXPECT_EQ(list.changeCount, 0);
  EXPECT_THROW_MSG(call(c.refused), Error, c.message);  // the same refusal again, not a stale row
  if (c.acceptedAfter) {
    EXPECT_TRUE(call(*c.acceptedAfter));
    EXPECT_EQ(list.table.RowCount(), 2u);
    EXPECT_EQ(list.changeCount, 1);
  }
}

KeyOrder KeyOn(std::initializer_list<KeyField> fields) {
  KeyOrder key;
  key.fields = fields;
  key.unique = true;
  return key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRefusals,
    ::testing::Values(
        RefusalCase{"ReadOnlyList", [](ListTable& e, ListTable&) { e.readOnly = true; },
                    Email("new@x.example", true, false), "cdsEmailList: Cannot modify a read-only dataset"},
        RefusalCase{"InsertsDisabled", [](ListTable&, ListTable& d) { d.insertsDisabled = true; },
                    Domain("new.example", true, false), "cdsDomainList: Inserts are not allowed"},
        RefusalCase{"RequiredExtraFieldLeftNull",
                    [](ListTable& e, ListTable&) { e.fields[3].flags = kFieldRequired; },
                    Email("new@x.example", true, false), "Field value required."},
        RefusalCase{"RequiredNameEmpty", [](ListTable& e, ListTable&) { e.fields[1].flags = kFieldRequired; },
                    Email("  ", true, false), "Field value required.", Email("new@x.example", true, true)},
        RefusalCase{"RequiredNumberLeftNull",
                    [](ListTable&, ListTable& d) {
                      d.fields[1].flags = kFieldRequired;
                      d.fields[2].flags = kFieldRequired;
                    },
                    Domain("new.example", true, false), "Field value required."},
        // A unique key the file declares on Name: the address is new, its name is not.
        RefusalCase{"DeclaredKeyOnAnotherField",
                    [](ListTable& e, ListTable&) {
                      e.uniqueKeys.push_back(KeyOn({{1, false, true}}));
                    },
                    Email("KNOWN PERSON", true, false), "Key violation.",
                    Email("someone@x.example", true, true)},
        // The default order as a unique key over two fields: nulls are equal, so the second row
        // whose Extra is null and whose State is 3 repeats the first.
        RefusalCase{"DeclaredKeyOverTwoFields",
                    [](ListTable&, ListTable& d) {
                      d.defaultOrder = KeyOn({{2, false, false}, {1, true, false}});
                      d.At(0, 2) = Value::Null();
                      d.At(0, 1) = Value::OfInteger(3);
                    },
                    Domain("new.example", false, false), "Key violation.",
                    Domain("friend.example", true, true)},
        RefusalCase{"DeclaredKeyWithCase",
                    [](ListTable&, ListTable& d) {
                      d.uniqueKeys.push_back(KeyOn({{2, false, false}}));
                      d.At(0, 2) = Value::Null();
                    },
                    Domain("new.example", false, false), "Key violation."}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(Store, ReadOnlyListStillAnswersForKnownValues) {
  ListTable email = EmailTable();
  AddRow(email, {"known@x.example", "Known", 1});
  email.readOnly = true;
  TdmTLAntiSpam store(std::move(email), DomainTable());
  EXPECT_FALSE(store.AddEmail("KNOWN@x.example", false));
}

TEST(Store, DeclaredKeysLikeTheDomainListsAcceptNewDomains) {
  // DEFAULT_ORDER 16385 and PRIMARY_KEY 1: the order (case ignored) unique, and a key with case.
  ListTable domain = DomainTable();
  AddRow(domain, {"b.example", 2});
  domain.defaultOrder = KeyOn({{0, false, true}});
  domain.defaultOrder->primary = true;
  domain.uniqueKeys.push_back(KeyOn({{0, false, false}}));
  TdmTLAntiSpam store(EmailTable(), std::move(domain));
  EXPECT_TRUE(store.AddDomain("a.example", false));
  EXPECT_FALSE(store.AddDomain("B.EXAMPLE", false));
  EXPECT_TRUE(store.AddDomain("c.example", true));
  EXPECT_EQ(store.cdsDomainList().RowCount(), 3u);
}

// The declared key with case on Domain is left out while the bytes of a value decide its
// equality; where the locale's tailoring makes a value equal with case but not without it, the
// key still refuses it, also after many adds it took no part in.
TEST(Store, DeclaredKeyWithCaseStillRefusesWhereTheLocaleMakesCaseMatter) {
  struct Case {
    const char* name;
    std::uint32_t lcid;
    const char* codePage;
    std::string loaded;
    std::string added;
    bool refused;
  };
  std::vector<Case> cases = {
      {"AsciiVariantIsEqualWithoutCaseToo", 0x0409, "1252", testing::kAsciiVariant.text,
       testing::kAsciiVariant.ascii, false},
      {"AsciiOtherCase", 0x041F, "1254", "info.tr", "INFO.TR", false},
  };
  if (const auto& pair = testing::kCaseOnlyEquality) {
    cases.push_back({"EqualOnlyWithCase", pair->lcid, pair->codePage, pair->text, pair->ascii, true});
    cases.push_back(
        {"EqualOnlyWithCaseTheOtherWayRound", pair->lcid, pair->codePage, pair->ascii, pair->text, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListTable domain(CodePage::Open(c.codePage));
    domain.fields = DomainTable().fields;
    domain.SetLocale(c.lcid);
    for (int i = 0; i < 100; ++i)
      AddRow(domain, {std::string("d").append(std::to_string(i)).append(".example"), 2});
    AddRow(domain, {c.loaded, 2});
    domain.defaultOrder = KeyOn({{0, false, true}});
    domain.defaultOrder->primary = true;
    domain.uniqueKeys.push_back(KeyOn({{0, false, false}}));
    TdmTLAntiSpam store(EmailTable(), std::move(domain));
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(store.AddDomain(std::string("new").append(std::to_string(i)).append(".example"), true));
    if (c.refused) {
      EXPECT_THROW_MSG(store.AddDomain(c.added, true), Error, "Key violation.");
    } else {
      EXPECT_FALSE(store.AddDomain(c.added, true));
    }
    EXPECT_EQ(store.cdsDomainList().RowCount(), 201u);
    EXPECT_TRUE(store.AddDomain("later.example", false));
  }
}

TEST(Store, TablesBuiltInMemoryAreChecked) {
  using namespace field_types;
  EXPECT_THROW_MSG(TdmTLAntiSpam(testing::MakeTable({{"Email", kString}, {"Name", kString}}), DomainTable()),
                   Error, "cdsEmailList: Field 'Friend' not found");
  ListTable twice = DomainTable();
  AddRow(twice, {"a.example", 2});
  AddRow(twice, {"A.EXAMPLE", 3});
  EXPECT_THROW_MSG(TdmTLAntiSpam(EmailTable(), std::move(twice)), Error, "Key violation.");
}

TEST(Store, InMemoryStoreIsReadyWithChangeLoggingOff) {
  TdmTLAntiSpam store(EmailTable(), DomainTable());
  EXPECT_TRUE(store.FReady());
  EXPECT_FALSE(store.cdsEmailList().changeLogging);
  EXPECT_EQ(store.cdsEmailList().componentName, "cdsEmailList");
  EXPECT_EQ(store.cdsDomainList().componentName, "cdsDomainList");
  ASSERT_NE(store.EmailList().index, nullptr);
}

TEST(StoreSlot, CreatesOnFirstUseAndDiscards) {
  int created = 0;
  AntiSpamStoreSlot slot([&created] {
    ++created;
    return std::make_unique<TdmTLAntiSpam>(EmailTable(), DomainTable());
  });
  EXPECT_EQ(slot.Get(), nullptr);
  TdmTLAntiSpam& first = slot.GetOrCreate();
  EXPECT_EQ(&slot.GetOrCreate(), &first);
  EXPECT_EQ(created, 1);
  slot.Discard();
  EXPECT_EQ(slot.Get(), nullptr);
  slot.GetOrCreate();
  EXPECT_EQ(created, 2);
}

}  // namespace
}  // namespace qvtl
