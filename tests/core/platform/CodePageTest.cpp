// Which code pages the core can work in: those whose printable ASCII bytes (and tab, line feed and
// carriage return) are those characters, each alone.
#include "core/platform/CodePage.h"

#include <gtest/gtest.h>

namespace qvtl {
namespace {

TEST(CodePage, AsciiBasedPagesAreTold) {
  const struct {
    const char* name;
    bool asciiBased;
  } cases[] = {
      {"windows-1252", true}, {"1251", true},         {"iso-8859-2", true}, {"cp932", true},
      {"utf-16", false},      {"UTF-32", false},      {"utf-16be", false},  {"ibm-1047", false},
      {"utf-7", false},       {"ISO-2022-JP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePage::Open(c.name)->IsAsciiBased(), c.asciiBased);
  }
}

}  // namespace
}  // namespace qvtl
