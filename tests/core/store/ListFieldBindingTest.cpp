/*
 * Checks how the fields declared in a list packet are matched to the fields a list expects, giving
 * one column number per expected field or an error that starts with the component name. Every test
 * but the last goes through Bind, which makes a packet from field declarations, reads it into a
 * table and binds that table. Refusals of the two lists sit in one parameter table; matches,
 * repeated names and the mapping of XML types have their own tests. The last test goes from raw
 * bytes to a bound list in one call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/store/ListFieldBinding.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::Packet;

// The order of the entries is also the order of the columns that Bind returns, whatever the order
// of the fields in the packet.
constexpr ExpectedField kEmailList[] = {
    {"Email", "String", 256}, {"Name", "String", 256}, {"Friend", "Boolean", 0}};
constexpr ExpectedField kDomainList[] = {{"Domain", "String", 100}, {"State", "SmallInt", 0}};

using testing::EmailFields;
constexpr std::string_view kEmail = testing::kEmailField;
constexpr std::string_view kFriend = testing::kFriendField;

// The testing:: in the call is needed: without it the name would find this function again, and it
// would call itself without end.
std::string DomainFields(std::string_view stateType) {
  return testing::DomainFields("<FIELD attrname=\"State\" fieldtype=\"" + std::string(stateType) + "\"/>");
}

// Returns the column of each expected field, in the order of expected. Binding must also leave the
// component name in the table, which is checked here for each bind that succeeds; an error from
// either call goes straight to the caller.
std::vector<std::size_t> Bind(std::string_view fields, std::span<const ExpectedField> expected,
                              std::string_view component) {
  ListTable table = ReadListPacket(Packet(fields));
  std::vector<std::size_t> columns = BindListFields(table, component, expected);
  EXPECT_EQ(table.componentName, component);
  return columns;
}

struct Failing {
  const char* name;
  std::string fields;
  bool emailList;
  const char* message;
};

class BindingFailure : public ::testing::TestWithParam<Failing> {};

TEST_P(BindingFailure, FailsWithTheComponentNameInFront) {
  const Failing& c = GetParam();
  if (c.emailList) {
    EXPECT_THROW_MSG(Bind(c.fields, kEmailList, "cdsEmailList"), Error, c.message);
  } else {
    EXPECT_THROW_MSG(Bind(c.fields, kDomainList, "cdsDomainList"), Error, c.message);
  }
}

// A field the binding can't see is "not found", not a mismatch: State as i1 is not found, while as
// i8 it is found and refused as LargeInt. Each case spoils one field, so that the message points
// to it.
const Failing kFailures[] = {
    {"MissingField", EmailFields(kEmail, ""), true, "cdsEmailList: Field 'Friend' not found"},
    {"FriendAsString", EmailFields(kEmail, "<FIELD attrname=\"Friend\" fieldtype=\"string\" WIDTH=\"5\"/>"),
     true, "cdsEmailList: Type mismatch for field 'Friend', expecting: Boolean actual: String"},
    {"EmailOfWidth100", EmailFields(testing::kNarrowEmailField, kFriend), true,
     "cdsEmailList: Size mismatch for field 'Email', expecting: 256 actual: 100"},
    {"EmailAsWideString",
     EmailFields("<FIELD attrname=\"Email\" fieldtype=\"string.uni\" WIDTH=\"512\"/>", kFriend), true,
     "cdsEmailList: Type mismatch for field 'Email', expecting: String actual: WideString"},
    {"LinkFieldIsInvisible",
     EmailFields("<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\" linkfield=\"true\"/>",
                 kFriend),
     true, "cdsEmailList: Field 'Email' not found"},
    {"StateAsI1IsInvisible", DomainFields("i1"), false, "cdsDomainList: Field 'State' not found"},
    {"StateAsI8", DomainFields("i8"), false,
     "cdsDomainList: Type mismatch for field 'State', expecting: SmallInt actual: LargeInt"},
    {"StateAsDate", DomainFields("date"), false,
     "cdsDomainList: Type mismatch for field 'State', expecting: SmallInt actual: Date"},
    {"StateAsFloat", DomainFields("r8"), false,
     "cdsDomainList: Type mismatch for field 'State', expecting: SmallInt actual: Float"},
};

INSTANTIATE_TEST_SUITE_P(Binding, BindingFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(BindListFields, BindsTheExpectedFieldsToTheirColumns) {
  // Other letter case, other order, an extra field, a wider Email.
  const std::string fields =
      "<FIELD attrname=\"Extra\" fieldtype=\"i4\"/><FIELD attrname=\"FRIEND\" fieldtype=\"boolean\"/>"
      "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"256\"/><FIELD attrname=\"eMail\" "
      "fieldtype=\"string\" "
      "WIDTH=\"300\"/>";
  // Email is column 3, Name 2 and Friend 1; Extra in column 0 is passed over. For a String the
  // size is a lower limit: 300 meets the expected 256, while 100 is refused in kFailures.
  EXPECT_EQ(Bind(fields, kEmailList, "cdsEmailList"), (std::vector<std::size_t>{3, 2, 1}));
}

// An expected SmallInt takes the wider i4 and the unsigned types too. The group ends before i8,
// which kFailures shows refused as LargeInt.
TEST(BindListFields, StateBindsAsAnyTypeOfTheIntegerGroup) {
  for (const char* type : {"i2", "i4", "ui2", "ui4", "int"}) {
    EXPECT_EQ(Bind(DomainFields(type), kDomainList, "cdsDomainList"), (std::vector<std::size_t>{0, 1}))
        << type;
  }
  // An Autoinc field is an "AutoInc", of the same group.
  EXPECT_EQ(Bind("<FIELD attrname=\"Domain\" fieldtype=\"string\" WIDTH=\"100\"/><FIELD attrname=\"State\" "
                 "fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/>",
                 kDomainList, "cdsDomainList"),
            (std::vector<std::size_t>{0, 1}));
}

TEST(BindListFields, DuplicateNamesAreKnownWithANumberAppended) {
  // The second "Email" is "Email_1" to the program, so the first one is bound; an invisible
  // first one does not make the second the one bound.
  const std::string twice =
      "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/><FIELD attrname=\"Email\" "
      "fieldtype=\"i2\"/>";
  constexpr ExpectedField kBoth[] = {{"Email", "String", 256}, {"Email_1", "SmallInt", 0}};
  EXPECT_EQ(Bind(twice, kBoth, "cdsEmailList"), (std::vector<std::size_t>{0, 1}));

  const std::string firstHidden =
      "<FIELD attrname=\"Email\" fieldtype=\"i1\"/><FIELD attrname=\"email\" fieldtype=\"string\" "
      "WIDTH=\"256\"/>";
  constexpr ExpectedField kEmailOnly[] = {{"Email", "String", 256}};
  EXPECT_THROW_MSG(Bind(firstHidden, kEmailOnly, "cdsEmailList"), Error,
                   "cdsEmailList: Field 'Email' not found");
  // The i1 field can't be bound but still takes column 0 and the plain name, which leaves the
  // string field as email_1 in column 1.
  constexpr ExpectedField kSecond[] = {{"email_1", "String", 256}};
  EXPECT_EQ(Bind(firstHidden, kSecond, "cdsEmailList"), (std::vector<std::size_t>{1}));

  // Names are counted ignoring letter case, each against all the earlier ones.
  const std::string thrice =
      "<FIELD attrname=\"Email\" fieldtype=\"i2\"/><FIELD attrname=\"Other\" fieldtype=\"i2\"/>"
      "<FIELD attrname=\"EMAIL\" fieldtype=\"i2\"/><FIELD attrname=\"email\" fieldtype=\"string\" "
      "WIDTH=\"256\"/>";
  // The three become Email, EMAIL_1 and email_2 in columns 0, 2 and 3, since Other takes column 1.
  // Asking for the third before the second gives {3, 2}.
  constexpr ExpectedField kThird[] = {{"Email_2", "String", 256}, {"EMAIL_1", "SmallInt", 0}};
  EXPECT_EQ(Bind(thrice, kThird, "cdsEmailList"), (std::vector<std::size_t>{3, 2}));
}

TEST(BindListFields, DataTypesOfOtherFieldTypes) {
  struct Case {
    const char* field;
    ExpectedField expected;
  };
  // SUBTYPE and WIDTH help to decide the type: bin.hex is a Blob with Text, a HugeClob with
  // Graphics and Bytes with just a width. Guid and Money leave String and Float as they are.
  const Case binds[] = {
      {"fieldtype=\"string\" WIDTH=\"38\" SUBTYPE=\"Guid\"", {"F", "String", 38}},
      {"fieldtype=\"r8\" SUBTYPE=\"Money\"", {"F", "Float", 0}},
      {"fieldtype=\"time\"", {"F", "DateTime", 0}},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Text\"", {"F", "Blob", 0}},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"", {"F", "HugeClob", 0}},
      {"fieldtype=\"bin.hex\" WIDTH=\"16\"", {"F", "Bytes", 16}},
      {"fieldtype=\"fixed\" WIDTH=\"10\"", {"F", "BCD", 10}},
      {"fieldtype=\"fixedFMT\"", {"F", "FMTBcdField", 0}},
      {"fieldtype=\"SQLdateTime\"", {"F", "SQLTimeStamp", 0}},
  };
  for (const Case& c : binds) {
    ExpectedField expected[] = {c.expected};
    EXPECT_NO_THROW(Bind(std::string("<FIELD attrname=\"F\" ") + c.field + "/>", expected, "cds")) << c.field;
  }
  // Unlike a String, a Bytes field wider than expected is refused: 16 doesn't pass for 8.
  constexpr ExpectedField kBytes[] = {{"F", "Bytes", 8}};
  EXPECT_THROW_MSG(Bind("<FIELD attrname=\"F\" fieldtype=\"bin.hex\" WIDTH=\"16\"/>", kBytes, "cds"), Error,
                   "cds: Size mismatch for field 'F', expecting: 8 actual: 16");
  constexpr ExpectedField kVarBytes[] = {{"F", "VarBytes", 0}};
  EXPECT_THROW_MSG(Bind("<FIELD attrname=\"F\" fieldtype=\"bin.hex\" WIDTH=\"16\"/>", kVarBytes, "cds"),
                   Error, "cds: Type mismatch for field 'F', expecting: VarBytes actual: Bytes");
  // A wide string field is refused even where WideString is expected, so both sides of the message
  // show the same type name.
  constexpr ExpectedField kWide[] = {{"F", "WideString", 10}};
  EXPECT_THROW_MSG(Bind("<FIELD attrname=\"F\" fieldtype=\"string.uni\" WIDTH=\"20\"/>", kWide, "cds"), Error,
                   "cds: Type mismatch for field 'F', expecting: WideString actual: WideString");
  constexpr ExpectedField kLarge[] = {{"F", "LargeInt", 0}};
  EXPECT_NO_THROW(Bind("<FIELD attrname=\"F\" fieldtype=\"ui8\"/>", kLarge, "cds"));
  EXPECT_THROW_MSG(Bind("<FIELD attrname=\"F\" fieldtype=\"r10\"/>", kLarge, "cds"), Error,
                   "cds: Field 'F' not found");
}

TEST(LoadListPacket, ReadsAndBindsLikeTheListStore) {
  const std::string text =
      Packet(testing::kEmailFields, "<ROW Email=\"e@x.example\" Name=\"e\" Friend=\"FALSE\"/>");
  // LoadListPacket takes the buffer over, so the text is copied into memory of its own. No
  // terminating zero is added: the size alone marks the end.
  ByteBuffer bytes{std::make_unique<char[]>(text.size()), text.size()};
  std::copy(text.begin(), text.end(), bytes.data.get());
  LoadedList list = LoadListPacket(std::move(bytes), "cdsEmailList", kEmailList);
  EXPECT_EQ(list.columns, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(list.table.componentName, "cdsEmailList");
  EXPECT_EQ(list.table.RowCount(), 1u);
}

}  // namespace
}  // namespace qvtl
