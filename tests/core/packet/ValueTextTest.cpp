// A value's text both ways, class by class: how the reader turns the value texts of rows and
// properties into values, and the text form of values of every class and the escaping of
// attribute values, as they come out of WriteListPacket in ROW elements and PARAM children.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/CodePage.h"
#include "core/table/ListTable.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WriterTestSupport.h"

namespace qvtl {
namespace {

namespace reading {

using testing::Packet;
using testing::Show;

// One reading case: a packet with the single field V and a single row. The row is given as whole
// attributes, not just a value, so that a case can leave V out and expect null.
struct ValueCase {
  const char* field;  // the FIELD attributes after attrname="V"
  const char* row;    // the ROW attributes
  const char* shown;  // the value as testing::Show gives it
};

// Builds the packet around the case, reads it and shows its only cell. Exceptions of the reader
// pass through, which the out-of-range test below relies on.
std::string ReadShown(const ValueCase& c) {
  ListTable table = ReadListPacket(
      Packet(std::string("<FIELD attrname=\"V\" ") + c.field + "/>", std::string("<ROW ") + c.row + "/>"));
  return Show(table, 0, 0);
}

// Shared by the four instantiations below. Each puts its own prefix in front of the suite name, as
// in Boolean/ValueReading, so the plain tests named ValueReading form a separate suite.
class ValueReading : public ::testing::TestWithParam<ValueCase> {};

// The instantiations give no names, so GoogleTest only numbers the cases; the row text in the
// message tells which one failed.
TEST_P(ValueReading, GivesTheValue) { EXPECT_EQ(ReadShown(GetParam()), GetParam().shown) << GetParam().row; }

// These are pieces of FIELD elements, not field types. The constants of the same names in
// field_types are brought in only inside the writing namespace, so the two sets do not meet.
constexpr char kBoolean[] = "fieldtype=\"boolean\"";
constexpr char kI2[] = "fieldtype=\"i2\"";
constexpr char kString5[] = "fieldtype=\"string\" WIDTH=\"5\"";
constexpr char kString20[] = "fieldtype=\"string\" WIDTH=\"20\"";

// The first character decides: "Tx" is true because it starts with T, while "1", "yes" and " TRUE"
// are false because they do not. A missing or empty attribute is null rather than false.
const ValueCase kBooleans[] = {
    {kBoolean, "X=\"TRUE\"", "null"}, {kBoolean, "V=\"\"", "null"}, {kBoolean, "V=\"TRUE\"", "1"},
    {kBoolean, "V=\"true\"", "1"},    {kBoolean, "V=\"Tx\"", "1"},  {kBoolean, "V=\"FALSE\"", "0"},
    {kBoolean, "V=\"1\"", "0"},       {kBoolean, "V=\"yes\"", "0"}, {kBoolean, "V=\" TRUE\"", "0"},
};
INSTANTIATE_TEST_SUITE_P(Boolean, ValueReading, ::testing::ValuesIn(kBooleans));

// Leading spaces and a plus sign are accepted, and the number ends at the first character that
// does not belong to it. Cutting keeps the low bits: -32769 + 65536 = 32767 for i2 and 200 - 256 =
// -56 for i1, while ui1 keeps 200. 99999999999 is first clamped to 2147483647, whose low 16 bits
// are all ones, hence -1. An i8 is clamped at the ends of its own range.
const ValueCase kIntegers[] = {
    {kI2, "V=\"\"", "null"},
    {kI2, "V=\"abc\"", "null"},
    {kI2, "V=\"x5\"", "null"},
    {kI2, "V=\" 7\"", "7"},
    {kI2, "V=\"-1\"", "-1"},
    {kI2, "V=\"+12\"", "12"},
    {kI2, "V=\"5x\"", "5"},
    {kI2, "V=\"70000\"", "4464"},  // cut to 16 bits
    {kI2, "V=\"-32769\"", "32767"},
    {kI2, "V=\"- 5\"", "0"},           // a digit before any letter, but none where the number starts
    {kI2, "V=\"99999999999\"", "-1"},  // clamped to 32 bits first, then cut
    {"fieldtype=\"ui2\"", "V=\"-1\"", "65535"},
    {"fieldtype=\"ui2\"", "V=\"65535\"", "65535"},
    {"fieldtype=\"i1\"", "V=\"200\"", "-56"},
    {"fieldtype=\"ui1\"", "V=\"200\"", "200"},
    {"fieldtype=\"i4\"", "V=\"-2147483648\"", "-2147483648"},
    {"fieldtype=\"ui4\"", "V=\"-1\"", "4294967295"},
    {"fieldtype=\"i8\"", "V=\"9223372036854775807\"", "9223372036854775807"},
    {"fieldtype=\"i8\"", "V=\"-99999999999999999999\"", "-9223372036854775808"},
    {"fieldtype=\"i8\"", "V=\"12345678901\"", "12345678901"},
};
INSTANTIATE_TEST_SUITE_P(Integer, ValueReading, ::testing::ValuesIn(kIntegers));

// An empty string is a value of its own and not null, unlike the empty numbers above, and spaces
// at both ends are kept. Hexadecimal references work too: 41 is 65, the letter A. A reference
// above 255 is cut to a byte, so 300 - 256 = 44 gives a comma. An entity that is not recognised
// stays in the text as it stands.
const ValueCase kStrings[] = {
    {kString20, "X=\"a\"", "null"},
    {kString20, "V=\"\"", ""},
    {kString5, "V=\"abcdefgh\"", "abcde"},
    {kString5, "V=\"&amp;&amp;&amp;&amp;&amp;&amp;\"", "&&&&&"},  // cut after decoding
    {kString20, "V=\"a &amp; b\"", "a & b"},
    {kString20, "V=\"&lt;&gt;&quot;&apos;\"", "<>\"'"},
    {kString20, "V=\"&#013;&#010;&#009;&#092;\"", "\r\n\t\\"},
    {kString20, "V=\"&#x41;&#x4a;\"", "AJ"},
    {kString20, "V=\"&#300;\"", ","},  // 300 modulo 256
    {kString20, "V=\"&copy; &x\"", "&copy; &x"},
    {kString20, "V=\"&ax;\"", "&"},    // "&a" stands for "&amp;", five characters
    {kString20, "V=\"a&#65\"", "aA"},  // no ";": the reference runs to the end
    {kString20, "V=\"a&\"", "a&"},
    {kString20, "V=\"a&#0;b\"", "a"},  // a value ends at a NUL byte
    {kString20, "V=\"  spaced  \"", "  spaced  "},
    {kString20, "V=\"\xE9t\xE9\"", "\xE9t\xE9"},
    {"fieldtype=\"bin.hex\" SUBTYPE=\"Text\"", "V=\"memo &amp; more text than a width\"",
     "memo & more text than a width"},
};
INSTANTIATE_TEST_SUITE_P(String, ValueReading, ::testing::ValuesIn(kStrings));

// Times count milliseconds from midnight: 14:30:05250 is (14 * 3600 + 30 * 60 + 5) * 1000 + 250 =
// 52205250. The digits after the last colon are filled up to five, so a lone 5 becomes 50000, that
// is 50 seconds. Fixed values are shown as sign, decimal places and digits padded to the field's
// width: 123.45 with two places in eight digits is +2:00012345. The wide string shows decimal
// character numbers, and the raw byte E9 arrives as 233, just as its reference does.
const ValueCase kOthers[] = {
    {"fieldtype=\"string.uni\" WIDTH=\"20\"", "V=\"a&#233;&#8364;&amp;\xE9\"", "aU+233U+8364&U+233"},
    {"fieldtype=\"bin.hex\" WIDTH=\"10\"", "V=\"SGVsbG8=\"", "Hello"},
    {"fieldtype=\"bin.hex\" WIDTH=\"10\"", "V=\"SGVs bG8\"", "Hello"},
    {"fieldtype=\"bin.hex\" SUBTYPE=\"text\"", "V=\"SGk=\"", "Hi"},  // only "Text" exactly is read as text
    {"fieldtype=\"r8\"", "V=\"1.5\"", "1.5"},
    {"fieldtype=\"r8\"", "V=\" -2.5e3x\"", "-2500"},
    {"fieldtype=\"r8\"", "V=\"e5\"", "null"},
    {"fieldtype=\"r8\"", "V=\"1e999\"", "null"},
    {"fieldtype=\"date\"", "V=\"20240229\"", "20240229"},
    {"fieldtype=\"date\"", "V=\"00000000\"", "0"},
    {"fieldtype=\"date\"", "V=\"20241301\"", "null"},
    {"fieldtype=\"date\"", "V=\"20240132\"", "null"},
    {"fieldtype=\"date\"", "V=\"2024011\"", "null"},
    {"fieldtype=\"date\"", "V=\"x20240101\"", "null"},
    {"fieldtype=\"time\"", "V=\"14:30:05250\"", "52205250"},
    {"fieldtype=\"time\"", "V=\"14:30:05\"", "52205000"},  // milliseconds filled with zeros on the right
    {"fieldtype=\"time\"", "V=\"00:00:5\"", "50000"},
    {"fieldtype=\"time\"", "V=\"14:30\"", "52200000"},
    {"fieldtype=\"time\"", "V=\"24:00:00000\"", "null"},
    {"fieldtype=\"time\"", "V=\"12:60:00000\"", "null"},
    {"fieldtype=\"time\"", "V=\"1:30:00000\"", "null"},
    {"fieldtype=\"dateTime\"", "V=\"20240101\"", "20240101/0"},
    {"fieldtype=\"dateTime\"", "V=\"20240101T01:02:03004\"", "20240101/3723004"},
    {"fieldtype=\"dateTime\"", "V=\"20240101Tnoon\"", "null"},
    {"fieldtype=\"SQLdateTime\"", "V=\"19991231T23:59:59999\"", "19991231/86399999"},
    {"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"123.45\"", "+2:00012345"},
    {"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"-0.5\"", "-2:00000050"},
    {"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\" 1 234.567\"",
     "+2:00123456"},  // spaces ignored, cut
    {"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"000123456\"", "+2:12345600"},
    {"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"5-3\"", "+2:00000500"},
    {"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"abc\"", "null"},
    {"fieldtype=\"fixedFMT\" WIDTH=\"4\"", "V=\"9999\"", "+0:9999"},
};
INSTANTIATE_TEST_SUITE_P(Other, ValueReading, ::testing::ValuesIn(kOthers));

// Surplus decimals are cut, but surplus digits in front of the point throw. 1234567 with two
// places needs nine digits where eight are allowed, and 10000 needs five where four are. The cases
// 000123456 and 9999 above just fit, since leading zeros do not count.
TEST(ValueReading, FixedPointWithMoreDigitsThanTheFieldAllows) {
  EXPECT_THROW_MSG(ReadShown({"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"1234567\"", ""}), Error,
                   "Number is out of range.");
  EXPECT_THROW_MSG(ReadShown({"fieldtype=\"fixedFMT\" WIDTH=\"4\"", "V=\"10000\"", ""}), Error,
                   "Number is out of range.");
}

TEST(ValueReading, PropertyValuesAreConvertedByTheirType) {
  // The elements of an array are separated by runs of spaces. Unlike an i2 in a row, 70000 is kept
  // whole; -1 becomes 4294967295, and x, which has no digits, becomes 0 instead of null.
  ListTable table = ReadListPacket(Packet(
      testing::kEmailFields, "",
      "<PARAMS MD_SEMANTICS=\" 1  70000 -1 x \"><PARAM Name=\"A\" Value=\"-3 4\" Type=\"IntArray\"/>"
      "<PARAM Name=\"F\" Value=\"12.50\" Type=\"fixed\"/><PARAM Name=\"D\" Value=\"20240102\" Type=\"date\"/>"
      "<PARAM Name=\"E\" Value=\"\" Type=\"UIntArray\"/></PARAMS>"));
  // Ends the test when a property is missing, because the lambda below indexes the list without a
  // check. The attribute of PARAMS comes first, followed by the PARAM children in their order.
  ASSERT_EQ(table.properties.size(), 5u);
  const auto shown = [&](std::size_t i) { return Show(table.properties[i].value, table.properties[i].type); };
  EXPECT_EQ(shown(0), "[1 70000 4294967295 0]");
  EXPECT_EQ(shown(1), "[-3 4]");
  EXPECT_EQ(shown(2), "+2:1250");  // as many places as the text has
  EXPECT_EQ(shown(3), "20240102");
  // An empty text gives an array without elements, not null.
  EXPECT_EQ(shown(4), "[]");
}

}  // namespace reading

namespace writing {

using namespace field_types;
using testing::FixedBytes;
using testing::MakeField;
using testing::RowsOf;
using testing::Utf16le;

// The text of one value of a field `V` of `type`, as its ROW element carries it.
std::string ValueText(FieldType type, const std::function<Value(ListTable&)>& make,
                      PacketForm form = PacketForm::PlainXml,
                      std::shared_ptr<const CodePage> page = nullptr) {
  // The table gets its code page when it is made, before there is any text in it. With the default
  // null pointer it works under a single-byte page, as the last check of the double-byte test
  // shows.
  ListTable table(std::move(page));
  table.fields = {MakeField("V", type)};
  const std::size_t row = table.AppendRow();
  // make receives the table because byte values are created through the table that holds them. The
  // right side of an assignment is evaluated first, so make has finished before At looks up the
  // cell.
  table.At(row, 0) = make(table);
  std::string rows = RowsOf(WriteListPacket(table, form));
  const std::string prefix = "<ROW V=\"";
  const std::string suffix = "\"/>";
  // The length is tested first: an empty value still leaves 8 + 3 = 11 characters, and with fewer
  // than three the subtraction for the suffix would wrap around.
  if (rows.size() < prefix.size() + suffix.size() || rows.compare(0, prefix.size(), prefix) != 0 ||
      rows.compare(rows.size() - suffix.size(), suffix.size(), suffix) != 0) {
    // Returns a text that no case expects, so the caller's comparison fails and prints the whole
    // row. A null value would end here as well, since its row carries no V.
    return "<unexpected row: " + rows + ">";
  }
  return rows.substr(prefix.size(), rows.size() - prefix.size() - suffix.size());
}

// This and the next three functions wrap a constant for ValueText. They capture by value, so a
// case can be kept in an array after the arguments are gone.
std::function<Value(ListTable&)> Integer(std::int64_t v) {
  return [v](ListTable&) { return Value::OfInteger(v); };
}
std::function<Value(ListTable&)> Real(double v) {
  return [v](ListTable&) { return Value::OfReal(v); };
}
// The date is the number its eight digits form, 20240305 for the fifth of March 2024; the time is
// counted in milliseconds from midnight.
std::function<Value(ListTable&)> Stamp(std::int64_t date, std::uint32_t millis) {
  return [date, millis](ListTable&) { return Value::OfDateTime(date, millis); };
}
// Serves every class that is stored as bytes: strings, UTF-16LE text for string.uni, raw data for
// bin.hex and the prepared bytes of fixed-point numbers.
std::function<Value(ListTable&)> Bytes(std::string bytes) {
  return [bytes](ListTable& table) { return table.TextValue(bytes); };
}

// Has no range check, so that cases can build times of 24 hours and more. 14:30:05.250 gives
// 52205250. The unsigned 60u carries the whole calculation over to unsigned numbers.
constexpr std::uint32_t Millis(int h, int m, int s, int ms) { return ((h * 60u + m) * 60u + s) * 1000u + ms; }

// The writing counterpart of the type in the reading namespace: it starts from a stored value and
// expects a text. The name is only for the failure trace, so it may hold spaces.
struct ValueCase {
  const char* name;
  FieldType type;
  std::function<Value(ListTable&)> make;
  std::string text;
};

// Unsigned numbers are written as signed ones of their width: 32768 in ui2 becomes 32768 - 65536 =
// -32768. 9007199254740993 is 2^53 + 1, which a detour through double would change. The Boolean
// 256 has a low byte of zero, so it comes out as TRUE only if all its bytes are looked at.
// Fixed-point numbers lose leading zeros but keep one digit before the point and all their decimal
// places.
TEST(PacketValueText, EveryClassInThePlainForm) {
  // Times of 24 hours or more become midnight and do not wrap: 30:01:02.003 is not written as
  // 06:01:02003. A time of zero is dropped from a dateTime, while a zero date with a time keeps
  // both parts. A string ends at its NUL byte, but bin.hex encodes all four bytes of its last
  // case.
  const ValueCase cases[] = {
      {"i1 negative", kI1, Integer(-128), "-128"},
      {"i2 negative", kI2, Integer(-5), "-5"},
      {"i2 State", kI2, Integer(3), "3"},
      {"i4 zero", kI4, Integer(0), "0"},
      {"i8 beyond 53 bits", kI8, Integer(9007199254740993), "9007199254740993"},
      {"i8 smallest", kI8, Integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"ui1 255 reads as signed", kUi1, Integer(255), "-1"},
      {"ui2 65535 reads as signed", kUi2, Integer(65535), "-1"},
      {"ui2 32768 reads as signed", kUi2, Integer(32768), "-32768"},
      {"ui2 below the sign bit", kUi2, Integer(32767), "32767"},
      {"ui4 all bits", kUi4, Integer(4294967295), "-1"},
      {"boolean false", kBoolean, Integer(0), "FALSE"},
      {"boolean true", kBoolean, Integer(1), "TRUE"},
      {"boolean any non-zero", FieldType::Make(FieldClass::Boolean, 4), Integer(256), "TRUE"},
      {"r8 tenth", kR8, Real(0.1), "0.1"},
      {"r8 third, 16 digits", kR8, Real(1.0 / 3), "0.3333333333333333"},
      {"r8 rounded to 16 digits", kR8, Real(123456789012345678.0), "1.234567890123457e+17"},
      {"r8 small exponent", kR8, Real(0.00001), "1e-05"},
      {"r8 negative", kR8, Real(-2.5), "-2.5"},
      {"r8 whole", kR8, Real(100.0), "100"},
      {"fixed with decimals", kFixed, Bytes(FixedBytes(false, 2, "0000012345")), "123.45"},
      {"fixed negative", kFixed, Bytes(FixedBytes(true, 2, "0000012345")), "-123.45"},
      {"fixed without integer digit", kFixed, Bytes(FixedBytes(false, 4, "00000045")), "0.0045"},
      {"fixed trailing zeros kept", kFixed, Bytes(FixedBytes(false, 2, "0012300")), "123.00"},
      {"fixed without places", kFixed, Bytes(FixedBytes(false, 0, "000120")), "120"},
      {"fixed zero with places", kFixed, Bytes(FixedBytes(false, 2, "00000")), "0.00"},
      {"fixed zero without places", kFixed, Bytes(FixedBytes(false, 0, "00000")), "0"},
      {"fixedFMT as fixed", kFixedFmt, Bytes(FixedBytes(false, 3, "0001500")), "1.500"},
      {"date", kDate, Integer(20240305), "20240305"},
      {"date zero", kDate, Integer(0), "00000000"},
      {"date early year padded", kDate, Integer(50101), "00050101"},
      {"time", kTime, Integer(Millis(14, 30, 5, 250)), "14:30:05250"},
      {"time midnight", kTime, Integer(0), "00:00:00000"},
      {"time last millisecond", kTime, Integer(Millis(23, 59, 59, 999)), "23:59:59999"},
      {"time of 24 hours", kTime, Integer(Millis(24, 0, 0, 0)), "00:00:00000"},
      {"time beyond 24 hours", kTime, Integer(Millis(30, 1, 2, 3)), "00:00:00000"},
      {"dateTime at midnight is the date alone", kDateTime, Stamp(20240305, 0), "20240305"},
      {"dateTime with time", kDateTime, Stamp(20240305, Millis(14, 30, 5, 250)), "20240305T14:30:05250"},
      {"dateTime zero date with time", kDateTime, Stamp(0, Millis(0, 0, 1, 0)), "00000000T00:00:01000"},
      {"SQLdateTime date only", kSqlDateTime, Stamp(20240305, 0), "20240305"},
      {"SQLdateTime with time", kSqlDateTime, Stamp(20240305, Millis(9, 5, 7, 42)), "20240305T09:05:07042"},
      {"string", kString, Bytes("support@tessaline.example"), "support@tessaline.example"},
      {"string empty", kString, Bytes(""), ""},
      {"string ends at its NUL byte", kString, Bytes(std::string("ab\0cd", 5)), "ab"},
      {"string.uni ASCII", kWideString, Bytes(Utf16le(u"Mail")), "Mail"},
      {"string.uni reference", kWideString, Bytes(Utf16le(u"caf\u00E9")), "caf&#233;"},
      {"string.uni escaped around references", kWideString, Bytes(Utf16le(u"<\u20AC&\u00E9>")),
       "&lt;&#8364;&amp;&#233;&gt;"},
      {"bin.hex empty", kBinHex, Bytes(""), ""},
      {"bin.hex one byte", kBinHex, Bytes("f"), "Zg=="},
      {"bin.hex two bytes", kBinHex, Bytes("fo"), "Zm8="},
      {"bin.hex three bytes", kBinHex, Bytes("foo"), "Zm9v"},
      {"bin.hex high bytes and NUL", kBinHex, Bytes(std::string("\xFF\xFE\x00\xFB", 4)), "//4A+w=="},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueText(c.type, c.make), c.text);
  }
}

// Here the bytes of a string are converted from the table's code page, so 80 becomes the three
// bytes of the euro sign, and wide strings carry their characters directly instead of as numeric
// references. Markup characters are escaped as in the plain form.
TEST(PacketValueText, Utf8FormWritesStringsAndWideStringsAsUtf8) {
  const ValueCase cases[] = {
      {"string from code page bytes", kString, Bytes("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC"},
      {"string still escaped", kString, Bytes("a&\xE9\""), "a&amp;\xC3\xA9&quot;"},
      {"string.uni", kWideString, Bytes(Utf16le(u"caf\u00E9 \u20AC")), "caf\xC3\xA9 \xE2\x82\xAC"},
      {"string.uni escaped", kWideString, Bytes(Utf16le(u"<\u00E9>")), "&lt;\xC3\xA9&gt;"},
      {"numbers unchanged", kI2, Integer(-5), "-5"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueText(c.type, c.make, PacketForm::Utf8Xml), c.text);
  }
}

// 95 5C is one character whose second byte equals a backslash. Escaping the bytes before
// converting them would tear it apart; only the backslash that stands alone may become a
// reference.
TEST(PacketValueText, Utf8FormConvertsDoubleByteStrings) {
  auto page = CodePage::Open("932");
  EXPECT_EQ(ValueText(kString, Bytes("\x95\x5C-\\"), PacketForm::Utf8Xml, page), "\xE8\xA1\xA8-&#092;");
}

TEST(PacketValueText, R8MatchesTheCLibraryGeneralFormWith16Digits) {
  // Lies around the points where the general form changes its notation: 1e-4 is written as 0.0001
  // but 1e-5 as 1e-05, and 1e15 in full but 1e16 as 1e+16. Negative zero keeps its sign, and the
  // smallest and largest doubles test the longest exponents.
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           0.1,
                           1.0 / 3,
                           2.0 / 3,
                           1e15,
                           1e16,
                           1e17,
                           123456.75,
                           1e-4,
                           1e-5,
                           5e-324,
                           1.7976931348623157e308,
                           -2.5e-10,
                           1e100,
                           0.5,
                           9007199254740993.0,
                           4.35,
                           1234567890123456.7,
                           std::numeric_limits<double>::infinity()};
  for (double v : values) {
    char expected[64];
    // snprintf follows the process locale, so the expected text has a point only while no
    // decimal-comma locale is set. That is one reason why the next test puts the locale back.
    std::snprintf(expected, sizeof expected, "%.16g", v);
    SCOPED_TRACE(expected);
    EXPECT_EQ(ValueText(kR8, Real(v)), expected);
  }
}

TEST(PacketValueText, R8UsesAPointWhateverTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later call of setlocale may overwrite the text behind the returned pointer.
  const std::string saved = previous != nullptr ? previous : "C";
  bool switched = false;
  // The same locale has different names on different systems, so the first one that can be set is
  // used.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  // A failed setlocale changes nothing, so there is nothing to restore on this way out.
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string text = ValueText(kR8, Real(1234.5));
  // The locale belongs to the whole process and would otherwise reach the tests that run
  // afterwards.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "1234.5");
}

TEST(PacketValueText, ArraysAsSpaceSeparatedElements) {
  // The cases hold spans, which only point at their elements, so these arrays have to live at
  // least as long as the cases.
  static const std::int64_t kMixed[] = {1, -2, 300};
  static const std::int64_t kUnsigned[] = {1, 49153, 65535};
  static const std::int64_t kOne[] = {7};
  struct ArrayCase {
    const char* name;
    FieldType type;
    std::span<const std::int64_t> elements;
    std::string param;
  };
  // Elements of an unsigned array are written without a sign, unlike an unsigned field in a row:
  // 49153 stays 49153 and does not become 49153 - 65536 = -16383. An array without elements still
  // gets its Value attribute, left empty.
  const ArrayCase cases[] = {
      {"IntArray", kIntArray, kMixed, R"(<PARAM Name="A" Value="1 -2 300" Type="IntArray"/>)"},
      {"UIntArray of 2-byte elements", kUIntArray2, kUnsigned,
       R"(<PARAM Name="A" Value="1 49153 65535" Type="UIntArray"/>)"},
      {"one element", kUIntArray, kOne, R"(<PARAM Name="A" Value="7" Type="UIntArray"/>)"},
      {"no element", kIntArray, {}, R"(<PARAM Name="A" Value="" Type="IntArray"/>)"},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListTable table;
    table.fields = {MakeField("V", kI4)};
    table.properties = {{"A", c.type, Value::OfArray(c.elements)}};
    EXPECT_EQ(testing::ParamsOf(WriteListPacket(table, PacketForm::PlainXml)),
              "<PARAMS>" + c.param + "</PARAMS>");
  }
}

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(PacketEscaping, TheNineCharactersAndNothingElse) {
  std::string high;
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
  // The control bytes from 1 to 31 without tab, line feed and carriage return, which have
  // references of their own. Zero is left out because a string value ends there.
  std::string controls;
  for (int b = 1; b < 32; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') controls.push_back(static_cast<char>(b));
  }
  // An entity in the value is ordinary text to the writer, so its ampersand is escaped once more.
  // Reading takes off exactly that one layer and gives the same five characters back.
  const EscapeCase cases[] = {
      {"less-than", "<", "&lt;"},
      {"greater-than", ">", "&gt;"},
      {"ampersand", "&", "&amp;"},
      {"apostrophe", "'", "&apos;"},
      {"double quote", "\"", "&quot;"},
      {"carriage return", "\r", "&#013;"},
      {"line feed", "\n", "&#010;"},
      {"tab", "\t", "&#009;"},
      {"backslash", "\\", "&#092;"},
      {"worked example name", "Sales & \"Support\"", "Sales &amp; &quot;Support&quot;"},
      {"runs between specials", "a<b>>c&&d", "a&lt;b&gt;&gt;c&amp;&amp;d"},
      {"bytes 128 to 255 unchanged", high, high},
      {"other control bytes unchanged", controls, controls},
      {"entities not recognised", "&amp;", "&amp;amp;"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueText(kString, Bytes(c.bytes)), c.text);
  }
}

// The writer has to walk the text character by character. In 81 81 backslash the second 81
// completes the first, so the backslash stands alone and is escaped; looking only at the byte
// before it would give the wrong answer. A quote cannot be a second byte, so it is escaped even
// after 95, or it would end the attribute early. A lead byte at the very end is passed on as it
// is.
TEST(PacketEscaping, SecondByteOfADoubleByteCharacterIsNeverEscaped) {
  auto page = CodePage::Open("932");
  // 0x95 0x5C is one character of code page 932 whose second byte is a backslash.
  const EscapeCase cases[] = {
      {"second byte is a backslash", "\x95\x5C", "\x95\x5C"},
      {"backslash after the character", "\x95\x5C\\", "\x95\x5C&#092;"},
      {"backslash on its own", "a\\b", "a&#092;b"},
      {"characters in a row", "\x95\x5C\x95\x5C<", "\x95\x5C\x95\x5C&lt;"},
      {"lead byte as second byte", "\x81\x81\\", "\x81\x81&#092;"},
      {"single-byte katakana is no lead byte", "\xB1\\", "\xB1&#092;"},
      {"lead byte at the end", "ab\x95", "ab\x95"},
      {"markup byte after a lead byte is its own character", "\x95\"", "\x95&quot;"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueText(kString, Bytes(c.bytes), PacketForm::PlainXml, page), c.text);
  }
  // Under a single-byte code page the same bytes are two characters.
  EXPECT_EQ(ValueText(kString, Bytes("\x95\x5C")), "\x95&#092;");
}

}  // namespace writing

namespace both_ways {

// The two sides of the width rule agree: every number an integer field can hold comes back from
// its text as itself, the unsigned ones too, which are written as signed numbers of their width.
TEST(ValueTextBothWays, IntegersAtTheEndsOfTheirRangeComeBack) {
  // type is what the writer is given and fieldtype is the name put into the packet for the reader,
  // so both must describe the same type.
  struct Range {
    FieldType type;
    const char* fieldtype;
    std::int64_t least, most;
  };
  using Limits32 = std::numeric_limits<std::int32_t>;
  using Limits64 = std::numeric_limits<std::int64_t>;
  // There is no row for unsigned numbers of eight bytes, because that type has no name in a
  // packet.
  const Range ranges[] = {
      {field_types::kI1, "i1", -128, 127},
      {field_types::kI2, "i2", -32768, 32767},
      {field_types::kI4, "i4", Limits32::min(), Limits32::max()},
      {field_types::kI8, "i8", Limits64::min(), Limits64::max()},
      {field_types::kUi1, "ui1", 0, 255},
      {field_types::kUi2, "ui2", 0, 65535},
      {field_types::kUi4, "ui4", 0, 4294967295},
  };
  for (const Range& range : ranges) {
    // Tries both ends, their neighbours and zero. For the unsigned types least is already 0, so
    // zero is simply tried twice.
    for (std::int64_t value : {range.least, range.least + 1, std::int64_t{0}, range.most - 1, range.most}) {
      // For ui2 the value 65535 is written as -1, and the reader's cut to 16 unsigned bits turns
      // that into 65535 again.
      const std::string text = writing::ValueText(range.type, writing::Integer(value));
      ListTable table = ReadListPacket(
          testing::Packet(std::string("<FIELD attrname=\"V\" fieldtype=\"") + range.fieldtype + "\"/>",
                          "<ROW V=\"" + text + "\"/>"));
      // Compares the stored number itself, so a sign lost or gained on the way cannot hide behind
      // a matching text.
      EXPECT_EQ(table.At(0, 0).Integer(), value) << range.fieldtype << " written as " << text;
    }
  }
}

}  // namespace both_ways

}  // namespace
}  // namespace qvtl
