// The text form of values of every class and the escaping of attribute values, as they come
// out of WriteListPacket in ROW elements and PARAM children.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/CodePage.h"
#include "core/table/ListTable.h"
#include "tests/support/WriterTestSupport.h"

namespace qvtl {
namespace {

using namespace field_types;
using testing::FixedBytes;
using testing::MakeField;
using testing::RowsOf;
using testing::Utf16le;

// The text of one value of a field `V` of `type`, as its ROW element carries it.
std::string ValueText(FieldType type, const std::function<Value(ListTable&)>& make,
                      PacketForm form = PacketForm::PlainXml,
                      std::shared_ptr<const CodePage> page = nullptr) {
  // With no code page given, the table receives a null pointer. The cases below show what that
  // means for text: byte 0xE9 reads as U+00E9 and byte 0x80 as the euro sign.
  ListTable table(std::move(page));
  table.fields = {MakeField("V", type)};
  const std::size_t row = table.AppendRow();
  // The value is made only now because text has to be created by the table that will hold it. This
  // is why the cases carry functions and not finished values.
  table.At(row, 0) = make(table);
  std::string rows = RowsOf(WriteListPacket(table, form));
  const std::string prefix = "<ROW V=\"";
  const std::string suffix = "\"/>";
  // The length is tested first so that the suffix position cannot wrap below zero. A row of
  // another shape, such as <ROW/> for a null value, is returned inside a marker text, and the
  // failed comparison then shows what was really written.
  if (rows.size() < prefix.size() + suffix.size() || rows.compare(0, prefix.size(), prefix) != 0 ||
      rows.compare(rows.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "<unexpected row: " + rows + ">";
  }
  return rows.substr(prefix.size(), rows.size() - prefix.size() - suffix.size());
}

std::function<Value(ListTable&)> Integer(std::int64_t v) {
  return [v](ListTable&) { return Value::OfInteger(v); };
}
std::function<Value(ListTable&)> Real(double v) {
  return [v](ListTable&) { return Value::OfReal(v); };
}
// The date is the decimal number yyyymmdd and the time is counted in milliseconds since midnight.
std::function<Value(ListTable&)> Stamp(std::int64_t date, std::uint32_t millis) {
  return [date, millis](ListTable&) { return Value::OfDateTime(date, millis); };
}
// Strings, UTF-16 text, fixed-point numbers and binary data all enter the table as raw bytes
// through TextValue, and the field type decides how they are read. The bytes are captured by
// value, so the function can outlive the argument.
std::function<Value(ListTable&)> Bytes(std::string bytes) {
  return [bytes](ListTable& table) { return table.TextValue(bytes); };
}

// The unsigned constants keep the arithmetic unsigned. 14:30:05 with 250 ms gives 52,205,250.
// Hours are not limited, which lets the cases below build times of 24 hours and more.
constexpr std::uint32_t Millis(int h, int m, int s, int ms) { return ((h * 60u + m) * 60u + s) * 1000u + ms; }

// One conversion to check: make produces the stored value, type says how the writer reads it, and
// text is the attribute value expected after escaping.
struct ValueCase {
  const char* name;
  FieldType type;
  std::function<Value(ListTable&)> make;
  std::string text;
};

// Single unsigned integers are written as signed numbers of the same size, so 65535 in two bytes
// becomes -1. The value 9007199254740993 is 2^53 + 1, which a double cannot hold, so it exposes a
// detour through floating point. Fixed-point values lose leading zeros but keep their decimal
// places: digits 0012300 with two places give 123.00.
TEST(PacketValueText, EveryClassInThePlainForm) {
  // Milliseconds follow the seconds as three digits with no separator, so 5 s and 250 ms read
  // 05250. A time of 24 hours or more is written as zero. Dates are padded to eight digits, and a
  // time of zero is left out of a date-time. In the plain form a wide character outside ASCII
  // becomes a decimal reference, such as &#8364; for U+20AC. The bin.hex type is written as
  // Base64.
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

TEST(PacketValueText, Utf8FormWritesStringsAndWideStringsAsUtf8) {
  // In this form strings and wide strings end up alike, as UTF-8 bytes without numeric references
  // for letters. Markup characters are still escaped, so conversion does not replace escaping.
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

TEST(PacketValueText, Utf8FormConvertsDoubleByteStrings) {
  auto page = CodePage::Open("932");
  // The byte 0x5C occurs twice with different meanings: first as the second half of a double-byte
  // character, which becomes E8 A1 A8, then as a real backslash, which is escaped. Escaping before
  // conversion byte by byte would break the first one.
  EXPECT_EQ(ValueText(kString, Bytes("\x95\x5C-\\"), PacketForm::Utf8Xml, page), "\xE8\xA1\xA8-&#092;");
}

TEST(PacketValueText, R8MatchesTheCLibraryGeneralFormWith16Digits) {
  // Several values sit at the edges of the general format. With 16 digits, 1e15 is written out in
  // full while 1e16 switches to an exponent, and 1e-4 stays decimal while 1e-5 does not. The list
  // also holds negative zero, the smallest and largest finite doubles, and infinity.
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
    // The C library follows the numeric locale of the process, so this comparison relies on a
    // locale with a decimal point. The longest result has about two dozen characters, well within
    // the buffer.
    std::snprintf(expected, sizeof expected, "%.16g", v);
    SCOPED_TRACE(expected);
    EXPECT_EQ(ValueText(kR8, Real(v)), expected);
  }
}

TEST(PacketValueText, R8UsesAPointWhateverTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the memory that the returned
  // pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  bool switched = false;
  // Locale names differ between platforms, so several spellings are tried and the first one
  // accepted is used. If none is accepted the locale is unchanged and the test can be skipped
  // without restoring anything.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string text = ValueText(kR8, Real(1234.5));
  // The locale belongs to the whole process, so it is put back as soon as the text has been made,
  // before the comparison. Other tests that format numbers would otherwise see a decimal comma.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "1234.5");
}

TEST(PacketValueText, ArraysAsSpaceSeparatedElements) {
  // The cases refer to these arrays through spans, which do not own their elements, so the arrays
  // have to outlive the loop.
  static const std::int64_t kMixed[] = {1, -2, 300};
  static const std::int64_t kUnsigned[] = {1, 49153, 65535};
  static const std::int64_t kOne[] = {7};
  struct ArrayCase {
    const char* name;
    FieldType type;
    std::span<const std::int64_t> elements;
    std::string param;
  };
  // Elements of an unsigned array stay unsigned, so 65535 is written as such, unlike a single ui2
  // value, which reads as -1. Both element sizes share the type name UIntArray. An array without
  // elements still gives a PARAM, with an empty Value.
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
  // Building all 128 bytes from 0x80 to 0xFF shows that none of them is escaped or turned into a
  // reference in the plain form.
  std::string high;
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
  std::string controls;
  // The loop starts at 1 because a string value ends at its first NUL byte. Tab, line feed and
  // carriage return are left out since they have escapes of their own, which leaves 28 control
  // bytes that must pass unchanged.
  for (int b = 1; b < 32; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') controls.push_back(static_cast<char>(b));
  }
  // Numeric references are padded to three digits, so a tab is &#009;. Existing entities get no
  // special treatment: the ampersand of &amp; is escaped again, so that reading the packet gives
  // back the exact stored text.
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

}  // namespace
}  // namespace qvtl
