// The packet as a whole: the two list files byte for byte, the metadata rules, the choice and
// order of rows, and the failures.
#include "core/packet/write/ListPacketWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/table/ListTable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WriterTestSupport.h"

namespace qvtl {
namespace {

using namespace field_types;
using testing::FieldsOf;
using testing::MakeField;
using testing::ParamsOf;
using testing::RowsOf;

// The two spaces after the declaration belong to the expected bytes. This form carries no encoding
// attribute, which is what sets its header apart from the one expected in Utf8FormHeader.
constexpr std::string_view kHeader = R"(<?xml version="1.0" standalone="yes"?>  )";

std::string Plain(const ListTable& table) { return WriteListPacket(table, PacketForm::PlainXml); }

// Columns are filled by position, so this fits a table whose first three fields are text, text and
// boolean, as EmailList builds them. Text is made through the same table that receives it, and the
// boolean is held as the integer 1 or 0, which the writer turns into TRUE or FALSE.
std::size_t AddEmail(ListTable& table, std::string_view email, std::string_view name, bool isFriend) {
  const std::size_t row = table.AppendRow();
  table.At(row, 0) = table.TextValue(email);
  table.At(row, 1) = table.TextValue(name);
  table.At(row, 2) = Value::OfInteger(isFriend ? 1 : 0);
  return row;
}

// The row index is returned so that a caller can fill columns beyond the first two, as the change
// log test does for its Id column. A row state of zero marks an ordinary row, for which no
// RowState attribute is expected.
std::size_t AddDomain(ListTable& table, std::string_view domain, int state, std::uint8_t rowState = 0) {
  const std::size_t row = table.AppendRow(rowState);
  table.At(row, 0) = table.TextValue(domain);
  table.At(row, 1) = Value::OfInteger(state);
  return row;
}

// With neither properties nor a default order, this table is the plain baseline: its PARAMS
// element is empty and its rows come out in the order they were appended.
ListTable EmailList() {
  ListTable table;
  table.fields = {MakeField("Email", kString, 256), MakeField("Name", kString, 256),
                  MakeField("Friend", kBoolean)};
  return table;
}

// A key number is the one-based field position plus flag bits. 16384 marks a field compared
// without regard to case, so 16385 is 16384 + 1, the first field. The primary key list below
// carries the bare position, 1.
const std::int64_t kFirstFieldCaseInsensitive[] = {16385};
const std::int64_t kFirstField[] = {1};

// The Domain List as it is loaded: DEFAULT_ORDER and PRIMARY_KEY read back, the order they give.
ListTable DomainList() {
  // The same order is held twice and the two must agree: the properties are what gets written into
  // PARAMS, while defaultOrder is what sorts the rows. Key fields count from 0 in defaultOrder but
  // from 1 in the properties.
  ListTable table;
  table.fields = {MakeField("Domain", kString, 100), MakeField("State", kI2)};
  table.properties = {{"DEFAULT_ORDER", kUIntArray, Value::OfArray(kFirstFieldCaseInsensitive)},
                      {"PRIMARY_KEY", kUIntArray, Value::OfArray(kFirstField)}};
  // The key field reads as position 0, not descending, case ignored. The three flags after it are
  // unique, primary and loaded from a file. With the last one set the writer derives no order
  // attributes of its own, so DEFAULT_ORDER and PRIMARY_KEY appear once, from the properties.
  table.defaultOrder = KeyOrder{{KeyField{0, false, true}}, true, true, true};
  return table;
}

TEST(ListPacketWriter, EmailListWorkedExample) {
  ListTable table = EmailList();
  AddEmail(table, "support@tessaline.example", "Sales & \"Support\"", true);
  table.changeLogging = false;
  AddEmail(table, "spam@junk.example", "spam@junk.example", false);

  // The whole packet is compared, so a change in spacing, attribute order or element order fails
  // here. Both rows have state zero, hence no RowState, and without a default order they keep the
  // order in which they were added.
  EXPECT_EQ(
      Plain(table),
      std::string(kHeader) +
          R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
          R"(<FIELD attrname="Email" fieldtype="string" WIDTH="256"/>)"
          R"(<FIELD attrname="Name" fieldtype="string" WIDTH="256"/>)"
          R"(<FIELD attrname="Friend" fieldtype="boolean"/>)"
          R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)"
          R"(<ROW Email="support@tessaline.example" Name="Sales &amp; &quot;Support&quot;" Friend="TRUE"/>)"
          R"(<ROW Email="spam@junk.example" Name="spam@junk.example" Friend="FALSE"/>)"
          R"(</ROWDATA></DATAPACKET>)");
}

TEST(ListPacketWriter, DomainListWorkedExampleWritesRowsInKeyOrder) {
  ListTable table = DomainList();
  AddDomain(table, "Beta.example", 2);
  table.changeLogging = false;
  AddDomain(table, "alpha.example", 3);  // sorts before Beta.example once case is set aside

  EXPECT_EQ(Plain(table),
            std::string(kHeader) +
                R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                R"(<FIELD attrname="Domain" fieldtype="string" WIDTH="100"/>)"
                R"(<FIELD attrname="State" fieldtype="i2"/>)"
                R"(</FIELDS><PARAMS DEFAULT_ORDER="16385" PRIMARY_KEY="1"/></METADATA><ROWDATA>)"
                R"(<ROW Domain="alpha.example" State="3"/><ROW Domain="Beta.example" State="2"/>)"
                R"(</ROWDATA></DATAPACKET>)");
}

// Only the text before the DATAPACKET element is compared. The encoding attribute stands between
// version and standalone, and the two trailing spaces are kept as in the plain form.
TEST(ListPacketWriter, Utf8FormHeader) {
  ListTable table = EmailList();
  const std::string packet = WriteListPacket(table, PacketForm::Utf8Xml);
  EXPECT_EQ(packet.substr(0, packet.find("<DATAPACKET")),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )");
}

TEST(ListPacketWriter, EmptyAndNullValues) {
  ListTable table = EmailList();
  table.AppendRow();  // all null
  // Column 1 of this row is left unset and so stays null. The expected text shows the difference:
  // a null value leaves its attribute out, while an empty string is written as Email="". A row of
  // nulls alone shrinks to <ROW/>.
  const std::size_t partial = table.AppendRow();
  table.At(partial, 0) = table.TextValue("");
  table.At(partial, 2) = Value::OfInteger(0);
  EXPECT_EQ(RowsOf(Plain(table)), R"(<ROW/><ROW Email="" Friend="FALSE"/>)");

  // A table without rows still gets an opening and a closing ROWDATA tag, whereas an empty PARAMS
  // is written as a single self-closed element.
  ListTable empty = EmailList();
  const std::string packet = Plain(empty);
  EXPECT_NE(packet.find("</FIELDS><PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>"), std::string::npos);
  EXPECT_EQ(packet.back(), '>');  // no line break or NUL at the end
}

// --- FIELD elements ---

TEST(ListPacketWriter, FieldAttributesInTheirOrder) {
  ListTable table;
  FieldDescriptor amount = MakeField("Amount", kFixed, 10);
  // The flags are combined in a different order from the one expected in the output, which is
  // readonly, required, hidden, linkfield. The sequence therefore comes from the writer, not from
  // how the flags were set.
  amount.flags = kFieldHidden | kFieldReadOnly | kFieldRequired | kFieldLink;
  amount.subtype = kSubtypeMoney;
  amount.decimals = 2;
  amount.calculated = true;
  // No width is passed for this field, so the expected WIDTH of 16 comes from the size inside the
  // field type.
  FieldDescriptor blob = MakeField("Blob", FieldType::Make(FieldClass::Bytes, 16));
  FieldDescriptor memo = MakeField("Memo", kBinHex, 20);
  memo.subtype = kSubtypeText;
  FieldDescriptor odd = MakeField("Odd", kString, 8);
  // A subtype without a name gives no SUBTYPE attribute, so this field is written like a plain
  // string field.
  odd.subtype = kSubtypeUnnamed;
  FieldDescriptor count = MakeField("Count", kI4, 5);  // a width that integers do not write
  FieldDescriptor wide = MakeField("Wide", kWideString, 40);
  table.fields = {amount, blob, memo, odd, count, wide};

  EXPECT_EQ(
      FieldsOf(Plain(table)),
      R"(<FIELD attrname="Amount" fieldtype="fixed" readonly="true" required="true" hidden="true" linkfield="true")"
      R"( SUBTYPE="Money" DECIMALS="2" WIDTH="10" CALCULATED="1"/>)"
      R"(<FIELD attrname="Blob" fieldtype="bin.hex" WIDTH="16"/>)"
      R"(<FIELD attrname="Memo" fieldtype="bin.hex" SUBTYPE="Text" WIDTH="20"/>)"
      R"(<FIELD attrname="Odd" fieldtype="string" WIDTH="8"/>)"
      R"(<FIELD attrname="Count" fieldtype="i4"/>)"
      R"(<FIELD attrname="Wide" fieldtype="string.uni" WIDTH="40"/>)");
}

TEST(ListPacketWriter, FieldNamesWithCharactersThatAttributeNamesCannotHold) {
  ListTable table;
  // Each character that an attribute name cannot hold becomes one underscore: the space in the
  // middle gives one and the eight signs after Field give eight, making My_Field________. The
  // original name is then added as fieldname, and rows use the replaced name. A name that needs no
  // replacement, such as Email, gets no fieldname.
  table.fields = {MakeField("Email", kString, 10), MakeField("My Field!#$%()*?", kI2),
                  MakeField("Sum&Total", kI2)};
  const std::size_t row = table.AppendRow();
  table.At(row, 0) = table.TextValue("a@b.example");
  table.At(row, 1) = Value::OfInteger(7);
  table.At(row, 2) = Value::OfInteger(8);
  const std::string packet = Plain(table);
  EXPECT_EQ(FieldsOf(packet),
            R"(<FIELD attrname="Email" fieldtype="string" WIDTH="10"/>)"
            R"(<FIELD fieldname="My Field!#$%()*?" attrname="My_Field________" fieldtype="i2"/>)"
            R"(<FIELD attrname="Sum&amp;Total" fieldtype="i2"/>)");
  EXPECT_EQ(RowsOf(packet), R"(<ROW Email="a@b.example" My_Field________="7" Sum&Total="8"/>)");
}

TEST(ListPacketWriter, DoubleByteFieldNamesGetPositionalNamesInThePlainFormOnly) {
  ListTable table(CodePage::Open("932"));
  // In code page 932 the bytes 0x95 0x5C form one double-byte character, so the plain form falls
  // back to xF1, where 1 is the zero-based field position. 0xB1 is a single-byte character of that
  // code page and is kept, so in the third name just the space is replaced.
  table.fields = {MakeField("Email", kString, 10), MakeField("\x95\x5C", kI2), MakeField("\xB1 x", kI2)};
  // Column 0 is left null, so the expected rows start directly with the second field's name.
  const std::size_t row = table.AppendRow();
  table.At(row, 1) = Value::OfInteger(1);
  table.At(row, 2) = Value::OfInteger(2);

  const std::string plain = Plain(table);
  EXPECT_EQ(FieldsOf(plain),
            "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"10\"/>"
            "<FIELD fieldname=\"\x95\x5C\" attrname=\"xF1\" fieldtype=\"i2\"/>"
            "<FIELD fieldname=\"\xB1 x\" attrname=\"\xB1_x\" fieldtype=\"i2\"/>");
  EXPECT_EQ(RowsOf(plain), "<ROW xF1=\"1\" \xB1_x=\"2\"/>");

  // The UTF-8 form converts the names and keeps them.
  const std::string utf8 = WriteListPacket(table, PacketForm::Utf8Xml);
  // 0x95 0x5C becomes the three UTF-8 bytes E8 A1 A8 and needs no positional name here, so its
  // fieldname attribute disappears. The space in the third name is still replaced, which keeps the
  // fieldname and attrname pair for that field.
  EXPECT_EQ(FieldsOf(utf8),
            "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"10\"/>"
            "<FIELD attrname=\"\xE8\xA1\xA8\" fieldtype=\"i2\"/>"
            "<FIELD fieldname=\"\xEF\xBD\xB1 x\" attrname=\"\xEF\xBD\xB1_x\" fieldtype=\"i2\"/>");
  EXPECT_EQ(RowsOf(utf8), "<ROW \xE8\xA1\xA8=\"1\" \xEF\xBD\xB1_x=\"2\"/>");
}

TEST(ListPacketWriter, FieldPropertiesFollowTheAttributeAndParamRules) {
  ListTable table;
  FieldDescriptor field = MakeField("Code", kString, 12);
  table.fields = {field};
  // The list mixes the three outcomes on purpose. MINVALUE and MAXVALUE become attributes of
  // FIELD, Caption and Order become PARAM children in list order, and fieldprops is dropped. A
  // child of string type has no Type attribute, while the integer one has.
  table.fields[0].properties = {
      {"MINVALUE", kString, table.TextValue("A")}, {"Caption", kString, table.TextValue("Code <1>")},
      {"fieldprops", kI4, Value::OfInteger(1)},    {"MAXVALUE", kString, table.TextValue("Z")},
      {"Order", kI2, Value::OfInteger(-3)},
  };
  // Two spaces are expected between MINVALUE and MAXVALUE because other properties lie between
  // them in the list. Attributes that are neighbours in the list, such as DEFAULT_ORDER and
  // PRIMARY_KEY in the domain example, have one space.
  EXPECT_EQ(FieldsOf(Plain(table)),
            R"(<FIELD attrname="Code" fieldtype="string" WIDTH="12" MINVALUE="A"  MAXVALUE="Z">)"
            R"(<PARAM Name="Caption" Value="Code &lt;1&gt;"/><PARAM Name="Order" Value="-3" Type="i2"/>)"
            R"(</FIELD>)");
}

// --- PARAMS ---

TEST(ListPacketWriter, TablePropertiesAsAttributesAndParamChildren) {
  ListTable table = EmailList();
  // FIELDPROPS is dropped whatever its case or type, as the string and the integer entry show. The
  // length 8 given for the last value keeps its NUL byte inside the string, and the written text
  // stops there, leaving "cut". The four properties between READONLY and tablename still add just
  // one extra space, not four.
  table.properties = {
      {"LCID", kI2, Value::OfInteger(1033)},
      {"Owner", kString, table.TextValue("Pat's list")},
      {"READONLY", kBoolean, Value::OfInteger(0)},
      {"Version", kI4.WithRoundtrip(true), Value::OfInteger(7)},
      {"FIELDPROPS", kString, table.TextValue("dropped")},
      {"FieldProps", kI4, Value::OfInteger(3)},
      {"tablename", kString, table.TextValue("t")},
      {"Plain", kString.WithRoundtrip(true), table.TextValue(std::string("cut\0here", 8))},
  };
  EXPECT_EQ(ParamsOf(Plain(table)), R"(<PARAMS LCID="1033"  READONLY="FALSE"  tablename="t">)"
                                    R"(<PARAM Name="Owner" Value="Pat&apos;s list"/>)"
                                    R"(<PARAM Name="Version" Value="7" Type="i4" Roundtrip="True"/>)"
                                    R"(<PARAM Name="Plain" Value="cut" Roundtrip="True"/>)"
                                    R"(</PARAMS>)");
}

TEST(ListPacketWriter, OnlyDroppedPropertiesGiveAnEmptyParamsElement) {
  ListTable table = EmailList();
  // The property list is not empty, but nothing in it is written. The result must be the short
  // <PARAMS/> and not an opening tag followed by a closing one.
  table.properties = {{"fieldPROPS", kString, table.TextValue("x")}};
  EXPECT_EQ(ParamsOf(Plain(table)), "<PARAMS/>");
}

TEST(ListPacketWriter, ProgramDefinedOrderComesFirstWithItsKey) {
  struct OrderCase {
    const char* name;
    KeyOrder order;
    std::string params;
  };
  // Each number is the position plus one, with 16384 added for ignoring case and 32768 for
  // descending: position 1 with both gives 2 + 16384 + 32768 = 49154. The key attribute repeats
  // the positions without these bits. An order that is both unique and primary gives PRIMARY_KEY
  // alone, and one marked as loaded adds nothing to the properties already there.
  const OrderCase cases[] = {
      {"primary", KeyOrder{{{1, false, true}, {0, false, false}}, true, true, false},
       R"(<PARAMS DEFAULT_ORDER="16386 1" PRIMARY_KEY="2 1" LCID="1033"/>)"},
      {"unique and descending", KeyOrder{{{0, true, false}, {1, true, true}}, true, false, false},
       R"(<PARAMS DEFAULT_ORDER="32769 49154" UNIQUE_KEY="1 2" LCID="1033"/>)"},
      {"neither", KeyOrder{{{1, false, false}}, false, false, false},
       R"(<PARAMS DEFAULT_ORDER="2" LCID="1033"/>)"},
      {"from the file: only the loaded properties", KeyOrder{{{1, false, false}}, true, true, true},
       R"(<PARAMS LCID="1033"/>)"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListTable table;
    table.fields = {MakeField("Id", kI4), MakeField("Name", kString, 20)};
    table.properties = {{"LCID", kI2, Value::OfInteger(1033)}};
    table.defaultOrder = c.order;
    EXPECT_EQ(ParamsOf(Plain(table)), c.params);
  }
}

TEST(ListPacketWriter, ChangeLogComesFirstAndKeepsEveryRowWithItsState) {
  ListTable table = DomainList();
  table.fields.push_back(MakeField("Id", kI4));
  table.fields[2].subtype = kSubtypeAutoinc;
  table.autoIncrement = AutoIncrement{2, 5};
  // Each entry has three numbers, and CHANGE_LOG lists them flat. Entry {3, 2, 8} lines up with
  // the rows below: Id 3 has state 8, modified, and Id 2 is the superseded row it replaces. Entry
  // {1, 0, 4} is the inserted row, with 0 where there is no earlier row.
  table.changeLog = {{1, 0, 4}, {3, 2, 8}};
  auto add = [&](std::string_view domain, int state, std::uint8_t rowState) {
    const std::size_t row = AddDomain(table, domain, state, rowState);
    // The Id is the row index plus one, so it equals the record number that the change log uses
    // and makes the two easy to match in the expected text.
    table.At(row, 2) = Value::OfInteger(static_cast<std::int64_t>(row) + 1);
  };
  add("zulu.example", 3, kRowInserted);
  add("yankee.example", 2, kRowSuperseded);
  add("yankee.example", 3, kRowModified);
  add("xray.example", 2, kRowDeleted);
  // Logging is off, yet the expected rows keep their states, because the table has a change log.
  // The same log also switches off filtering and sorting: superseded and deleted rows are written,
  // and alpha.example stays last although the default order would put it first.
  table.changeLogging = false;
  add("alpha.example", 3, 0);

  const std::string packet = Plain(table);
  EXPECT_EQ(ParamsOf(packet),
            R"(<PARAMS CHANGE_LOG="1 0 4 3 2 8" AUTOINCVALUE="5" DEFAULT_ORDER="16385" PRIMARY_KEY="1"/>)");
  EXPECT_EQ(RowsOf(packet), R"(<ROW RowState="4" Domain="zulu.example" State="3" Id="1"/>)"
                            R"(<ROW RowState="1" Domain="yankee.example" State="2" Id="2"/>)"
                            R"(<ROW RowState="8" Domain="yankee.example" State="3" Id="3"/>)"
                            R"(<ROW RowState="2" Domain="xray.example" State="2" Id="4"/>)"
                            R"(<ROW Domain="alpha.example" State="3" Id="5"/>)");
  EXPECT_NE(FieldsOf(packet).find(R"(<FIELD attrname="Id" fieldtype="i4" SUBTYPE="Autoinc"/>)"),
            std::string::npos);
}

// --- rows ---

TEST(ListPacketWriter, WithoutDefaultOrderLiveRowsInInsertionOrderWithStateZero) {
  ListTable table = EmailList();
  AddEmail(table, "c@x.example", "c", true);
  table.AppendRow(kRowDeleted);
  // Giving the deleted row a visible value makes it easy to spot if it were written by mistake.
  // The superseded and free-slot rows hold nulls and would show up as bare <ROW/> elements.
  table.At(1, 0) = table.TextValue("deleted@x.example");
  table.AppendRow(kRowSuperseded);
  table.AppendRow(kRowFreeSlot);
  const std::size_t inserted = table.AppendRow(kRowInserted);
  table.At(inserted, 0) = table.TextValue("a@x.example");
  // Without logging and without a change log, the inserted row counts as live but its state 4 is
  // treated as zero, so no RowState is expected in the first comparison.
  table.changeLogging = false;
  AddEmail(table, "b@x.example", "b", false);

  EXPECT_EQ(RowsOf(Plain(table)), R"(<ROW Email="c@x.example" Name="c" Friend="TRUE"/>)"
                                  R"(<ROW Email="a@x.example"/>)"
                                  R"(<ROW Email="b@x.example" Name="b" Friend="FALSE"/>)");

  // While change logging is on, the written rows keep their states.
  table.changeLogging = true;
  EXPECT_EQ(RowsOf(Plain(table)), R"(<ROW Email="c@x.example" Name="c" Friend="TRUE"/>)"
                                  R"(<ROW RowState="4" Email="a@x.example"/>)"
                                  R"(<ROW Email="b@x.example" Name="b" Friend="FALSE"/>)");
}

TEST(ListPacketWriter, DefaultOrderPlacesAddedRowsAmongTheLoadedOnes) {
  ListTable table = DomainList();
  // The rows below include Bravo.example and BRAVO.example, whose keys are equal once case is
  // ignored, so this order is declared neither unique nor primary.
  table.defaultOrder->unique = table.defaultOrder->primary = false;
  AddDomain(table, "delta.example", 2);
  AddDomain(table, "old.example", 2, kRowDeleted);  // not live: not written, not ordered
  AddDomain(table, "Bravo.example", 3);
  table.changeLogging = false;
  AddDomain(table, "charlie.example", 3);
  AddDomain(table, "BRAVO.example", 2);  // equal key ignoring case: after the loaded one
  AddDomain(table, "alpha.example", 3);

  EXPECT_EQ(RowsOf(Plain(table)), R"(<ROW Domain="alpha.example" State="3"/>)"
                                  R"(<ROW Domain="Bravo.example" State="3"/>)"
                                  R"(<ROW Domain="BRAVO.example" State="2"/>)"
                                  R"(<ROW Domain="charlie.example" State="3"/>)"
                                  R"(<ROW Domain="delta.example" State="2"/>)");
}

TEST(ListPacketWriter, DefaultOrderWithoutKeyFieldsKeepsInsertionOrder) {
  ListTable table = DomainList();
  // This is an order that exists but names no key field, which differs from having no order at
  // all. All rows then compare equal and keep their places, so zulu stays before alpha. The loaded
  // DEFAULT_ORDER property is still in the table but does not sort the rows.
  table.defaultOrder = KeyOrder{};
  AddDomain(table, "zulu.example", 2);
  AddDomain(table, "alpha.example", 3);
  EXPECT_EQ(RowsOf(Plain(table)),
            R"(<ROW Domain="zulu.example" State="2"/><ROW Domain="alpha.example" State="3"/>)");
}

TEST(ListPacketWriter, LongValueFarFromTheSampledRowsGrowsTheBuffer) {
  ListTable table = EmailList();
  for (int i = 0; i < 5000; ++i) AddEmail(table, "a@b.example", "n", false);
  // One value in the middle is far longer than its neighbours. Each ampersand grows to five bytes
  // when escaped, so 300,000 of them take 1,500,000 bytes, which an estimate based on the short
  // rows would miss.
  table.At(2501, 1) = table.TextValue(std::string(300000, '&'));
  const std::string packet = Plain(table);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    expected += R"(<ROW Email="a@b.example" Name=")";
    for (int j = 0; j < (i == 2501 ? 300000 : 1); ++j) expected += i == 2501 ? "&amp;" : "n";
    expected += R"(" Friend="FALSE"/>)";
  }
  EXPECT_EQ(RowsOf(packet), expected);
}

