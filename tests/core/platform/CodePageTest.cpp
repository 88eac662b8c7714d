// Which code pages the core can work in: those whose printable ASCII bytes (and tab, line feed and
// carriage return) are those characters, each alone.
#include "core/platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/QvError.h"
#include "core/platform/CodePageNames.h"

namespace qvtl {
namespace {

// The refused pages fail for different reasons: the EBCDIC ones (37, 500, ibm-1047) put letters at
// other bytes, UTF-16 and UTF-32 spend several bytes on a character, and UTF-7 and ISO-2022-JP let
// ASCII bytes stand for other characters after a shift. Page 932 passes although the second byte
// of a pair can lie in the ASCII range.
TEST(CodePage, AsciiBasedPagesAreTold) {
  const struct {
    const char* name;
    bool asciiBased;
  } cases[] = {
#ifdef _WIN32
      {"1252", true}, {"1251", true}, {"28592", true},  {"932", true},
      {"37", false},  {"500", false}, {"65000", false},
#else
      {"windows-1252", true}, {"1251", true},         {"iso-8859-2", true}, {"cp932", true},
      {"utf-16", false},      {"UTF-32", false},      {"utf-16be", false},  {"ibm-1047", false},
      {"utf-7", false},       {"ISO-2022-JP", false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePage::Open(c.name)->IsAsciiBased(), c.asciiBased);
  }
}

TEST(CodePage, FromUtf8TellsWhetherEveryCharacterHadItsPlace) {
  const struct {
    const char* name;
    const char* page;
    std::string utf8;
    std::string bytes;
    // False once a character had to be replaced. The first case holds a question mark of its own
    // and is still exact, so the answer cannot be had by looking for one in the result.
    bool exact;
  } cases[] = {
      {"ascii", "windows-1252", "a?b@c.example", "a?b@c.example", true},
      {"in the page", "windows-1252", "j\xC3\xB6rg\xE2\x82\xAC", "j\xF6rg\x80", true},
      {"outside the page", "windows-1252", "\xD0\x99x", "?x", false},
      {"in another page", "windows-1251", "\xD0\x99x", "\xC9x", true},
      {"double-byte page", "cp932", "\xE3\x81\x82", "\x82\xA0", true},
      {"not UTF-8", "windows-1252",
       "a\xFF"
       "b",
       "a?b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call appends, so what the output already holds must survive: D0 99 and an x give ">?x"
    // in windows-1252.
    std::string out = ">";
    EXPECT_EQ(CodePage::Open(c.page)->AppendFromUtf8(c.utf8, out), c.exact);
    EXPECT_EQ(out, ">" + c.bytes);
  }
}

// One table of names on every system: each name opens the same page here and on Windows.
TEST(CodePage, NamesOpenTheSamePageOnEverySystem) {
  // The bytes tell similar pages apart: A4 is the euro sign in iso-8859-15 but the currency sign
  // in iso-8859-1.
  const struct {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"1252", "\x80", "\xE2\x82\xAC"},
      {"cp1251", "\xC9", "\xD0\x99"},
      {"Windows-1250", "\x8A", "\xC5\xA0"},
      {"28591", "\xE9", "\xC3\xA9"},
      {"iso-8859-1", "\xE9", "\xC3\xA9"},
      {"LATIN1", "\xE9", "\xC3\xA9"},
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"ibm437", "\x82", "\xC3\xA9"},
      {"IBM-850", "\x82", "\xC3\xA9"},
      {"koi8-r", "\xC1", "\xD0\xB0"},
      {"windows-31j", "\x82\xA0", "\xE3\x81\x82"},
      {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
      {"us-ascii", "a@b", "a@b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = CodePage::Open(c.name);
    EXPECT_EQ(page->ToUtf8(c.bytes), c.utf8);
    // The page keeps the caller's spelling: "LATIN1" does not become a number or a standard name.
    EXPECT_EQ(page->Name(), c.name);
  }
}

// The names' table itself, for the pages that not every system here can open (Wine has no
// GB18030) and for the forms of a number.
TEST(CodePage, NamesGiveTheWindowsNumbers) {
  const struct {
    const char* name;
    unsigned number;
  } cases[] = {
      {"gb18030", 54936}, {"GBK", 936},     {"big5", 950},        {"euc-kr", 949},        {"koi8-u", 21866},
      {"utf-8", 65001},   {"UTF-16", 1200}, {"windows-874", 874}, {"cp437", 437},         {"ibm-37", 37},
      {"IBM850", 850},    {"65001", 65001}, {"latin9", 28605},    {"iso-8859-13", 28603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::CodePageNumber(c.name), c.number);
  }
}

// Near misses of valid names: a prefix without its number, a number just past 16 bits (65536),
// letters after the number, a leading space. "utf8" is refused although "utf-8" is known, so the
// hyphen counts.
TEST(CodePage, NamesOfNoPageAreRefusedOnEverySystem) {
  for (const char* name : {"", "latin", "cp", "windows-", "cp-1252", "1252x", "0", "65536", "123456",
                           "iso-8859-1x", "utf8", " 1252"}) {
    SCOPED_TRACE(name);
    try {
      CodePage::Open(name);
      ADD_FAILURE() << "opened";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), ("Unknown code page \"" + std::string(name) + "\"").c_str());
    }
  }
}

}  // namespace
}  // namespace qvtl
