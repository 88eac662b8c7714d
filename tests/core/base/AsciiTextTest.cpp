/*
 * Checks the ASCII text helpers with inputs placed around eight-byte boundaries and with bytes
 * outside ASCII. A table of pairs goes through the comparison ignoring case, and texts with and
 * without a high byte through the run length.
 */
#include "core/base/AsciiText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qvtl {
namespace {

struct CaseRow {
  std::string_view a;
  std::string_view b;
  bool equal;
};

// Texts longer than a word and bytes from 128 on, where a word-wide lower-casing would carry
// into the next byte or fold bytes that are not letters.
TEST(AsciiText, ComparisonIgnoringCaseFoldsOnlyAsciiLetters) {
  const CaseRow rows[] = {
      {"", "", true},
      {"UNIQUE_KEY", "unique_key", true},
      {"EmailList.xml", "EMAILLIST.XML", true},
      {"abcdefgh", "ABCDEFGI", false},
      {"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPQ", true},
      {"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPR", false},
      {"abc", "abcd", false},
      {"@[`{", "`{@[", false},
      {"\xC1", "\xE1", false},
      {"caf\xC3\xA9-LIST", "CAF\xC3\xA9-list", true},
      {"caf\xC3\xA9-LIST", "CAF\xC3\x89-list", false},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const CaseRow& row : rows) {
    EXPECT_EQ(ascii::EqualIgnoringCase(row.a, row.b), row.equal) << row.a << " / " << row.b;
    // The second comparison is called only when both texts pass IsPrintable, and must then agree
    // with the general one.
    if (ascii::IsPrintable(row.a) && ascii::IsPrintable(row.b)) {
      EXPECT_EQ(ascii::EqualPrintableIgnoringCase(row.a, row.b), row.equal) << row.a << " / " << row.b;
    }
  }
}

TEST(AsciiText, AsciiRunLengthStopsAtTheFirstHighByte) {
  // The positions lie at the start, on both sides of byte 8 and well past it.
  for (std::size_t at : {0u, 1u, 7u, 8u, 9u, 20u}) {
    std::string text(24, 'x');
    text[at] = '\x80';
    EXPECT_EQ(ascii::AsciiRunLength(reinterpret_cast<const unsigned char*>(text.data()), text.size()), at);
  }
  // 19 is two words and three bytes, so the tail must be counted too.
  std::string plain(19, 'y');
  EXPECT_EQ(ascii::AsciiRunLength(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()), 19u);
}

}  // namespace
}  // namespace qvtl
