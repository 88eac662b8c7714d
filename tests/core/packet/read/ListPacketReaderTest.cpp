/*
 * Feeds small packets, built as strings in the test code, to ReadListPacket and checks what comes
 * back: the message and byte offset of the thrown Error for bad input, the fields, properties,
 * keys and rows of the ListTable for good input. Much of it is table-driven: a function returns a
 * vector of named cases, a parameterised test reads the packet of one case, and
 * INSTANTIATE_TEST_SUITE_P joins the two. Packet puts field, row and parameter markup into a
 * complete packet, so a case spells out the part it is about. Case names become part of the test
 * names, so they must be unique within their suite and hold letters, digits and underscores only.
 * The tests hand no state to one another and can run in any order.
 */
#include "core/packet/read/ListPacketReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/store/ListFieldBinding.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::kEmailFields;
using testing::kPlainHeader;
using testing::Packet;
using testing::Show;
using namespace std::string_literals;

// Compared in full with what(), so a change of wording or punctuation in the reader's message
// fails the cases that use this text.
constexpr std::string_view kMismatch = "Mismatch in datapacket.";
constexpr std::string_view kBinaryForm =
    "The list is in the binary packet form, which this program does not read.";

// Returns `levels` elements, one inside the other: Nested(2) is <X><X></X></X>, and Nested(0) is
// empty. The text <X></X> occurs once, at the innermost element, so it can serve as a marker for
// the deepest level.
std::string Nested(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<X>";
    close = "</X>" + close;
  }
  return open + close;
}

// A packet with `extra` between the end tags of FIELDS and METADATA, where elements that are
// not PARAMS are passed over: DATAPACKET and METADATA are the two levels above it.
std::string WithExtraMetadata(std::string_view extra) {
  // The third argument replaces the parameter markup, so <PARAMS/> is written out here before the
  // extra elements. With Nested(62) as `extra` the innermost element is at level 2 + 62 = 64.
  return Packet(kEmailFields, "", "<PARAMS/>" + std::string(extra));
}

// Where a reader failure is placed: at the first byte of the first `marker` in the input, at
// the end of the input, or nowhere (a failure of the whole file or of its rows' keys).
struct Place {
  // AtMarker is the one kind that uses `marker`; the other two return from In before the search.
  enum class Kind { AtMarker, AtEnd, Nowhere };
  Kind kind;
  std::string_view marker;

  // Turns the place into the value expected from Error::Offset(). An empty optional means that the
  // error must carry no offset at all, which differs from offset 0.
  std::optional<std::size_t> In(std::string_view bytes) const {
    if (kind == Kind::Nowhere) return std::nullopt;
    // One past the last byte: for the four bytes of " \r\n\t" the expected offset is 4.
    if (kind == Kind::AtEnd) return bytes.size();
    // The first occurrence counts, so a marker must not match anything earlier in the packet.
    // "<FIELD " is written with its blank for this reason: without it the search would stop at
    // <FIELDS>.
    const std::size_t at = bytes.find(marker);
    // EXPECT_NE does not leave the function, so a mistyped marker is reported here and the
    // comparison of offsets still runs with npos.
    EXPECT_NE(at, std::string_view::npos) << "marker not in the input: " << marker;
    return at;
  }
};

// The view must refer to text that outlives the case; string literals do.
constexpr Place PlacedAt(std::string_view marker) { return {Place::Kind::AtMarker, marker}; }
constexpr Place kAtEnd{Place::Kind::AtEnd, {}};
constexpr Place kNowhere{Place::Kind::Nowhere, {}};

// One packet that must be refused, with the exact message and the place the error must report.
struct Malformed {
  const char* name;
  // An owning string with its own length, because some cases hold NUL bytes in the middle.
  std::string bytes;
  // A view, so it has to refer to a literal or to one of the constants above: the cases outlive
  // the function that builds them.
  std::string_view message;
  Place place;
};

