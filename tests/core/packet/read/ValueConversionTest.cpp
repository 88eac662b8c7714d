// How the reader turns value texts of rows into values, class by class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::Packet;
using testing::Show;

// One conversion to check: a field declaration, a row and the text expected back. Field and row
// are pasted unescaped into the packet, so each must already be well-formed attribute text with
// its own quotes and references.
struct ValueCase {
  const char* field;  // the FIELD attributes after attrname="V"
  // An attribute other than V matches no field, so a case with X leaves the value as it is when
  // the attribute is absent.
  const char* row;    // the ROW attributes
  const char* shown;  // the value as testing::Show gives it
};

// Builds a packet with a single field V and a single row, reads it, and shows the value at row 0,
// column 0. It does not use c.shown, so cases that expect a throw can leave that empty. Errors of
// the reader pass through to the caller.
std::string ReadShown(const ValueCase& c) {
  ListTable table = ReadListPacket(
      Packet(std::string("<FIELD attrname=\"V\" ") + c.field + "/>", std::string("<ROW ") + c.row + "/>"));
  return Show(table, 0, 0);
}

class ValueReading : public ::testing::TestWithParam<ValueCase> {};

// The row text is added to the failure message because the test's own name carries just the index
// of the case.
TEST_P(ValueReading, GivesTheValue) { EXPECT_EQ(ReadShown(GetParam()), GetParam().shown) << GetParam().row; }

constexpr char kBoolean[] = "fieldtype=\"boolean\"";
constexpr char kI2[] = "fieldtype=\"i2\"";
// Narrow enough that a short text shows the cut; kString20 holds each of its cases uncut.
constexpr char kString5[] = "fieldtype=\"string\" WIDTH=\"5\"";
constexpr char kString20[] = "fieldtype=\"string\" WIDTH=\"20\"";

// The first character alone decides: T or t gives 1, anything else 0, so "Tx" is true while "
// TRUE", which starts with a space, is false. An empty text is null, not false.
const ValueCase kBooleans[] = {
    {kBoolean, "X=\"TRUE\"", "null"}, {kBoolean, "V=\"\"", "null"}, {kBoolean, "V=\"TRUE\"", "1"},
    {kBoolean, "V=\"true\"", "1"},    {kBoolean, "V=\"Tx\"", "1"},  {kBoolean, "V=\"FALSE\"", "0"},
    {kBoolean, "V=\"1\"", "0"},       {kBoolean, "V=\"yes\"", "0"}, {kBoolean, "V=\" TRUE\"", "0"},
};
// The prefix and the index in the array name each test, as in
// Boolean/ValueReading.GivesTheValue/0, so a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Boolean, ValueReading, ::testing::ValuesIn(kBooleans));

// Leading spaces are skipped and reading stops at the first character that does not fit. Narrow
// types keep the low bits: 70000 - 65536 = 4464, and -32769 + 65536 = 32767. 99999999999 first
// becomes 2147483647, whose low 16 bits are all ones, hence -1. The i8 type clamps at its own
// limits instead.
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

// Unlike the other classes, an empty string stays an empty value; only a missing attribute gives
// null. Unknown references such as "&copy;" are kept as written.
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

// Times are milliseconds since midnight: 14:30:05250 is 52200000 + 5250. The seconds part is
// filled to five digits, so "5" becomes 50000, fifty seconds. Fixed-point values show sign, places
// and digits: 123.45 with two places in width 8 is 00012345. Wide strings keep the full number of
// a reference, where narrow ones keep one byte.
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

// Too many digits stop the whole read with an error, while other unusable texts just give null.
TEST(ValueReading, FixedPointWithMoreDigitsThanTheFieldAllows) {
  // Seven digits before the point and two places after it need nine, one more than the width of 8.
  // Leading zeros do not count, which is why 000123456 still fits in the cases above.
  EXPECT_THROW_MSG(ReadShown({"fieldtype=\"fixed\" WIDTH=\"8\" DECIMALS=\"2\"", "V=\"1234567\"", ""}), Error,
                   "Number is out of range.");
  EXPECT_THROW_MSG(ReadShown({"fieldtype=\"fixedFMT\" WIDTH=\"4\"", "V=\"10000\"", ""}), Error,
                   "Number is out of range.");
}

// The attribute of PARAMS comes first among the properties, then the PARAM elements in their
// order. MD_SEMANTICS has no Type here, yet is read as an unsigned array: -1 wraps to 4294967295
// and "x" counts as 0.
TEST(ValueReading, PropertyValuesAreConvertedByTheirType) {
  ListTable table = ReadListPacket(Packet(
      testing::kEmailFields, "",
      "<PARAMS MD_SEMANTICS=\" 1  70000 -1 x \"><PARAM Name=\"A\" Value=\"-3 4\" Type=\"IntArray\"/>"
      "<PARAM Name=\"F\" Value=\"12.50\" Type=\"fixed\"/><PARAM Name=\"D\" Value=\"20240102\" Type=\"date\"/>"
      "<PARAM Name=\"E\" Value=\"\" Type=\"UIntArray\"/></PARAMS>"));
  // An ASSERT, because the lines below index the properties up to 4 and must not run on a shorter
  // list.
  ASSERT_EQ(table.properties.size(), 5u);
  const auto shown = [&](std::size_t i) { return Show(table.properties[i].value, table.properties[i].type); };
  EXPECT_EQ(shown(0), "[1 70000 4294967295 0]");
  EXPECT_EQ(shown(1), "[-3 4]");
  EXPECT_EQ(shown(2), "+2:1250");  // as many places as the text has
  EXPECT_EQ(shown(3), "20240102");
  // An empty text gives an array with no elements, not a null.
  EXPECT_EQ(shown(4), "[]");
}

}  // namespace
}  // namespace qvtl
