// A list saved and loaded again, twice over, keeps its rows and values, whatever its field names
// hold: the writer's attribute names must be found again by the reader.
#include <gtest/gtest.h>

#include <string>

#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using namespace field_types;

struct NameCase {
  const char* name;
  std::string fieldName;
};

const NameCase kNames[] = {
    {"Plain", "Total"},
    {"Space", "Sum Total"},
    {"Ampersand", "Sum&Total"},
    {"LessThan", "a<b"},
    {"GreaterThan", "a>b"},
    {"Quote", "say\"so\""},
    {"Apostrophe", "it's"},
    {"Backslash", "a\\b"},
    {"Equals", "a=b"},
    {"Tab", "a\tb"},
    {"LineBreak", "a\r\nb"},
    {"ControlByte", "\x01x"},
    {"AllTheNine", "(a!#$%*?)"},
    {"Reference", "a&amp;b"},
    {"SameAsAnotherField", "Note"},
    {"SameAsTheNumberedName", "Note_1"},
};

class SavedTwice : public ::testing::TestWithParam<NameCase> {};

FieldDescriptor Field(std::string name, FieldType type, int width = 0) {
  FieldDescriptor field;
  field.name = std::move(name);
  field.type = type;
  field.width = width;
  return field;
}

TEST_P(SavedTwice, KeepsTheValuesOfEveryField) {
  ListTable table;
  table.fields = {Field("Email", kString, 256), Field(GetParam().fieldName, kI2), Field("Note", kString, 20)};
  const std::size_t row = table.AppendRow();
  table.At(row, 0) = table.TextValue("a@b.example");
  table.At(row, 1) = Value::OfInteger(7);
  table.At(row, 2) = table.TextValue("kept");

  std::string text = WriteListPacket(table, PacketForm::PlainXml);
  for (int save = 1; save <= 2; ++save) {
    ListTable loaded = ReadListPacket(text);
    ASSERT_EQ(loaded.RowCount(), 1u) << text;
    ASSERT_EQ(loaded.ColumnCount(), 3u);
    EXPECT_EQ(testing::Show(loaded, 0, 0), "a@b.example") << "save " << save << ": " << text;
    EXPECT_EQ(testing::Show(loaded, 0, 1), "7") << "save " << save << ": " << text;
    EXPECT_EQ(testing::Show(loaded, 0, 2), "kept") << "save " << save << ": " << text;
    text = WriteListPacket(loaded, PacketForm::PlainXml);
  }
}

INSTANTIATE_TEST_SUITE_P(FieldNames, SavedTwice, ::testing::ValuesIn(kNames),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fields of one name, with a null in front of them: each value stays with its own field.
TEST(SavedTwice, FieldsOfOneNameKeepTheirOwnValues) {
  ListTable table;
  table.fields = {Field("Email", kString, 256), Field("Name", kString, 20), Field("Name", kI2),
                  Field("Name", kBoolean)};
  const std::size_t row = table.AppendRow();
  table.At(row, 1) = table.TextValue("text");
  table.At(row, 2) = Value::OfInteger(7);
  table.At(row, 3) = Value::OfInteger(1);
  std::string text = WriteListPacket(table, PacketForm::PlainXml);
  for (int save = 1; save <= 2; ++save) {
    ListTable loaded = ReadListPacket(text);
    ASSERT_EQ(loaded.ColumnCount(), 4u);
    EXPECT_EQ(loaded.fields[2].name, "Name");
    EXPECT_EQ(testing::Show(loaded, 0, 0), "null") << text;
    EXPECT_EQ(testing::Show(loaded, 0, 1), "text") << text;
    EXPECT_EQ(testing::Show(loaded, 0, 2), "7") << text;
    EXPECT_EQ(testing::Show(loaded, 0, 3), "1") << text;
    text = WriteListPacket(loaded, PacketForm::PlainXml);
  }
}

// A memo (a "bin.hex" field of the subtype Text) is read as text, and so must be written.
TEST(SavedTwice, MemoKeepsItsText) {
  const std::string file = testing::Packet(
      "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>"
      "<FIELD attrname=\"Note\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>",
      "<ROW Email=\"a@b.example\" Note=\"line &amp; more&#013;&#010;&quot;quoted&quot; text\"/>");
  std::string text = file;
  for (int save = 1; save <= 2; ++save) {
    ListTable loaded = ReadListPacket(text);
    ASSERT_EQ(loaded.RowCount(), 1u);
    EXPECT_EQ(testing::Show(loaded, 0, 1), "line & more\r\n\"quoted\" text")
        << "save " << save << ": " << text;
    text = WriteListPacket(loaded, PacketForm::PlainXml);
  }
  EXPECT_EQ(text, file);
}

// A known table property loaded after an unknown one moves in front of it on the first save,
// and from then on the text stays as it is.
TEST(SavedTwice, PropertyOrderSettlesAfterTheFirstSave) {
  const std::string file =
      testing::ReadFile(testing::DataFile("fuzz/ReadListPacketFuzz/known-property-after-unknown.xml"));
  const std::string first = WriteListPacket(ReadListPacket(file), PacketForm::PlainXml);
  EXPECT_NE(first.find("<PARAMS  PRIMARY_KEY=\"1\"><PARAM Name=\"DEFAULO_TRDER\" Value=\"16385\"/></PARAMS>"),
            std::string::npos)
      << first;
  const std::string second = WriteListPacket(ReadListPacket(first), PacketForm::PlainXml);
  EXPECT_NE(second.find("<PARAMS PRIMARY_KEY=\"1\"><PARAM Name=\"DEFAULO_TRDER\" Value=\"16385\"/></PARAMS>"),
            std::string::npos)
      << second;
  EXPECT_EQ(WriteListPacket(ReadListPacket(second), PacketForm::PlainXml), second);
}

}  // namespace
}  // namespace qvtl