std::vector<Malformed> MalformedPackets() {
  // Made a std::string so that literals can be joined to it with +.
  const std::string email(kEmailFields);
  // A fault inside a tag is placed at the tag's "<" and not at the faulty byte: the raw ">" in an
  // Email value is reported at "<ROW ", and a NUL inside an attribute at "<FIELD ". For a wrong
  // end tag the place is the end tag itself. Literals with an embedded NUL carry the s suffix,
  // since a plain literal converted to std::string would stop at the first NUL. The key violation
  // has no place, because it concerns two rows together.
  return {
      {"NotStartingWithLessThan", std::string("x").append(Packet(email)), kMismatch, PlacedAt("x<?xml")},
      {"WhitespaceOnly", " \r\n\t", kMismatch, kAtEnd},
      {"RowDataWhereMetaDataIsExpected",
       std::string(kPlainHeader) + "<DATAPACKET Version=\"2.0\"><ROWDATA></ROWDATA></DATAPACKET>",
       "Datapacket contains no meta data.", PlacedAt("<ROWDATA>")},
      {"RowDataFirst", "<ROWDATA/>", "Datapacket contains no meta data.", PlacedAt("<ROWDATA/>")},
      {"OtherElementWhereMetaDataIsExpected", "<DATAPACKET><FIELDS></FIELDS></DATAPACKET>", kMismatch,
       PlacedAt("<FIELDS>")},
      {"MetaDataFollowedByEndOfFile",
       "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + email + "</FIELDS><PARAMS/></METADATA>", kMismatch,
       kAtEnd},
      {"MismatchedEndTag", "<METADATA><FIELDS>" + email + "</FIELD></METADATA><ROWDATA/>", kMismatch,
       PlacedAt("</FIELD>")},
      {"EndTagLongerThanItsStartTag", "<METADATA><FIELDS>" + email + "</FIELDSS></METADATA><ROWDATA/>",
       kMismatch, PlacedAt("</FIELDSS>")},
      {"EndTagInOtherLetterCase", "<METADATA><FIELDS>" + email + "</fields></METADATA><ROWDATA/>", kMismatch,
       PlacedAt("</fields>")},
      {"SixtyFourNestedElements", WithExtraMetadata(Nested(62)), kMismatch, PlacedAt("<X></X>")},
      {"RawGreaterThanInValue", Packet(email, "<ROW Email=\"a>b@x.example\" Name=\"n\" Friend=\"TRUE\"/>"),
       kMismatch, PlacedAt("<ROW ")},
      {"FieldWithoutFieldType", Packet("<FIELD attrname=\"Email\" WIDTH=\"256\"/>"), "Invalid field type.",
       PlacedAt("<FIELD ")},
      {"FieldTypeUnknown", Packet("<FIELD attrname=\"Email\" fieldtype=\"text\" WIDTH=\"256\"/>"),
       "Invalid field type.", PlacedAt("<FIELD ")},
      {"FieldTypeArray", Packet("<FIELD attrname=\"Keys\" fieldtype=\"UIntArray\"/>"), "Invalid field type.",
       PlacedAt("<FIELD ")},
      {"FieldTypeNestedTable", Packet("<FIELD attrname=\"Sub\" fieldtype=\"nested\"/>"),
       "Invalid field type.", PlacedAt("<FIELD ")},
      {"StringFieldWithoutWidth", Packet("<FIELD attrname=\"Email\" fieldtype=\"string\"/>"),
       "Invalid parameter.", PlacedAt("<FIELD ")},
      {"StringFieldOfWidthZero", Packet("<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"0\"/>"),
       "Invalid parameter.", PlacedAt("<FIELD ")},
      {"BytesFieldWithoutWidthOrSubtype", Packet("<FIELD attrname=\"Data\" fieldtype=\"bin.hex\"/>"),
       "Invalid parameter.", PlacedAt("<FIELD ")},
      {"SubtypeThatIsNotAString",
       Packet("<FIELD attrname=\"Data\" fieldtype=\"bin.hex\"><PARAM Name=\"SUBTYPE\" Value=\"1\" "
              "Type=\"i2\"/></FIELD>"),
       "Invalid parameter.", PlacedAt("<PARAM ")},
      {"ParamWithoutValue", Packet(email, "", "<PARAMS><PARAM Name=\"X\" Type=\"i4\"/></PARAMS>"), kMismatch,
       PlacedAt("<PARAM ")},
      {"ParamWithoutName", Packet(email, "", "<PARAMS><PARAM Value=\"1\"/></PARAMS>"), kMismatch,
       PlacedAt("<PARAM ")},
      {"FieldWithoutAttrNameOrTagName",
       Packet("<FIELD fieldname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>"), kMismatch,
       PlacedAt("<FIELD ")},
      {"FieldsWithoutFields", Packet(""), kMismatch, PlacedAt("<FIELDS>")},
      {"FieldsAsEmptyElement", "<METADATA><FIELDS/><PARAMS/></METADATA><ROWDATA/>", kMismatch,
       PlacedAt("<FIELDS/>")},
      {"OtherElementInsideParams", Packet(email, "", "<PARAMS><X/></PARAMS>"), kMismatch, PlacedAt("<X/>")},
      {"RowDataMissing", "<METADATA><FIELDS>" + email + "</FIELDS></METADATA><ROW/>", kMismatch,
       PlacedAt("<ROW/>")},
      {"FirstRowNotNamedRow", Packet(email, "<RECORD Email=\"a\"/>"), kMismatch, PlacedAt("<RECORD")},
      {"RowWithChildElement", Packet(email, "<ROW Email=\"a\"><X/></ROW>"), kMismatch, PlacedAt("<X/>")},
      {"TextWhereAnElementMustBegin", "<METADATA>text<FIELDS>" + email + "</FIELDS></METADATA><ROWDATA/>",
       kMismatch, PlacedAt("<METADATA>")},
      {"TabEndingANameBeforeAttributes",
       Packet("<FIELD\tattrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>"), kMismatch,
       PlacedAt("<FIELD\t")},
      {"TagCutOffByEndOfText", "<METADATA><FIELDS><FIELD attrname=\"Email\"", kMismatch, PlacedAt("<FIELD ")},
      {"TagCutOffByNul", "<METADATA><FIELDS><FIELD attrname=\"E\0mail\"/></FIELDS></METADATA><ROWDATA/>"s,
       kMismatch, PlacedAt("<FIELD ")},
      {"DeclarationCutOffByNul", "<?xml version=\"1.0\"\0?><METADATA/>"s, kMismatch, PlacedAt("<?xml")},
      {"DeclarationWithoutEnd", "<?xml version=\"1.0\" <METADATA/>", kMismatch, PlacedAt("<?xml")},
      {"CommentWithoutEnd", "<!-- no end <METADATA/>", kMismatch, PlacedAt("<!--")},
      {"DefaultOrderThatIsNotAnArray",
       Packet(email, "", "<PARAMS><PARAM Name=\"DEFAULT_ORDER\" Value=\"1\" Type=\"i4\"/></PARAMS>"),
       "Invalid parameter.", PlacedAt("<PARAM ")},
      {"DefaultOrderOnAMissingField", Packet(email, "", "<PARAMS DEFAULT_ORDER=\"4\"/>"),
       "Invalid parameter.", PlacedAt("<PARAMS ")},
      {"ChangeLogOfTwoElements", Packet(email, "", "<PARAMS CHANGE_LOG=\"1 0\"/>"), "Invalid parameter.",
       PlacedAt("<PARAMS ")},
      {"ChangeLogOfTwoByteElements",
       Packet(email, "", "<PARAMS><PARAM Name=\"CHANGE_LOG\" Value=\"1 0 4\" Type=\"ui2\"/></PARAMS>"),
       "Invalid parameter.", PlacedAt("<PARAM ")},
      {"BinaryForm", "\x96\x19\xE0\xBD\x01\x00\x03\x00rest"s, kBinaryForm, kNowhere},
      {"BinaryFormOfTheOtherKind", "\xCD\xAB\x00\x00rest"s, kBinaryForm, kNowhere},
      {"BinaryMarkWithAVersionAboveThree", "\x96\x19\xE0\xBD\x04\x00\x00\x00"s, kMismatch, PlacedAt("\x96")},
      {"LiveRowsWithEqualUniqueKey",
       Packet(email, "<ROW Email=\"a@x.example\"/><ROW Email=\"a@x.example\"/>",
              "<PARAMS UNIQUE_KEY=\"1\"/>"),
       "Key violation.", kNowhere},
  };
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of the type. Without it the failure output would be a dump of the object's
// bytes.
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class MalformedPacket : public ::testing::TestWithParam<Malformed> {};

// Message and offset are checked with EXPECT, so one run shows both when both are wrong.
TEST_P(MalformedPacket, FailsWithItsMessageAtItsPlace) {
  const Malformed& c = GetParam();
  try {
    ReadListPacket(c.bytes);
    // Needed because a packet that loads without complaint would otherwise pass the test.
    ADD_FAILURE() << "no exception thrown, expected: " << c.message;
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), std::string(c.message));
    // Both sides are optionals. An error without an offset matches kNowhere and nothing else, and
    // an error with offset 0 does not match it.
    EXPECT_EQ(error.Offset(), c.place.In(c.bytes));
  }
}

// The lambda replaces the default numbering, so a failing case appears as
// Reader/MalformedPacket.FailsWithItsMessageAtItsPlace/WhitespaceOnly and can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Reader, MalformedPacket, ::testing::ValuesIn(MalformedPackets()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Places counted by hand. A place is a byte of the file as it lies on disk, also where the
// reader converted the file from UTF-8 to the code page first.
struct PlacedFailure {
  const char* name;
  std::string bytes;
  // Name of the code page the text is converted to; the expected offset does not depend on it,
  // since it counts bytes of the input.
  const char* codePage;
  std::string_view message;
  // A plain number and not a marker search, so these cases also check the places independently of
  // Place::In.
  std::size_t offset;
};

