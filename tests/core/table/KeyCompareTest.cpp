/*
 * Tests how rows are ordered and matched by a key order: field by field, ascending or descending,
 * with or without letter case. The parameterized comparison cases hold CompareRowKeys and the byte
 * keys of AppendRowKey to the same expected sign. The sorting tests then check LiveRowsInOrder
 * against fixed row lists, against CompareRowKeys on neighbouring rows, and against a plain stable
 * sort. The last group feeds small tables to CheckUniqueKey and expects an error where two live
 * rows have equal keys. Cases hold functions that make values rather than values, because a text
 * is stored through its table, and that table exists only while the test runs.
 */
#include "core/table/KeyCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/table/ListTable.h"
#include "tests/support/TableBuilder.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::AddRow;
using testing::Cell;
using testing::MakeTable;
using testing::TextAt;

using MakeValue = std::function<Value(ListTable&)>;

// The table parameter goes unused here and in the other makers of plain numbers; it is there so
// that numbers and texts share one signature and can stand in the same case list.
MakeValue Int(std::int64_t v) {
  return [v](ListTable&) { return Value::OfInteger(v); };
}
MakeValue Real(double v) {
  return [v](ListTable&) { return Value::OfReal(v); };
}
MakeValue Text(std::string v) {
  // The text is copied into the closure when the case list is built, and enters a table's storage
  // only when the test calls the closure with its own table.
  return [v](ListTable& table) { return table.TextValue(v); };
}
MakeValue Stamp(std::int64_t date, std::uint32_t millis) {
  return [=](ListTable&) { return Value::OfDateTime(date, millis); };
}
MakeValue Null() {
  return [](ListTable&) { return Value::Null(); };
}
// A fixed-point value: sign, decimal places and all digits of the precision.
MakeValue Fixed(bool negative, int decimals, std::string digits) {
  // Captures by copy, since the closure is kept in the case list and runs long after the arguments
  // of Fixed are gone.
  return [=](ListTable& table) {
    // The braces make a string of exactly two characters, the sign byte and the count of decimal
    // places; parentheses would select the constructor that takes a length and a fill character.
    // Fixed(true, 2, "0300") thus yields the sign byte, a byte of value 2 and the digits 0300,
    // which stands for -3.00.
    std::string bytes{negative ? FixedPoint::kSignBit : '\0', static_cast<char>(decimals)};
    return table.TextValue(bytes + digits);
  };
}
MakeValue Wide(std::u16string text) {
  return [text](ListTable& table) {
    std::string bytes;
    // Writes each UTF-16 unit low byte first, whatever the byte order of the machine: U+00E9
    // becomes E9 00. The bytes then go in through the same TextValue call as narrow text.
    for (char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return table.TextValue(bytes);
  };
}

struct CompareCase {
  // Becomes part of the test's name, so it must be unique within the list and made of letters and
  // digits, as GoogleTest requires.
  const char* name;
  FieldType type;
  MakeValue a;
  MakeValue b;
  int expected;  // sign of a against b, ascending
  // A case that gives no sixth value is compared with letter case counting.
  bool ignoreCase = false;
};

// Reduces a comparison result to -1, 0 or 1, because std::string::compare promises only the sign
// and not the size of its result. For -7 this is 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

class KeyComparison : public ::testing::TestWithParam<CompareCase> {};

// Each case runs through both directions, both argument orders and both ways of comparing, so one
// expected sign covers six checks. A new field type needs only a line in the case list to get them
// all.
TEST_P(KeyComparison, CompareAndByteKeysAgreeBothWays) {
  const CompareCase& c = GetParam();
  ListTable table = MakeTable({{"Field", c.type, 40}});
  std::size_t a = table.AppendRow();
  table.At(a, 0) = c.a(table);
  std::size_t b = table.AppendRow();
  table.At(b, 0) = c.b(table);
  for (bool descending : {false, true}) {
    KeyOrder order;
    order.fields.push_back(KeyField{0, descending, c.ignoreCase});
    // Descending flips the sign and leaves 0 as it is, so equal values must stay equal in both
    // directions.
    int expected = descending ? -c.expected : c.expected;
    EXPECT_EQ(Sign(CompareRowKeys(table, order, a, b)), expected) << "descending " << descending;
    // Swapping the rows must negate the result; a comparison without this property is not a valid
    // order for a sort.
    EXPECT_EQ(Sign(CompareRowKeys(table, order, b, a)), -expected) << "descending " << descending;
    // Declared inside the loop because AppendRowKey adds to the string it is given; bytes left
    // from the ascending pass would otherwise precede the descending key.
    std::string keyA;
    std::string keyB;
    AppendRowKey(table, order, a, keyA);
    AppendRowKey(table, order, b, keyB);
    // std::string compares its characters as unsigned bytes, so the keys must sort correctly byte
    // by byte with no knowledge of the field type. Where 0 is expected the two keys must be
    // identical in bytes and length, as for 1.50 and 1.5 in FixedTrailingZeros.
    EXPECT_EQ(Sign(keyA.compare(keyB)), expected) << "byte keys, descending " << descending;
  }
}

// The built-in < and == are false for NaN against any number, so it needs a place by rule:
// FloatNaNLast puts it after 1e300 when ascending.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Many pairs are chosen so that a simpler comparison gives the wrong sign. 0xFFFFFFFF read as a
// signed 32-bit number would be -1 and sort before 1. In FixedMoreIntegerDigits the digits 0009999
// with three decimals are 9.999, below 10, although the bare digits 9999 exceed 10. Byte values
// that contain a zero are built with an explicit length, since a plain literal would end at that
// zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyComparison,
    ::testing::Values(
        CompareCase{"IntNegativeFirst", field_types::kI4, Int(-5), Int(3), -1},
        CompareCase{"Int8Extremes", field_types::kI8, Int(std::numeric_limits<std::int64_t>::min()),
                    Int(std::numeric_limits<std::int64_t>::max()), -1},
        CompareCase{"UIntAboveSignedRange", field_types::kUi4, Int(0xFFFFFFFF), Int(1), 1},
        CompareCase{"UInt8IsUnsigned", FieldType::Make(FieldClass::UInt, 8), Int(-1), Int(1), 1},
        CompareCase{"BooleanFalseFirst", field_types::kBoolean, Int(0), Int(1), -1},
        CompareCase{"BooleanAsUnsigned", field_types::kBoolean, Int(-1), Int(1), 1},
        CompareCase{"NullBeforeValue", field_types::kI2, Null(),
                    Int(std::numeric_limits<std::int16_t>::min()), -1},
        CompareCase{"NullBeforeEmptyText", field_types::kString, Null(), Text(""), -1},
        CompareCase{"NullsEqual", field_types::kString, Null(), Null(), 0},
        CompareCase{"TextCaseIgnored", field_types::kString, Text("Mail@X.example"), Text("mail@x.EXAMPLE"),
                    0, true},
        CompareCase{"TextCaseCounts", field_types::kString, Text("abc"), Text("ABC"), -1},
        CompareCase{"TextAccentCounts", field_types::kString, Text("cote"), Text("c\xF4te"), -1, true},
        CompareCase{"TextByLocaleNotBytes", field_types::kString, Text("_a"), Text("a"), -1, true},
        CompareCase{"TextLowercaseBeforeUppercase", field_types::kString, Text("a"), Text("B"), -1},
        CompareCase{"WideTextCaseIgnored", field_types::kWideString, Wide(u"Ab\u00E9"), Wide(u"aB\u00C9"), 0,
                    true},
        CompareCase{"FloatOrder", field_types::kR8, Real(-1.5), Real(0.25), -1},
        CompareCase{"FloatZeroSigns", field_types::kR8, Real(-0.0), Real(0.0), 0},
        CompareCase{"FloatNaNLast", field_types::kR8, Real(kNaN), Real(1e300), 1},
        CompareCase{"DateOrder", field_types::kDate, Int(20240101), Int(20231231), 1},
        CompareCase{"TimeOrder", field_types::kTime, Int(1000), Int(86399999), -1},
        CompareCase{"DateTimeByMillis", field_types::kDateTime, Stamp(20240101, 5), Stamp(20240101, 6), -1},
        CompareCase{"DateTimeByDateFirst", field_types::kDateTime, Stamp(20240102, 0),
                    Stamp(20240101, 86399999), 1},
        CompareCase{"FixedByValue", field_types::kFixed, Fixed(false, 2, "001250"), Fixed(false, 2, "000275"),
                    1},
        CompareCase{"FixedTrailingZeros", field_types::kFixed, Fixed(false, 2, "0150"),
                    Fixed(false, 1, "015"), 0},
        CompareCase{"FixedMoreIntegerDigits", field_types::kFixed, Fixed(false, 3, "0009999"),
                    Fixed(false, 0, "0010"), -1},
        CompareCase{"FixedNegatives", field_types::kFixed, Fixed(true, 2, "0300"), Fixed(true, 2, "0200"),
                    -1},
        CompareCase{"FixedNegativeBeforePositive", field_types::kFixed, Fixed(true, 0, "1"),
                    Fixed(false, 0, "0"), -1},
        CompareCase{"FixedZeroSigns", field_types::kFixed, Fixed(true, 2, "0000"), Fixed(false, 2, "0000"),
                    0},
        CompareCase{"BytesOrder", field_types::kBinHex, Text(std::string("a\0b", 3)),
                    Text(std::string("a\0c", 3)), -1},
        CompareCase{"BytesPrefixFirst", field_types::kBinHex, Text("a"), Text(std::string("a\0", 2)), -1}),
    [](const ::testing::TestParamInfo<CompareCase>& param) { return std::string(param.param.name); });

