// A list read and written again gives the same bytes: the reader and the writer agree on every
// piece of the packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "tests/support/ListTexts.h"

namespace qvtl {
namespace {

// Reads the packet into a table and writes that table straight back, so a piece the reader drops
// or the writer spells differently shows up as a difference in the text.
std::string Written(std::string_view text) {
  return WriteListPacket(ReadListPacket(text), PacketForm::PlainXml);
}

// The first name holds an ampersand and double quotes in escaped form: the reader has to decode
// them and the writer has to arrive at the same entities again.
const std::string kEmailList = testing::EmailListText(
    "<ROW Email=\"support@tessaline.example\" Name=\"Sales &amp; &quot;Support&quot;\" Friend=\"TRUE\"/>"
    "<ROW Email=\"spam@junk.example\" Name=\"spam@junk.example\" Friend=\"FALSE\"/>");

const std::string kDomainList = testing::DomainListText(
    "<ROW Domain=\"junk.example\" State=\"3\"/><ROW Domain=\"tessaline.example\" State=\"2\"/>");

TEST(RoundTrip, TheEmailListExampleComesBackByteForByte) { EXPECT_EQ(Written(kEmailList), kEmailList); }

TEST(RoundTrip, TheDomainListExampleComesBackByteForByte) { EXPECT_EQ(Written(kDomainList), kDomainList); }

// Packets as the writer writes them, each a fixed point of reading and writing.
struct Canonical {
  // Becomes the last part of the test's name, so it must be unique in the list and made of
  // letters, digits and underscores only, as GoogleTest demands.
  const char* name;
  std::string text;
};

// A packet with its pieces in the order they stand in the text.
std::string PacketOf(std::string_view fields, std::string_view params, std::string_view rows) {
  // testing::Packet takes the rows before the table properties, so the last two arguments change
  // places here. All three are plain text, and a mix-up would still compile.
  return testing::Packet(fields, rows, params);
}

// A text added here must already be in the writer's form: row attributes in field order, null
// values left out, midnight written as the date alone, and unsigned numbers written as signed
// ones, such as U2="-1" for 65535.
std::vector<Canonical> CanonicalPackets() {
  // In the first packet an empty S differs from a missing one, which is null, and the last row has
  // nothing but nulls. F="-12345678.90" uses all ten digits its width allows. In the second, "Full
  // Name" cannot be an attribute name, so the rows use Full_Name and fieldname keeps the original.
  return {
      {"ValueTextsOfEveryClass",
       PacketOf(
           "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"40\"/><FIELD attrname=\"W\" "
           "fieldtype=\"string.uni\" "
           "WIDTH=\"20\"/><FIELD attrname=\"B\" fieldtype=\"boolean\"/><FIELD attrname=\"I1\" "
           "fieldtype=\"i1\"/>"
           "<FIELD attrname=\"U2\" fieldtype=\"ui2\"/><FIELD attrname=\"I8\" fieldtype=\"i8\"/><FIELD "
           "attrname=\"R\" "
           "fieldtype=\"r8\"/><FIELD attrname=\"F\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"10\"/><FIELD "
           "attrname=\"D\" fieldtype=\"date\"/><FIELD attrname=\"T\" fieldtype=\"time\"/><FIELD "
           "attrname=\"DT\" "
           "fieldtype=\"dateTime\"/><FIELD attrname=\"Q\" fieldtype=\"SQLdateTime\"/><FIELD attrname=\"X\" "
           "fieldtype=\"bin.hex\" WIDTH=\"16\"/>",
           "<PARAMS/>",
           "<ROW S=\"a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos; &#013;&#010;&#009;&#092; \xE9\" "
           "W=\"caf&#233;\" "
           "B=\"TRUE\" I1=\"-128\" U2=\"-1\" I8=\"-9223372036854775808\" R=\"1.5\" F=\"-12345678.90\" "
           "D=\"20240229\" "
           "T=\"14:30:05250\" DT=\"20240101T01:02:03004\" Q=\"19991231T23:59:59999\" X=\"SGVsbG8=\"/>"
           "<ROW S=\"\" B=\"FALSE\" F=\"0.05\" D=\"00000000\" T=\"00:00:00000\" DT=\"20240101\"/><ROW/>")},
      {"FieldFlagsPropertiesAndNames",
       PacketOf(
           "<FIELD fieldname=\"Full Name\" attrname=\"Full_Name\" fieldtype=\"string\" readonly=\"true\" "
           "required=\"true\" hidden=\"true\" linkfield=\"true\" WIDTH=\"40\" MINVALUE=\"a\"/>"
           "<FIELD attrname=\"Id\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>"
           "<FIELD attrname=\"Amount\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"8\">"
           "<PARAM Name=\"Caption\" Value=\"Amount &amp; tax\"/><PARAM Name=\"Order\" Value=\"7\" "
           "Type=\"i4\" "
           "Roundtrip=\"True\"/></FIELD>",
           "<PARAMS AUTOINCVALUE=\"5\"/>", "<ROW Full_Name=\"Ann\" Id=\"4\" Amount=\"1.25\"/>")},
      {"TablePropertiesWithAChangeLog",
       PacketOf("<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"20\"/>",
                "<PARAMS CHANGE_LOG=\"1 0 4 2 1 8\" LCID=\"1033\"><PARAM Name=\"Note\" Value=\"&lt;n&gt;\"/>"
                "<PARAM Name=\"Level\" Value=\"3\" Type=\"i2\" Roundtrip=\"True\"/></PARAMS>",
                "<ROW RowState=\"4\" Email=\"a\"/><ROW RowState=\"1\" Email=\"b\"/><ROW RowState=\"8\" "
                "Email=\"B\"/>")},
  };
}

class CanonicalPacket : public ::testing::TestWithParam<Canonical> {};

TEST_P(CanonicalPacket, ComesBackByteForByte) { EXPECT_EQ(Written(GetParam().text), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(RoundTrip, CanonicalPacket, ::testing::ValuesIn(CanonicalPackets()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Texts that are not the writer's own come back in the writer's form, which reads as the same.
TEST(RoundTrip, LenientTextsSettleInTheWritersForm) {
  // Departs from the writer's form in several ways at once: line breaks and a comment between
  // elements, swapped attributes, a type name in capitals, no PARAMS element, and a row attribute
  // that belongs to no field.
  const std::string loose =
      "\r\n<METADATA>\n<FIELDS>\n<FIELD fieldtype=\"i2\" attrname=\"State\" />\n<FIELD attrname=\"Domain\" "
      "fieldtype=\"STRING\" WIDTH=\"100\" />\n</FIELDS>\n<!-- no properties -->\n</METADATA>\n<ROWDATA>\n"
      "<ROW Domain=\"x.example\" State=\" 70000\" Extra=\"1\"/>\n<ROW State=\"2\" "
      "Domain=\"y&#46;example\"/>\n</ROWDATA>";
  const std::string written = Written(loose);
  // 70000 does not fit in 16 bits and becomes 70000 - 65536 = 4464. Extra disappears, and the
  // reference to character 46 comes back as a plain point.
  EXPECT_EQ(written,
            PacketOf("<FIELD attrname=\"State\" fieldtype=\"i2\"/><FIELD attrname=\"Domain\" "
                     "fieldtype=\"string\" WIDTH=\"100\"/>",
                     "<PARAMS/>",
                     "<ROW State=\"4464\" Domain=\"x.example\"/><ROW State=\"2\" Domain=\"y.example\"/>"));
  // One pass must be enough to settle the text; a second one may change nothing.
  EXPECT_EQ(Written(written), written);
}

}  // namespace
}  // namespace qvtl