std::vector<PlacedFailure> PlacedFailures() {
  const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // Stands behind the field with the special letter. It lacks a fieldtype, so the error falls at
  // its "<", after the bytes whose length the conversion changes.
  const std::string fieldWithoutType = "<FIELD attrname=\"x\"/>";
  return {
      {"TextBeforeTheFirstElement", "  x<METADATA/>", "windows-1252", kMismatch, 2},
      {"WhitespaceToTheEnd", "\r\n  ", "windows-1252", kMismatch, 4},
      // FIELDS with nothing inside is a leaf, not the start of its FIELD elements.
      {"FieldsWithoutFields", "<METADATA><FIELDS></FIELDS></METADATA><ROWDATA/>", "windows-1252", kMismatch,
       10},
      // 3 bytes of BOM, 18 of tags, 51 of the first field with its two-byte letter.
      {"AfterATwoByteLetterOfAUtf8File",
       "\xEF\xBB\xBF<METADATA><FIELDS><FIELD attrname=\"\xC3\xA9\" fieldtype=\"string\" WIDTH=\"9\"/>" +
           fieldWithoutType,
       "windows-1252", "Invalid field type.", 72},
      // The snowman's three bytes stand as one "?" in the text read.
      {"AfterACharacterTheCodePageLacks",
       utf8Declaration +
           "<METADATA><FIELDS><FIELD attrname=\"\xE2\x98\x83\" fieldtype=\"string\" WIDTH=\"9\"/>" +
           fieldWithoutType,
       "windows-1252", "Invalid field type.", 108},
      // The copyright sign's two bytes take four in GB18030.
      {"AfterACharacterOfMoreBytesInTheCodePage",
       utf8Declaration + "<METADATA><FIELDS><FIELD attrname=\"\xC2\xA9\" fieldtype=\"string\" WIDTH=\"9\"/>" +
           fieldWithoutType,
       "gb18030", "Invalid field type.", 107},
      // At the value's first byte, inside the row.
      {"ValueOutOfRange",
       "<METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"fixedFMT\" WIDTH=\"4\"/></FIELDS></METADATA>"
       "<ROWDATA><ROW N=\"10000\"/></ROWDATA>",
       "windows-1252", "Number is out of range.", 107},
  };
}

void PrintTo(const PlacedFailure& c, std::ostream* os) { *os << c.name; }

class PlacedFailureTest : public ::testing::TestWithParam<PlacedFailure> {};

TEST_P(PlacedFailureTest, IsPlacedAtTheByteOfTheFile) {
  const PlacedFailure& c = GetParam();
  // Handed to the reader in place of its default page, so the GB18030 case runs through the same
  // test as the Windows-1252 ones.
  std::shared_ptr<const CodePage> page;
  // Stands before the try block, so trouble in getting the code page cannot be taken for the error
  // expected of the reader.
  ASSIGN_CODE_PAGE_OR_SKIP(page, c.codePage);
  try {
    ReadListPacket(c.bytes, page);
    ADD_FAILURE() << "no exception thrown, expected: " << c.message;
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), std::string(c.message));
    // Offset() is an optional, and an empty one is unequal to any number, so an error without a
    // place fails here too.
    EXPECT_EQ(error.Offset(), c.offset);
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, PlacedFailureTest, ::testing::ValuesIn(PlacedFailures()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ReadListPacket, EmptyFileFailsWithItsOwnErrorThatTheLoadPrefixes) {
  // A default string_view has a null data pointer as well as length zero, so this covers the null
  // case along with the empty one.
  EXPECT_THROW_MSG(ReadListPacket(std::string_view()), MissingDataPacketError,
                   "Missing data provider or data packet");
  // The overload that takes over a buffer must report emptiness in the same way as the one that
  // reads a view.
  EXPECT_THROW_MSG(ReadListPacket(ByteBuffer{}), MissingDataPacketError,
                   "Missing data provider or data packet");
  constexpr ExpectedField kFields[] = {{"Email", "String", 256}};
  // The loading function puts the name it was given and a colon in front of the reader's message.
  // The empty buffer fails before the expected fields can matter.
  EXPECT_THROW_MSG(LoadListPacket(ByteBuffer{}, "cdsEmailList", kFields), Error,
                   "cdsEmailList: Missing data provider or data packet");
}

TEST(ReadListPacket, SixtyThreeNestedElementsLoad) {
  // 61 elements below DATAPACKET and METADATA make 63 levels, the deepest nesting that loads. The
  // case SixtyFourNestedElements adds one more level and fails, so the two tests fix the limit
  // from both sides.
  ListTable table = ReadListPacket(WithExtraMetadata(Nested(61)));
  EXPECT_EQ(table.ColumnCount(), 3u);
}

// A packet of unusual form that must still load, with the three fields of kEmailFields and no
// rows.
struct Lenient {
  const char* name;
  std::string bytes;
};

std::vector<Lenient> LenientPackets() {
  const std::string email(kEmailFields);
  // These mark how far the reader's tolerance goes. Whitespace may end a name when no attribute
  // follows, as in <METADATA\t>, whereas <FIELD\tattrname=...> is refused among the malformed
  // packets. Whatever follows the end of ROWDATA is not judged, so </WRONG>garbage< does no harm
  // there, although a wrong end tag inside METADATA fails.
  return {
      {"WithoutDataPacketOrDeclaration", "<METADATA><FIELDS>" + email + "</FIELDS></METADATA><ROWDATA/>"},
      {"CommentsAndLineBreaksBetweenElements",
       "<?xml version=\"1.0\"?>\r\n<!-- list -->\r\n<DATAPACKET Version=\"2.0\">\r\n <METADATA>\r\n  "
       "<FIELDS>\n" +
           email +
           "\n  </FIELDS>\n  <PARAMS/>\n </METADATA>\n<!- - spaced - - >\n <ROWDATA>\n  <?pi data ?>\n "
           "</ROWDATA>\n</DATAPACKET>\n"},
      {"TabEndingANameWithoutAttributes",
       "<METADATA\t><FIELDS\r\n>" + email + "</FIELDS ></METADATA><ROWDATA\t/>"},
      {"NoParams", "<METADATA><FIELDS>" + email + "</FIELDS></METADATA><ROWDATA></ROWDATA>"},
      {"ParamsWithAttributesAndChildren",
       Packet(email, "", "<PARAMS LCID=\"1033\"><PARAM Name=\"X\" Value=\"1\"/></PARAMS>")},
      {"UnknownElementsAfterTheFieldsArePassedOver",
       WithExtraMetadata("<MD_EXTRA a=\"1\"><X>text</X><Y/></MD_EXTRA>")},
      {"AnythingAfterTheEndOfRowData",
       "<METADATA><FIELDS>" + email + "</FIELDS></METADATA><ROWDATA/></WRONG>garbage<"},
      {"RowDataStartTagWithWhitespaceOnly",
       "<METADATA><FIELDS>" + email + "</FIELDS></METADATA><ROWDATA> \n </ROWDATA>"},
  };
}

class LenientPacket : public ::testing::TestWithParam<Lenient> {};