// The fields are listed by precedence, the first one deciding before the next is looked at. Each
// is given as column index, descending, ignore case.
KeyOrder Order(std::initializer_list<KeyField> fields, bool unique = false) {
  KeyOrder order;
  order.fields = fields;
  order.unique = unique;
  return order;
}

// Without letter case, rows 1 and 2 tie, and so do rows 0 and 5; each pair must come out with the
// lower row number first. Row 6 would sort first by its text, so its absence shows that it was
// left out and not merely placed last.
TEST(LiveRowsInOrder, EqualKeysKeepInsertionOrderAndOtherRowsAreLeftOut) {
  ListTable table = MakeTable({{"Domain", field_types::kString, 100}});
  AddRow(table, {"b.example"});                // 0
  AddRow(table, {"A.example"});                // 1
  AddRow(table, {"a.example"});                // 2
  AddRow(table, {"a.EXAMPLE"}, kRowDeleted);   // 3
  AddRow(table, {"c.example"});                // 4
  AddRow(table, {"B.example"});                // 5
  AddRow(table, {"0.example"}, kRowFreeSlot);  // 6
  EXPECT_EQ(LiveRowsInOrder(table, Order({{0, false, true}})), (std::vector<std::size_t>{1, 2, 0, 5, 4}));
}

// The two null rows come out as 1, 4 in both directions. Descending is therefore not the ascending
// list reversed, which would end in 4, 1: the order of the keys turns round, while equal keys
// still keep insertion order.
TEST(LiveRowsInOrder, DescendingPutsNullsLast) {
  ListTable table = MakeTable({{"State", field_types::kI2}});
  for (Cell cell : {Cell(3), Cell(nullptr), Cell(7), Cell(5), Cell(nullptr)}) AddRow(table, {cell});
  EXPECT_EQ(LiveRowsInOrder(table, Order({{0, true, false}})), (std::vector<std::size_t>{2, 3, 0, 1, 4}));
  EXPECT_EQ(LiveRowsInOrder(table, Order({{0, false, false}})), (std::vector<std::size_t>{1, 4, 0, 3, 2}));
}