// --- in pieces ---

std::vector<std::string> Pieces(const ListTable& table) {
  std::vector<std::string> pieces;
  // Each piece arrives as a view and is stored as a string of its own, so the collected text does
  // not depend on how long the viewed memory stays valid.
  ListPacketPieces(table, PacketForm::PlainXml).WriteTo([&](std::string_view piece) {
    pieces.emplace_back(piece);
  });
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

// Pieces end between rows, and a value larger than a piece makes one piece larger: joined, they
// are the whole text, whatever the order of the rows.
TEST(ListPacketWriter, PiecesJoinToTheWholeText) {
  ListTable many = EmailList();
  for (int i = 0; i < 20000; ++i) {
    const std::string number = std::to_string(i);
    // The name already contains the text &amp; and gets escaped again like other text, so the
    // pieces also carry quotes and ampersands that grow while being written.
    AddEmail(many, std::string("user").append(number).append("@x.example"),
             std::string("Name &amp; \"more\" ").append(number), i % 2 == 0);
  }
  // Escaping turns each of these characters into four bytes, so this single value takes 2,400,000
  // bytes.
  many.At(12345, 1) = many.TextValue(std::string(600000, '<'));
  ListTable ordered = DomainList();
  // 7919 shares no factor with 30000, so the products taken modulo 30000 give each number from 0
  // to 29999 once, in scattered order. The rows therefore need real sorting, with no equal keys.
  // The largest product is about 237 million and fits an int.
  for (int i = 0; i < 30000; ++i)
    AddDomain(ordered, std::string("d").append(std::to_string((i * 7919) % 30000)).append(".example"), 2);
  ListTable logged = DomainList();
  AddDomain(logged, "b.example", 2, kRowInserted);
  AddDomain(logged, "a.example", 3, kRowDeleted);
  // The change log makes this table take the path where all rows are written as stored, with their
  // states, so the pieces cover that case beside the sorted one.
  logged.changeLog = {{1, 0, 4}, {2, 0, 2}};
  ListTable empty = EmailList();

  for (const ListTable* table : {&many, &ordered, &logged, &empty}) {
    const std::vector<std::string> pieces = Pieces(*table);
    EXPECT_EQ(Joined(pieces), Plain(*table));
    if (table == &many) {
      // The large table must really be split, or the comparison of the joined text would prove
      // little. The empty table must still give one piece, since the header and metadata are
      // written even without rows.
      EXPECT_GT(pieces.size(), 4u);
    } else if (table == &empty) {
      EXPECT_EQ(pieces.size(), 1u);
    }
  }
}

// A table that cannot be written fails when the pieces are made, before any piece is given.
TEST(ListPacketWriter, PiecesOfATableThatCannotBeWrittenFailBeforeTheFirstPiece) {
  ListTable badField = EmailList();
  badField.fields.push_back(MakeField("B", FieldType::Make(FieldClass::Record, 4)));
  ListTable badProperty = EmailList();
  badProperty.properties = {{"P", FieldType::Make(FieldClass::Int, 3), Value::OfInteger(1)}};
  ListTable rowState = EmailList();
  rowState.fields.push_back(MakeField("RowState", kI4));
  // WriteTo is not called in these three checks, so the error has to come from the constructor. A
  // caller can thus build the pieces first and open its output afterwards, without leaving a
  // partial file for such a table.
  EXPECT_THROW_MSG(ListPacketPieces(badField, PacketForm::PlainXml), Error,
                   "Fieldtype not supported for XML.");
  EXPECT_THROW_MSG(ListPacketPieces(badProperty, PacketForm::PlainXml), Error,
                   "Fieldtype not supported for XML.");
  EXPECT_THROW_MSG(ListPacketPieces(rowState, PacketForm::PlainXml), Error, "Operation not applicable.");
}

// --- failures ---

TEST(ListPacketWriter, TypesWithoutTextAreRefused) {
  const FieldType unsupported[] = {
      FieldType::Make(FieldClass::UInt, 8),
      FieldType::Make(FieldClass::Float, 10),
      FieldType::Make(FieldClass::Int, 3),
      FieldType::Make(FieldClass::Boolean, 8),
      FieldType::Make(FieldClass::None, 4),
      FieldType::Make(FieldClass::Nested, 4),
      FieldType::Make(FieldClass::Record, 4),
      FieldType::Make(FieldClass::String, 4, false, true),
      FieldType::Make(FieldClass::Int, 3, false, true),
  };
  for (FieldType type : unsupported) {
    SCOPED_TRACE(type.Word());
    ListTable asField;
    // The first field has a supported type, so the error must come from the second. No row is
    // added, which shows that the metadata alone is enough to refuse the table.
    asField.fields = {MakeField("A", kI4), MakeField("B", type)};
    EXPECT_THROW_MSG(Plain(asField), Error, "Fieldtype not supported for XML.");

    ListTable asProperty = EmailList();
    // The same integer value is used for each type, so the type is what decides the refusal. LCID
    // comes first and is valid, so the check has to reach later properties too.
    asProperty.properties = {{"LCID", kI2, Value::OfInteger(1)}, {"P", type, Value::OfInteger(1)}};
    EXPECT_THROW_MSG(Plain(asProperty), Error, "Fieldtype not supported for XML.");

    ListTable asFieldProperty = EmailList();
    // Properties of a field go through the same type check as properties of the table, here on the
    // second field of the list.
    asFieldProperty.fields[1].properties = {{"WIDTH", type, Value::OfInteger(1)}};
    EXPECT_THROW_MSG(Plain(asFieldProperty), Error, "Fieldtype not supported for XML.");
  }
}

TEST(ListPacketWriter, ArrayThatVariesIsAnInvalidType) {
  // The last two arguments mark the type as an array and as varying. Together they give a
  // different error from the unsupported types above, both for a field and for a property that
  // would be written as an attribute.
  const FieldType varyingArray = FieldType::Make(FieldClass::Int, 4, true, true);
  ListTable asField = EmailList();
  asField.fields.push_back(MakeField("List", varyingArray));
  EXPECT_THROW_MSG(Plain(asField), Error, "Invalid field type.");

  ListTable asProperty = EmailList();
  asProperty.properties = {{"DEFAULT_ORDER", varyingArray, Value::OfArray({})}};
  EXPECT_THROW_MSG(Plain(asProperty), Error, "Invalid field type.");
}

TEST(ListPacketWriter, FieldNamedRowStateIsNotApplicable) {
  ListTable table = EmailList();
  table.fields.push_back(MakeField("RowState", kI4));
  EXPECT_THROW_MSG(Plain(table), Error, "Operation not applicable.");

  // The clash is with the RowState attribute that the writer puts on rows. XML names are
  // case-sensitive, so "rowstate" is a separate attribute and is accepted as an ordinary field.
  ListTable otherCase = EmailList();
  otherCase.fields.push_back(MakeField("rowstate", kI4));
  const std::size_t row = otherCase.AppendRow();
  otherCase.At(row, 3) = Value::OfInteger(9);
  EXPECT_EQ(RowsOf(Plain(otherCase)), R"(<ROW rowstate="9"/>)");
}

}  // namespace
}  // namespace qvtl