TEST_P(LenientPacket, LoadsWithItsFields) {
  ListTable table = ReadListPacket(GetParam().bytes);
  // ASSERT, because the next line indexes the third field and would read past the end of a shorter
  // vector.
  ASSERT_EQ(table.ColumnCount(), 3u);
  // The last field's name shows that the fields were read to the end and not merely counted.
  EXPECT_EQ(table.fields[2].name, "Friend");
  // The comments, line breaks and processing instruction inside ROWDATA must not be taken for
  // rows.
  EXPECT_EQ(table.RowCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reader, LenientPacket, ::testing::ValuesIn(LenientPackets()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- encoding ----

// A one-field packet whose single row holds `name`, after `prefix` (BOM, declaration).
std::string NamePacket(std::string_view prefix, std::string_view name) {
  // `prefix` goes directly before <DATAPACKET with nothing in between, since a BOM or a
  // declaration must be the first thing in the file. An empty prefix gives the form without
  // either.
  return std::string(prefix) +
         "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Name\" fieldtype=\"string\" "
         "WIDTH=\"256\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW Name=\"" +
         std::string(name) + "\"/></ROWDATA></DATAPACKET>";
}

// One way of announcing, or not announcing, UTF-8, with the bytes of a value before and after
// reading.
struct EncodingCase {
  const char* name;
  std::string prefix;
  std::string value;     // as in the file
  std::string expected;  // as read, in Windows-1252
};

std::vector<EncodingCase> EncodingCases() {
  const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";
  // A declaration leads to a check of the bytes first: one unsuitable sequence leaves the whole
  // file unconverted, so in "Ren\xC3\xA9 \xA9" even the valid pair C3 A9 stays as two bytes. A BOM
  // skips that check, and bytes that cannot be converted become one space each: the four bytes F0
  // 9F 98 80 give four spaces, and the lone C3 at the end gives one without swallowing the closing
  // quote. A hex escape takes in every hex digit that follows, so a new case must not put a digit
  // or a letter from a to f directly after one.
  return {
      {"LowerCaseUtf8DeclarationConverts", utf8Declaration, "Ren\xC3\xA9 \xE2\x82\xAC", "Ren\xE9 \x80"},
      {"CharacterOutsideTheCodePageIsReplaced", utf8Declaration, "\xE4\xB8\xAD", "?"},
      {"StrayByteLeavesPlainForm", utf8Declaration, "Ren\xC3\xA9 \xA9", "Ren\xC3\xA9 \xA9"},
      {"OverlongLeadByteLeavesPlainForm", utf8Declaration, "\xC1\x81", "\xC1\x81"},
      {"FourByteSequenceLeavesPlainForm", utf8Declaration, "\xF0\x9F\x98\x80 \xC3\xA9",
       "\xF0\x9F\x98\x80 \xC3\xA9"},
      {"BomIsReadAsUtf8WithoutCheck", "\xEF\xBB\xBF", "\xC3\xA9\xF0\x9F\x98\x80|\xC3", "\xE9    | "},
      {"BomWithPlainDeclaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>", "\xC3\xA9", "\xE9"},
      {"EncodingAfterALineBreakIsNotSeen", "<?xml version=\"1.0\"\nencoding=\"UTF-8\"?>", "\xC3\xA9",
       "\xC3\xA9"},
      {"EncodingInSingleQuotesIsNotSeen", "<?xml version=\"1.0\" encoding='UTF-8'?>", "\xC3\xA9", "\xC3\xA9"},
      {"OtherEncodingIsPlain", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "\xC3\xA9", "\xC3\xA9"},
      {"NoDeclarationIsPlain", "", "\xC3\xA9", "\xC3\xA9"},
      {"SpacesInsidePseudoAttributeNames", "<?xml version=\"1.0\" en coding =\"UTF-8\"?>", "\xC3\xA9",
       "\xE9"},
  };
}

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, DecidesHowValuesAreRead) {
  // No code page is passed, so the expected bytes are those of the reader's default, Windows-1252.
  ListTable table = ReadListPacket(NamePacket(GetParam().prefix, GetParam().value));
  // Stops the test before Show would reach for a row that is not there.
  ASSERT_EQ(table.RowCount(), 1u);
  EXPECT_EQ(Show(table, 0, 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Reader, Encoding, ::testing::ValuesIn(EncodingCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ReadListPacket, Utf8FormConvertsMarkupAndNamesToo) {
  // The same accented name stands in the field's attrname and in the row's attribute. The value is
  // found only if both are converted in the same way.
  const std::string text =
      "\xEF\xBB\xBF<METADATA><FIELDS><FIELD attrname=\"Pr\xC3\xA9nom\" fieldtype=\"string\" "
      "WIDTH=\"20\"/></FIELDS></METADATA><ROWDATA><ROW Pr\xC3\xA9nom=\"Jos\xC3\xA9\"/></ROWDATA>";
  ListTable table = ReadListPacket(text);
  // The two bytes C3 A9 have become the single byte E9 in the field's name.
  EXPECT_EQ(table.fields[0].name, "Pr\xE9nom");
  EXPECT_EQ(Show(table, 0, 0), "Jos\xE9");
}

TEST(ReadListPacket, Utf8FormInACodePageThatNeedsMoreBytesThanUtf8) {
  // In GB18030 the copyright sign takes four bytes where UTF-8 takes two.
  const std::string text =
      NamePacket("\xEF\xBB\xBF", "a\xC3\xA9\xC2\xA9" + std::string(100, 'x') + "\xC3\xA9");
  std::shared_ptr<const CodePage> page;
  ASSIGN_CODE_PAGE_OR_SKIP(page, "gb18030");
  ListTable table = ReadListPacket(text, page);
  EXPECT_EQ(Show(table, 0, 0), "a\xA8\xA6\x81\x30\x84\x38" + std::string(100, 'x') + "\xA8\xA6");
}

// ---- fields ----

// What one packet gives, one row per fact, so that a wrong fact does not hide the others; an
// ASSERT in a row ends that row only.
struct TableFact {
  const char* name;
  std::string packet;
  // Returns nothing, which the ASSERT macros require, since they leave a function with a plain
  // return.
  std::function<void(const ListTable&)> check;
};

void PrintTo(const TableFact& fact, std::ostream* os) { *os << fact.name; }

class TableFactTest : public ::testing::TestWithParam<TableFact> {};

// The packet is read again for each fact, so facts that share a packet still do not depend on one
// another. The table is a temporary that lives until check returns.
TEST_P(TableFactTest, Holds) { GetParam().check(ReadListPacket(GetParam().packet)); }

// Element `i` of `items`, or a failure and an empty element when there are fewer.
template <typename T>
const T& At(const std::vector<T>& items, std::size_t i) {
  // Static, so that the returned reference stays valid after the call. T needs a default
  // constructor, and the element is shared by later misses of the same type, which is harmless
  // while it is const.
  static const T missing{};
  if (i < items.size()) return items[i];
  // A non-fatal failure, so the caller goes on with the empty element where an index past the end
  // would be undefined behaviour.
  ADD_FAILURE() << "no element " << i << ", only " << items.size();
  return missing;
}

// Shared by the suites of facts. They all instantiate TableFactTest, so the prefix given to each
// INSTANTIATE_TEST_SUITE_P has to differ.
std::string FactName(const ::testing::TestParamInfo<TableFact>& info) { return info.param.name; }

std::vector<TableFact> FieldAttributeFacts() {
  // The first field mixes three kinds of input: attributes that set members of the descriptor,
  // attributes with no such member, and PARAM children. The other two fields are there for
  // decimals and the calculated flag.
  const std::string packet = Packet(
      "<FIELD fieldname=\"Full Name\" attrname=\"Full_Name\" fieldtype=\"string\" readonly=\"TRUE\" "
      "hidden=\"true\" "
      "required=\"yes\" linkfield=\"True\" WIDTH=\"40\" MINVALUE=\"a\" tagname=\"T\"><PARAM Name=\"Caption\" "
      "Value=\"Who &amp; what\"/><PARAM Name=\"Order\" Value=\"7\" Type=\"i4\" Roundtrip=\"False\"/></FIELD>"
      "<FIELD attrname=\"Amount\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"10\" CALCULATED=\"1\"/>"
      "<FIELD attrname=\"Total\" fieldtype=\"fixedFMT\" CALCULATED=\"TRUE\"/>");
  return {
      {"ThreeFields", packet, [](const ListTable& table) { EXPECT_EQ(table.ColumnCount(), 3u); }},
      {"NameTypeAndWidth", packet,
       [](const ListTable& table) {
         const FieldDescriptor& name = At(table.fields, 0);
         // With both names present, fieldname gives the field's name, and attrname is the name
         // looked up in the rows.
         EXPECT_EQ(name.name, "Full Name");
         EXPECT_EQ(name.type, field_types::kString);
         EXPECT_EQ(name.width, 40);
       }},
      {"FlagsAreSetByTrueInAnyLetterCase", packet,
       [](const ListTable& table) {
         // Compared for equality and not bit by bit, so a flag set by required="yes" would fail
         // here as well.
         EXPECT_EQ(At(table.fields, 0).flags,
                   kFieldReadOnly | kFieldHidden | kFieldLink);  // "yes" is not "true"
       }},
      {"UnknownAttributesAreStoredFirst", packet,
       [](const ListTable& table) {
         const std::vector<TableProperty>& properties = At(table.fields, 0).properties;
         // Four in order: MINVALUE and tagname from the attributes, then Caption and Order from
         // the PARAM children. Neither attrname nor the required attribute with its unaccepted
         // value is among them.
         EXPECT_EQ(properties.size(), 4u);
         EXPECT_EQ(At(properties, 0).name, "MINVALUE");
         // Beside an attrname, a tagname is a property.
         EXPECT_EQ(At(properties, 1).name, "tagname");
         EXPECT_EQ(Show(At(properties, 1).value, At(properties, 1).type), "T");
       }},
      {"ParamValueIsDecodedAndNotRoundtrip", packet,
       [](const ListTable& table) {
         const TableProperty& caption = At(At(table.fields, 0).properties, 2);
         EXPECT_EQ(caption.name, "Caption");
         EXPECT_EQ(Show(caption.value, caption.type), "Who & what");
         // Caption has no Roundtrip attribute, in contrast to Order below.
         EXPECT_FALSE(caption.type.Roundtrip());
       }},
      {"RoundtripFalseStillMarksTheParam", packet,
       [](const ListTable& table) {
         const TableProperty& order = At(At(table.fields, 0).properties, 3);
         // The presence of the Roundtrip attribute sets the mark, not its value: "False" marks the
         // parameter just as well.
         EXPECT_EQ(order.type, field_types::kI4.WithRoundtrip(true));
         EXPECT_EQ(order.value.Integer(), 7);
       }},
      {"FixedFieldKeepsNoKnownAttribute", packet,
       [](const ListTable& table) {
         const FieldDescriptor& amount = At(table.fields, 1);
         EXPECT_EQ(amount.type, field_types::kFixed);
         EXPECT_EQ(amount.decimals, 2);
         EXPECT_EQ(amount.width, 10);
         // DECIMALS, WIDTH and CALCULATED are known names, so they are not repeated as properties,
         // even where the value of CALCULATED does not switch anything on.
         EXPECT_TRUE(amount.properties.empty());
       }},
      {"CalculatedByTrueNotByOne", packet,
       [](const ListTable& table) {
         // Amount has CALCULATED="1" and Total has CALCULATED="TRUE"; only the word sets the flag.
         EXPECT_FALSE(At(table.fields, 1).calculated);
         EXPECT_TRUE(At(table.fields, 2).calculated);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(FieldAttributes, TableFactTest, ::testing::ValuesIn(FieldAttributeFacts()),
                         FactName);

TEST(ReadListPacket, FieldTypeTexts) {
  struct Case {
    const char* text;
    FieldType type;
  };
  // Letter case does not matter, and the short names are read loosely: in "I2x" the trailing
  // letter is passed over, and in "uX4" the second letter may be anything. A missing size means
  // four bytes, so "i" and "ui" give the same types as "i4" and "ui4".
  const Case cases[] = {
      {"boolean", field_types::kBoolean},
      {"BOOLEAN", field_types::kBoolean},
      {"bin.hex", field_types::kBinHex},
      {"date", field_types::kDate},
      {"DATETIME", field_types::kDateTime},
      {"SQLdateTime", field_types::kSqlDateTime},
      {"fixedfmt", field_types::kFixedFmt},
      {"fixed", field_types::kFixed},
      {"float", field_types::kFixed},
      {"i", field_types::kI4},
      {"i1", field_types::kI1},
      {"i2", field_types::kI2},
      {"i4", field_types::kI4},
      {"i8", field_types::kI8},
      {"I2x", field_types::kI2},
      {"int", field_types::kI4},
      {"r8", field_types::kR8},
      {"r10", FieldType::Make(FieldClass::Float, 10)},
      {"string.uni", field_types::kWideString},
      {"time", field_types::kTime},
      {"ui", field_types::kUi4},
      {"ui1", field_types::kUi1},
      {"ui2", field_types::kUi2},
      {"uX4", field_types::kUi4},
      {"ui8", FieldType::Make(FieldClass::UInt, 8)},
      {"uint", field_types::kUi4},
  };
  for (const Case& c : cases) {
    // A WIDTH is given for every type, because a string without one fails with "Invalid
    // parameter." before its type could be compared.
    std::string field = std::string("<FIELD attrname=\"F\" fieldtype=\"") + c.text + "\" WIDTH=\"8\"/>";
    ListTable table = ReadListPacket(Packet(field));
    // The text is added to the message, since the loop would not otherwise tell which entry
    // failed.
    EXPECT_EQ(table.fields[0].type, c.type) << c.text;
  }
  // Near misses of the accepted texts: "int" is a type but "in" is not, "ui" is one but "u" is
  // not, and "r8" is one while "r4" is not.
  for (const char* unknown : {"i3", "in", "u", "ui3", "r4", "str", "nested", "struct", ""}) {
    std::string field = std::string("<FIELD attrname=\"F\" fieldtype=\"") + unknown + "\" WIDTH=\"8\"/>";
    EXPECT_THROW_MSG(ReadListPacket(Packet(field)), Error, "Invalid field type.");
  }
}

std::vector<TableFact> SubtypeFacts() {
  // Three ways a SUBTYPE can go: one that makes the field count up, one for bytes as text, and one
  // the reader has no constant for. The second field has no WIDTH, which loads here because the
  // subtype is present, while bytes with neither are refused. The last row has no Id and must not
  // disturb the search for the highest value.
  const std::string subtypes = Packet(
      "<FIELD attrname=\"Id\" fieldtype=\"i4\" SUBTYPE=\"autoinc\"/>"
      "<FIELD attrname=\"Notes\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
      "<FIELD attrname=\"Code\" fieldtype=\"string\" WIDTH=\"5\" SUBTYPE=\"Colour\"/>",
      "<ROW Id=\"3\"/><ROW Id=\"9\"/><ROW/>");
  // The row's 3 would lead to 4 as the next value, so 42 can come only from AUTOINCVALUE.
  const std::string stored = Packet("<FIELD attrname=\"Id\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/>",
                                    "<ROW Id=\"3\"/>", "<PARAMS AUTOINCVALUE=\"42\"/>");
  return {
      {"AutoincIsReadOnlyAndNotStored", subtypes,
       [](const ListTable& table) {
         const FieldDescriptor& id = At(table.fields, 0);
         EXPECT_EQ(id.subtype, kSubtypeAutoinc);
         // The field has no readonly attribute, so the flag comes from the subtype alone.
         EXPECT_EQ(id.flags, kFieldReadOnly);
         EXPECT_TRUE(id.properties.empty());
       }},
      {"TextSubtype", subtypes,
       [](const ListTable& table) { EXPECT_EQ(At(table.fields, 1).subtype, kSubtypeText); }},
      {"UnnamedSubtypeIsStored", subtypes,
       [](const ListTable& table) {
         const FieldDescriptor& code = At(table.fields, 2);
         EXPECT_EQ(code.subtype, kSubtypeUnnamed);
         // A subtype without a constant would be lost if it were not kept as text, here "Colour"
         // with its letter case intact.
         EXPECT_EQ(code.properties.size(), 1u);
         EXPECT_EQ(At(code.properties, 0).value.Bytes(), "Colour");
       }},
      {"AutoIncrementContinuesAfterTheHighest", subtypes,
       [](const ListTable& table) {
         // autoIncrement is an optional, so it has to be checked before the lines below look
         // inside it.
         ASSERT_TRUE(table.autoIncrement);
         EXPECT_EQ(table.autoIncrement->column, 0);
         // The rows hold 3, 9 and null, so the highest is 9 and the next value 10.
         EXPECT_EQ(table.autoIncrement->nextValue, 10);  // with no AUTOINCVALUE
       }},
      {"AutoIncValueIsTheNextAndNotStored", stored,
       [](const ListTable& table) {
         ASSERT_TRUE(table.autoIncrement);
         EXPECT_EQ(table.autoIncrement->nextValue, 42);
         // The counter has taken over AUTOINCVALUE, so it must not turn up a second time as a
         // property.
         EXPECT_TRUE(table.properties.empty());
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Subtypes, TableFactTest, ::testing::ValuesIn(SubtypeFacts()), FactName);

TEST(ReadListPacket, FieldNamesAreKeptAsReadAndCutTo31Bytes) {
  // Nine bytes over the limit of 31, so the stored name and the name in the file differ.
  const std::string longName(40, 'n');
  // Two fields called Email are both kept, and the row has the attribute twice, once for each. The
  // row names the third field by all 40 letters, so the search must use the uncut name. The fourth
  // is declared as A&amp;B and found under A&B, so the declared name is decoded before it is
  // compared.
  ListTable table = ReadListPacket(
      Packet("<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"9\"/><FIELD attrname=\"Email\" "
             "fieldtype=\"i2\"/>"
             "<FIELD attrname=\"" +
                 longName + "\" fieldtype=\"i2\"/><FIELD attrname=\"A&amp;B\" fieldtype=\"i2\"/>",
             "<ROW Email=\"a\" Email=\"5\" " + longName + "=\"6\" A&B=\"7\"/>"));
  EXPECT_EQ(table.fields[0].name, "Email");
  EXPECT_EQ(table.fields[1].name, "Email");
  // The cut applies to the descriptor's name alone; the value "6" is still found below.
  EXPECT_EQ(table.fields[2].name, std::string(31, 'n'));
  EXPECT_EQ(table.fields[3].name, "A&B");
  // Values are found under the attribute names as the file gives them.
  EXPECT_EQ(Show(table, 0, 0), "a");
  EXPECT_EQ(Show(table, 0, 1), "5");
  EXPECT_EQ(Show(table, 0, 2), "6");
  EXPECT_EQ(Show(table, 0, 3), "7");
}

// ---- table properties ----

std::vector<TableFact> TablePropertyFacts() {
  // One PARAMS element with attributes and PARAM children together, so that their order and their
  // different treatment can be seen side by side. DISABLE_INSERTS comes as an attribute and
  // DISABLE_EDITS as a typed PARAM on purpose.
  const std::string packet = Packet(
      kEmailFields, "",
      "<PARAMS DEFAULT_ORDER=\"16385\" CHANGE_LOG=\"1 0 4 2 0 8 9\" LCID=\"1031\" READONLY=\"TRUE\" "
      "DISABLE_INSERTS=\"TRUE\" "
      "MD_FIELDLINKS=\"1 2\" BDEDOMAIN_X=\"x\"><PARAM Name=\"DISABLE_EDITS\" Value=\"TRUE\" "
      "Type=\"boolean\"/>"
      "<PARAM Name=\"Note\" Value=\"&lt;n&gt;\" Roundtrip=\"False\"/><PARAM Name=\"PRIMARY_KEY\" Value=\"1\" "
      "Type=\"UIntArray\"/></PARAMS>");
  return {
      {"StoredInLoadOrder", packet,
       [](const ListTable& table) {
         std::vector<std::string> names;
         for (const TableProperty& property : table.properties) names.push_back(property.name);
         // Attributes come first and PARAM children after them, each group in file order.
         // CHANGE_LOG and MD_FIELDLINKS are missing from the list because they are not stored as
         // properties. The indexes used in the facts below refer to this list.
         EXPECT_EQ(names, (std::vector<std::string>{"DEFAULT_ORDER", "LCID", "READONLY", "DISABLE_INSERTS",
                                                    "BDEDOMAIN_X", "DISABLE_EDITS", "Note", "PRIMARY_KEY"}));
       }},
      {"TypesOfKnownAndUnknownNames", packet,
       [](const ListTable& table) {
         const TableProperty& order = At(table.properties, 0);
         // A single number still makes an array, since the known name decides the type and not the
         // look of the value.
         EXPECT_EQ(order.type, field_types::kUIntArray);
         EXPECT_EQ(Show(order.value, order.type), "[16385]");
         // Index 1 is LCID, another known name with a type of its own.
         EXPECT_EQ(At(table.properties, 1).type, field_types::kI2);
         EXPECT_EQ(At(table.properties, 3).type, field_types::kString);  // not a known name: a string
       }},
      {"ParamIsDecodedAndRoundtrip", packet,
       [](const ListTable& table) {
         const TableProperty& note = At(table.properties, 6);
         // Note has no Type attribute and becomes a string. As with a field's parameter,
         // Roundtrip="False" sets the mark.
         EXPECT_EQ(note.type, field_types::kString.WithRoundtrip(true));
         EXPECT_EQ(note.value.Bytes(), "<n>");
       }},
      {"ChangeLogInTriplesWithTheRestLeftOver", packet,
       [](const ListTable& table) {
         // "1 0 4 2 0 8 9" splits into (1, 0, 4) and (2, 0, 8), and the 9 does not make a third
         // entry. A log of two numbers has no full triple and is refused among the malformed
         // packets.
         EXPECT_EQ(table.changeLog.size(), 2u);  // the seventh element is left over
         EXPECT_EQ(At(table.changeLog, 1).row, 2u);
         // The third number of a triple is the kind, the first the row.
         EXPECT_EQ(At(table.changeLog, 1).kind, 8u);
       }},
      {"LocaleAndReadOnly", packet,
       [](const ListTable& table) {
         EXPECT_EQ(table.Lcid(), 1031u);
         EXPECT_TRUE(table.readOnly);
       }},
      {"InsertsAreDisabledByABooleanOnly", packet,
       [](const ListTable& table) {
         // The attribute was stored as a string because its name is not a known one, and such a
         // value does not switch the setting.
         EXPECT_FALSE(table.insertsDisabled);  // a string "TRUE" is not a boolean
       }},
      {"NotAChangeSet", packet, [](const ListTable& table) { EXPECT_FALSE(table.changeSet); }},
      {"DefaultOrderFromTheFile", packet,
       [](const ListTable& table) {
         ASSERT_TRUE(table.defaultOrder);
         // 16385 is 16384 + 1. The low part is a field number counted from 1, so it becomes index
         // 0, and 16384 sets the last member, the case flag.
         EXPECT_EQ(table.defaultOrder->fields, (std::vector<KeyField>{{0, false, true}}));
         EXPECT_TRUE(table.defaultOrder->fromFile);
       }},
      // PRIMARY_KEY without the case flag is a key of its own and makes the default order unique.
      {"PrimaryKeyMakesTheDefaultOrderUnique", packet,
       [](const ListTable& table) {
         ASSERT_TRUE(table.defaultOrder);
         // The unique mark is taken over, although the primary key is "1" and the order is
         // "16385"; the primary mark is not.
         EXPECT_TRUE(table.defaultOrder->unique);
         EXPECT_FALSE(table.defaultOrder->primary);
       }},
      {"PrimaryKeyIsAKeyOfItsOwn", packet,
       [](const ListTable& table) {
         EXPECT_EQ(table.uniqueKeys.size(), 1u);
         // The same field as in the default order but without the case flag, which is enough to
         // keep the two keys apart.
         EXPECT_EQ(At(table.uniqueKeys, 0).fields, (std::vector<KeyField>{{0, false, false}}));
         EXPECT_TRUE(At(table.uniqueKeys, 0).primary);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(TableProperties, TableFactTest, ::testing::ValuesIn(TablePropertyFacts()), FactName);

std::vector<TableFact> KeyFacts() {
  // No rows are needed, because these facts concern the keys as declared and not their contents.
  auto withParams = [](std::string_view params) { return Packet(kEmailFields, "", params); };
  return {
      {"PrimaryKeyEqualToTheOrderMakesItPrimary",
       withParams("<PARAMS DEFAULT_ORDER=\"49154 1\" PRIMARY_KEY=\"49154 1\"/>"),
       [](const ListTable& table) {
         ASSERT_TRUE(table.defaultOrder);
         // 49154 is 32768 + 16384 + 2: field number 2 becomes index 1, and both flags are set. The
         // plain 1 becomes index 0 with neither. The order of the numbers is kept, since it
         // decides the order of comparison.
         EXPECT_EQ(table.defaultOrder->fields, (std::vector<KeyField>{{1, true, true}, {0, false, false}}));
         EXPECT_TRUE(table.defaultOrder->primary);
         EXPECT_TRUE(table.defaultOrder->unique);
         // The default order itself serves as the key, so no second key over the same fields is
         // listed.
         EXPECT_TRUE(table.uniqueKeys.empty());
       }},
      {"UniqueKeyEqualToTheOrderMakesItUnique", withParams("<PARAMS DEFAULT_ORDER=\"2\" UNIQUE_KEY=\"2\"/>"),
       [](const ListTable& table) {
         ASSERT_TRUE(table.defaultOrder);
         EXPECT_TRUE(table.defaultOrder->unique);
         // An equal unique key hands over its uniqueness but not the primary mark, in contrast to
         // an equal primary key.
         EXPECT_FALSE(table.defaultOrder->primary);
       }},
      // A primary key over other fields is added to the default order.
      {"PrimaryKeyOverOtherFieldsExtendsTheOrder",
       withParams("<PARAMS DEFAULT_ORDER=\"2\" PRIMARY_KEY=\"1\"/>"),
       [](const ListTable& table) {
         ASSERT_TRUE(table.defaultOrder);
         EXPECT_EQ(table.defaultOrder->fields, (std::vector<KeyField>{{1, false, false}, {0, false, false}}));
         EXPECT_TRUE(table.defaultOrder->unique);
         // Besides lengthening the order, the primary key remains a key of its own, so its
         // uniqueness does not depend on field index 1.
         EXPECT_EQ(table.uniqueKeys.size(), 1u);
       }},
      {"UniqueKeyOverOtherFieldsStaysApart", withParams("<PARAMS DEFAULT_ORDER=\"2\" UNIQUE_KEY=\"1\"/>"),
       [](const ListTable& table) {
         ASSERT_TRUE(table.defaultOrder);
         // Unlike a primary key, a unique key over other fields neither lengthens the order nor
         // makes it unique.
         EXPECT_FALSE(table.defaultOrder->unique);
         EXPECT_EQ(table.defaultOrder->fields.size(), 1u);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Keys, TableFactTest, ::testing::ValuesIn(KeyFacts()), FactName);

// ---- rows ----

TEST(ReadListPacket, RowStatesAndLiveRows) {
  // Nine rows, one for each kind of RowState text: missing, single values, a sum (3), text that is
  // not a number, and a number above 255.
  const std::string rows =
      "<ROW Email=\"a\"/><ROW RowState=\"4\" Email=\"b\"/><ROW RowState=\"8\" Email=\"c\"/>"
      "<ROW RowState=\"1\" Email=\"c\"/><ROW RowState=\"2\" Email=\"d\"/><ROW RowState=\"3\" Email=\"e\"/>"
      "<ROW RowState=\"32\"/><ROW RowState=\"x\" Email=\"f\"/><ROW RowState=\"260\" Email=\"g\"/>";
  ListTable table = ReadListPacket(Packet(kEmailFields, rows));
  ASSERT_EQ(table.RowCount(), 9u);
  // A missing state and "x" both give 0. 260 does not fit in a byte and keeps its low eight bits:
  // 260 - 256 = 4.
  const std::uint8_t states[] = {0, 4, 8, 1, 2, 3, 32, 0, 4};
  // States 0, 4 and 8 count as live; 1, 2, 3 and 32 do not.
  const bool live[] = {true, true, true, false, false, false, false, true, true};
  for (std::size_t row = 0; row < 9; ++row) {
    EXPECT_EQ(table.RowState(row), states[row]) << row;
    EXPECT_EQ(table.IsLive(row), live[row]) << row;
  }
  // Rows 0, 1, 2, 7 and 8.
  EXPECT_EQ(table.LiveRowCount(), 5u);

  // The same rows again, so the difference can come only from DATASET_DELTA: in a change set each
  // of the nine rows counts as live, whatever its state.
  ListTable delta = ReadListPacket(Packet(kEmailFields, rows, "<PARAMS DATASET_DELTA=\"1\"/>"));
  EXPECT_TRUE(delta.changeSet);
  EXPECT_EQ(delta.LiveRowCount(), 9u);
}

TEST(ReadListPacket, RowAttributesInAnyOrderUnknownOnesIgnored) {
  // The first row reverses the order of the fields, the second has an attribute that no field
  // claims, and the third has blanks around "=" and none between a closing quote and the next
  // name.
  ListTable table = ReadListPacket(
      Packet(kEmailFields,
             "<ROW Friend=\"TRUE\" Name=\"N\" Email=\"e@x.example\"/><ROW Extra=\"1\" Email=\"f@x.example\"/>"
             "<ROW   Email = \"g@x.example\"Name=\"G\"  />"));
  ASSERT_EQ(table.RowCount(), 3u);
  EXPECT_EQ(Show(table, 0, 0), "e@x.example");
  EXPECT_EQ(Show(table, 0, 1), "N");
  // Show gives a boolean as "1" and a missing value as "null".
  EXPECT_EQ(Show(table, 0, 2), "1");
  EXPECT_EQ(Show(table, 1, 0), "f@x.example");
  // An attribute that is absent leaves its field null and is not an error.
  EXPECT_EQ(Show(table, 1, 1), "null");
  EXPECT_EQ(Show(table, 2, 0), "g@x.example");
  EXPECT_EQ(Show(table, 2, 1), "G");
}

TEST(ReadListPacket, AValueThatDoesNotBeginWithAQuoteEndsTheAttributes) {
  // The single quote does not fail the packet. It ends the reading of this tag's attributes, so
  // Friend is lost as well, although it is well formed.
  ListTable table = ReadListPacket(Packet(kEmailFields, "<ROW Email=\"a\" Name='n' Friend=\"TRUE\"/>"));
  EXPECT_EQ(Show(table, 0, 0), "a");
  EXPECT_EQ(Show(table, 0, 1), "null");
  EXPECT_EQ(Show(table, 0, 2), "null");
}

TEST(ReadListPacket, RepeatedAttributeIsFoundFromTheFieldsOwnPosition) {
  // Two fields of the same attribute name take the first and the second occurrence.
  ListTable table =
      ReadListPacket(Packet("<FIELD attrname=\"A\" fieldtype=\"i2\"/><FIELD attrname=\"A\" "
                            "fieldtype=\"i2\"/><FIELD attrname=\"B\" fieldtype=\"i2\"/>",
                            "<ROW A=\"1\" A=\"2\" B=\"3\"/><ROW B=\"3\" A=\"1\" A=\"2\"/>"));
  // The search for field i begins at attribute i, so field 0 stops at the first A and field 1 at
  // the second.
  EXPECT_EQ(Show(table, 0, 0), "1");
  EXPECT_EQ(Show(table, 0, 1), "2");
  EXPECT_EQ(Show(table, 0, 2), "3");
  // From position 0 the attribute B is passed over and A="1" is the first match.
  EXPECT_EQ(Show(table, 1, 0), "1");
  EXPECT_EQ(Show(table, 1, 1), "1");  // from position 1 the first "A" comes first
}

TEST(ReadListPacket, RowsInTagForm) {
  // A field declared with tagname takes its value from a child element of the row, one with
  // attrname from an attribute of the start tag. Both kinds can stand in one row.
  const std::string fields =
      "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD tagname=\"Name\" "
      "fieldtype=\"string\" "
      "WIDTH=\"20\"/><FIELD tagname=\"Friend\" fieldtype=\"boolean\"/>";
  ListTable table =
      ReadListPacket(Packet(fields,
                            "<ROW Email=\"a\"><Name>  Ann &amp; Bo</Name><Friend>TRUE</Friend></ROW><ROW "
                            "Email=\"b\"><Name/><Friend></Friend></ROW>"));
  ASSERT_EQ(table.RowCount(), 2u);
  // Blanks at the start of the element's text are dropped, and entities are decoded as in
  // attributes.
  EXPECT_EQ(Show(table, 0, 1), "Ann & Bo");
  EXPECT_EQ(Show(table, 0, 2), "1");
  // <Name/> and <Friend></Friend> are two spellings of an empty element, and both give null and
  // not an empty string.
  EXPECT_EQ(Show(table, 1, 1), "null");
  EXPECT_EQ(Show(table, 1, 2), "null");

  // Each field in tag form needs its element, even for a null value. Here Friend is missing, where
  // a missing attribute would simply be null.
  EXPECT_THROW_MSG(ReadListPacket(Packet(fields, "<ROW Email=\"a\"><Name>x</Name></ROW>")), Error, kMismatch);
  // The elements must also come in the order of the fields, unlike attributes.
  EXPECT_THROW_MSG(ReadListPacket(Packet(fields, "<ROW Email=\"a\"><Friend/><Name/></ROW>")), Error,
                   kMismatch);
  // A row closed in its start tag has no elements at all and fails for the same reason.
  EXPECT_THROW_MSG(ReadListPacket(Packet(fields, "<ROW Email=\"a\"/>")), Error, kMismatch);
}

// ---- keys ----

TEST(ReadListPacket, UniqueKeysHoldTheLiveRowsOnly) {
  // The key equals the default order, and both carry the case flag (16384 + 1), so addresses that
  // differ only in letter case count as equal.
  const std::string caseInsensitive = "<PARAMS DEFAULT_ORDER=\"16385\" UNIQUE_KEY=\"16385\"/>";
  // The three addresses are equal without regard to case, but states 2 and 1 are not live. Only
  // the third row enters the key, so nothing collides.
  ListTable table = ReadListPacket(Packet(kEmailFields,
                                          "<ROW RowState=\"2\" Email=\"a@x.example\"/><ROW RowState=\"1\" "
                                          "Email=\"a@x.example\"/><ROW Email=\"A@x.example\"/>",
                                          caseInsensitive));
  EXPECT_EQ(table.RowCount(), 3u);
  // State 4 is live, so here both rows enter the key and collide.
  EXPECT_THROW_MSG(
      ReadListPacket(Packet(kEmailFields,
                            "<ROW Email=\"a@x.example\"/><ROW RowState=\"4\" Email=\"A@X.example\"/>",
                            caseInsensitive)),
      Error, "Key violation.");
  // Without the case flag the two addresses differ.
  ListTable caseSensitive =
      ReadListPacket(Packet(kEmailFields, "<ROW Email=\"a@x.example\"/><ROW Email=\"A@X.example\"/>",
                            "<PARAMS UNIQUE_KEY=\"1\"/>"));
  EXPECT_EQ(caseSensitive.RowCount(), 2u);
}

TEST(ReadListPacket, ManyRowsOfChangingLengthKeepEveryValue) {
  // Short rows first and long ones later make the room reserved from the first rows too
  // small; the other way round too large.
  for (bool longFirst : {false, true}) {
    std::string rows;
    for (int i = 0; i < 5000; ++i) {
      // With longFirst false the rows from 2000 on are long; with true the first 2000 are. The
      // check below repeats this expression and must change along with it.
      const bool isLong = (i < 2000) == longFirst;
      // The row number stands at the front of each value, so a value that ended up in the wrong
      // row is noticed.
      rows += "<ROW Email=\"" + std::to_string(i) + (isLong ? std::string(200, 'x') : "") +
              "\" Friend=\"TRUE\"/>";
    }
    ListTable table = ReadListPacket(Packet(kEmailFields, rows));
    ASSERT_EQ(table.RowCount(), 5000u);
    for (std::size_t i = 0; i < 5000; ++i) {
      const bool isLong = (i < 2000) == longFirst;
      // ASSERT and not EXPECT: if storage goes wrong, the test stops at the first bad row and does
      // not print thousands of failures.
      ASSERT_EQ(Show(table, i, 0), std::to_string(i) + (isLong ? std::string(200, 'x') : "")) << i;
      // No row has a Name, so a null between two values must also survive any growth of the
      // storage.
      ASSERT_EQ(Show(table, i, 1), "null");
      ASSERT_EQ(Show(table, i, 2), "1");
    }
  }
}

TEST(ReadListPacket, ByteBufferValuesPointIntoTheAdoptedFile) {
  std::string text = Packet(kEmailFields, "<ROW Email=\"e@x.example\" Name=\"A &amp; B\"/>");
  // Exactly the size of the text, with no terminating zero, so the reader has to go by the given
  // length.
  ByteBuffer buffer{std::make_unique<char[]>(text.size()), text.size()};
  std::copy(text.begin(), text.end(), buffer.data.get());
  // Taken before the move. Moving a unique_ptr passes on the same block of memory, so the address
  // still describes the file once the reader owns it.
  const char* fileBytes = buffer.data.get();
  ListTable table = ReadListPacket(std::move(buffer));
  // The view stays usable only as long as `table`, which now holds the bytes.
  std::string_view email = table.At(0, 0).Bytes();
  // Together with the next line this shows that the value begins inside the file's own bytes and
  // was not copied elsewhere.
  EXPECT_GE(email.data(), fileBytes);
  EXPECT_LT(email.data(), fileBytes + text.size());
  // The decoded text is shorter than what the file holds (A &amp; B), so only its content is
  // compared and not where it lies.
  EXPECT_EQ(table.At(0, 1).Bytes(), "A & B");
}

}  // namespace
}  // namespace qvtl