// Row 1 comes last through its State of 3 alone. The other three tie on State 2, so Domain decides
// among them, descending: x, b, a, which are rows 0, 2 and 3.
TEST(LiveRowsInOrder, FieldByFieldTheFirstDifferenceDecides) {
  ListTable table = MakeTable({{"Domain", field_types::kString, 100}, {"State", field_types::kI2}});
  AddRow(table, {"x.example", 2});  // 0
  AddRow(table, {"a.example", 3});  // 1
  AddRow(table, {"b.example", 2});  // 2
  AddRow(table, {"a.example", 2});  // 3
  // State ascending, then Domain descending.
  EXPECT_EQ(LiveRowsInOrder(table, Order({{1, false, false}, {0, true, true}})),
            (std::vector<std::size_t>{0, 2, 3, 1}));
}

// ASCII and other texts mixed, in locales with and without the cheap ASCII order keys.
TEST(LiveRowsInOrder, AgreesWithCompareRowKeysOnMixedTexts) {
  const std::vector<std::string> parts{"a",  "A",    "\xE9", "\xC9", "e", "-",    " ",  "\x85", "...", "z",
                                       "ss", "\xDF", "1",    "I",    "i", "\xFD", "cs", "c",    "aa"};
  for (std::uint32_t lcid : {0x0409u, 0x041Fu, 0x040Eu, 0x0406u, 0x041Du}) {
    ListTable table = MakeTable({{"Text", field_types::kString, 40}});
    table.SetLocale(lcid);
    // The texts repeat after 247 rows, since 247 is 13 times 19 and there are 19 parts: rows 0 and
    // 247 both hold parts 0, 3 and 0. So the table is sure to contain equal keys, which the check
    // of insertion order below depends on.
    for (std::size_t i = 0; i < 400; ++i) {
      std::string text =
          parts[i % parts.size()] + parts[(i * 7 + 3) % parts.size()] + parts[(i / 13) % parts.size()];
      AddRow(table, {text});
    }
    AddRow(table, {nullptr});
    for (auto [ignoreCase, descending] :
         {std::pair{true, false}, std::pair{true, true}, std::pair{false, false}}) {
      KeyOrder order = Order({{0, descending, ignoreCase}});
      std::vector<std::size_t> rows = LiveRowsInOrder(table, order);
      // No row here is deleted or free, so the result must have as many entries as the table; the
      // loop over neighbours would not notice a missing row.
      ASSERT_EQ(rows.size(), table.RowCount());
      for (std::size_t i = 1; i < rows.size(); ++i) {
        int result = CompareRowKeys(table, order, rows[i - 1], rows[i]);
        ASSERT_LE(result, 0) << lcid << ": " << TextAt(table, rows[i - 1], 0) << " / "
                             << TextAt(table, rows[i], 0);
        // Equal neighbours must have rising row numbers, which is what makes the sort stable.
        if (result == 0) {
          ASSERT_LT(rows[i - 1], rows[i]);
        }
      }
    }
  }
}

