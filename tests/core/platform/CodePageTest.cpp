// Which code pages the core can work in: those whose printable ASCII bytes (and tab, line feed and
// carriage return) are those characters, each alone.
#include "core/platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace qvtl {
namespace {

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
    std::string out = ">";
    EXPECT_EQ(CodePage::Open(c.page)->AppendFromUtf8(c.utf8, out), c.exact);
    EXPECT_EQ(out, ">" + c.bytes);
  }
}

}  // namespace
}  // namespace qvtl