// The declared order sorted in parts on several threads, against a plain stable sort of the live
// rows by CompareRowKeys: random tables whose loaded rows are in order already and whose added
// rows are not, with texts of ASCII and other bytes, nulls, equal keys and rows that are not live.
TEST(LiveRowsInOrder, SortedInPartsAsOneStableSortOfTheLiveRows) {
  const std::vector<std::string> parts{"a", "A",  "b",    "Z", "\xE9", "\xC9", "-",
                                       " ", "ss", "\xDF", "1", "i",    "I",    "."};
  // The seed is fixed and the standard defines the output of mt19937, so each run builds the same
  // tables and a failing round can be repeated.
  std::mt19937 random(20240318);
  auto randomText = [&] {
    std::string text;
    // Draws 0 to 3 parts, so about a quarter of the texts are empty, and short texts from few
    // parts give many equal keys.
    for (std::size_t i = random() % 4; i > 0; --i) text += parts[random() % parts.size()];
    return text;
  };
  for (int round = 0; round < 40; ++round) {
    // The locale changes on every fourth round and the direction on every third, so twelve rounds
    // cover the four combinations: round 0 has both, 3 only descending, 4 only the other locale, 1
    // neither.
    const std::uint32_t lcid = round % 4 == 0 ? 0x041Fu : 0x0409u;
    const bool descending = round % 3 == 0;
    KeyOrder order = Order({{0, descending, true}});
    ListTable table = MakeTable({{"Text", field_types::kString, 40}});
    table.SetLocale(lcid);
    // The loaded rows: in the order, as a file written in it has them.
    std::vector<std::string> loaded(random() % 300);
    for (std::string& text : loaded) text = randomText();
    ListTable scratch = MakeTable({{"Text", field_types::kString, 40}});
    scratch.SetLocale(lcid);
    for (const std::string& text : loaded) AddRow(scratch, {text});
    // Sorting in a scratch table only shapes the input, giving the real table a first stretch that
    // is already in order. The expected result does not rest on this sort, as the model is
    // computed afresh from the finished table.
    for (std::size_t row : LiveRowsInOrder(scratch, order, SortLayout{1, 0}))
      AddRow(table, {TextAt(scratch, row, 0)});
    const std::size_t added = random() % 2000;
    for (std::size_t i = 0; i < added; ++i) {
      // About one added row in eight gets state 2, the state that DeletedRowDoesNotCount below
      // also uses; such a row must not appear in the result.
      const std::uint8_t state = random() % 8 == 0 ? std::uint8_t{2} : std::uint8_t{0};
      if (random() % 20 == 0) {
        AddRow(table, {nullptr}, state);
      } else {
        AddRow(table, {randomText()}, state);
      }
    }
    // Row numbers are collected in rising order, so the stable sort leaves equal keys in insertion
    // order. CompareRowKeys already applies the direction held in the order, so the model needs no
    // reversal for descending rounds.
    std::vector<std::size_t> model;
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      if (table.IsLive(row)) model.push_back(row);
    }
    std::stable_sort(model.begin(), model.end(),
                     [&](std::size_t a, std::size_t b) { return CompareRowKeys(table, order, a, b) < 0; });
    // A stable sort has exactly one right result, so each layout must match the model entry for
    // entry. Checking merely that the rows are sorted would miss equal keys from two parts being
    // joined in the wrong order.
    for (SortLayout layout : {SortLayout{1, 0}, SortLayout{2, 16}, SortLayout{5, 7}, SortLayout{16, 50}}) {
      ASSERT_EQ(LiveRowsInOrder(table, order, layout), model)
          << "round " << round << ", " << layout.threads << " threads, parts of " << layout.rowsPerPart;
    }
  }
}

struct UniqueCase {
  const char* name;
  // One entry per row: its cells from the first column on, then the row state.
  std::vector<std::pair<std::vector<Cell>, std::uint8_t>> rows;
  KeyOrder key;
  bool violation;
};

class UniqueKeys : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueKeys, EqualLiveKeysAreAViolation) {
  const UniqueCase& c = GetParam();
  ListTable table = MakeTable({{"Domain", field_types::kString, 100}, {"State", field_types::kI2}});
  for (const auto& [cells, state] : c.rows) {
    std::size_t row = table.AppendRow(state);
    // A null cell matches neither branch below, so its field stays as AppendRow left it.
    for (std::size_t column = 0; column < cells.size(); ++column) {
      if (cells[column].kind == Cell::Kind::Text) table.At(row, column) = table.TextValue(cells[column].text);
      if (cells[column].kind == Cell::Kind::Integer)
        table.At(row, column) = Value::OfInteger(cells[column].integer);
    }
  }
  if (c.violation) {
    EXPECT_THROW_MSG(CheckUniqueKey(table, c.key), Error, "Key violation.");
  } else {
    EXPECT_NO_THROW(CheckUniqueKey(table, c.key));
  }
}

// The keys leave the unique flag of Order at false, and CheckUniqueKey is still expected to find
// the duplicates. Two nulls count as equal, unlike in an SQL unique constraint. In NumbersByValue
// the States are 2, 3, 2, so the equal rows are not neighbours, and comparing each row only with
// the one before it would miss them.
INSTANTIATE_TEST_SUITE_P(Cases, UniqueKeys,
                         ::testing::Values(UniqueCase{"TextCaseIgnored",
                                                      {{{"a.example", 2}, 0}, {{"A.EXAMPLE", 3}, 0}},
                                                      Order({{0, false, true}}),
                                                      true},
                                           UniqueCase{"TextWithCase",
                                                      {{{"a.example", 2}, 0}, {{"A.EXAMPLE", 3}, 0}},
                                                      Order({{0, false, false}}),
                                                      false},
                                           UniqueCase{"DeletedRowDoesNotCount",
                                                      {{{"a.example", 2}, 2}, {{"A.EXAMPLE", 3}, 0}},
                                                      Order({{0, false, true}}),
                                                      false},
                                           UniqueCase{"TwoFieldsBothEqual",
                                                      {{{"a.example", 2}, 0}, {{"A.example", 2}, 0}},
                                                      Order({{1, false, false}, {0, true, true}}),
                                                      true},
                                           UniqueCase{"TwoFieldsOneDiffers",
                                                      {{{"a.example", 2}, 0}, {{"A.example", 3}, 0}},
                                                      Order({{1, false, false}, {0, true, true}}),
                                                      false},
                                           UniqueCase{"NullsAreEqual",
                                                      {{{nullptr, 2}, 0}, {{nullptr, 2}, 0}},
                                                      Order({{0, false, false}, {1, false, false}}),
                                                      true},
                                           UniqueCase{"NumbersByValue",
                                                      {{{"a", 2}, 0}, {{"b", 3}, 0}, {{"c", 2}, 0}},
                                                      Order({{1, false, false}}),
                                                      true}),
                         [](const ::testing::TestParamInfo<UniqueCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace qvtl
