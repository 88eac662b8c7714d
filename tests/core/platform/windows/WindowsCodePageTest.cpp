// The code page on Windows: the active code page as the default, the system's conversions, and
// the double-byte pages with their lead bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

std::u16string SystemUtf16(UINT page, std::string_view bytes) {
  std::wstring wide(bytes.size(), L'\0');
  int n = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                              static_cast<int>(wide.size()));
  return std::u16string(wide.begin(), wide.begin() + n);
}

TEST(WindowsCodePage, DefaultIsTheActiveCodePage) {
  const auto page = CodePage::Default();
  EXPECT_EQ(page->Name(), "windows-" + std::to_string(GetACP()));
  std::string every;
  for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
  if (!page->IsDoubleByte()) {
    EXPECT_EQ(page->ToUtf16(every), SystemUtf16(CP_ACP, every));
  }
}

TEST(WindowsCodePage, NamesOfAPage) {
  for (const char* name : {"1252", "cp1252", "Windows-1252", "CP1252"}) {
    EXPECT_EQ(CodePage::Open(name)->ToUtf16("\x80"), u"\u20AC") << name;
  }
  for (const char* name : {"", "windows-", "cp99999", "latin-9", "12x"}) {
    EXPECT_THROW_MSG(CodePage::Open(name), Error, "Unknown code page \"" + std::string(name) + "\"");
  }
}

// Each double-byte page: lead bytes as the system tells them, a character there and back, and a
// character the page lacks as the replacement.
TEST(WindowsCodePage, DoubleBytePages) {
  struct Case {
    UINT number;
    std::string character;  // one double-byte character of the page
    char32_t codePoint;
  };
  const Case cases[] = {{932, "\x82\xA0", 0x3042},   // hiragana a
                        {936, "\xD6\xD0", 0x4E2D},   // zhong
                        {949, "\xB0\xA1", 0xAC00},   // hangul ga
                        {950, "\xA4\xA4", 0x4E2D}};  // zhong
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const auto page = CodePage::Open(std::to_string(c.number));
    ASSERT_TRUE(page->IsDoubleByte());
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(page->IsLeadByte(static_cast<unsigned char>(b)),
                IsDBCSLeadByteEx(c.number, static_cast<BYTE>(b)) != 0)
          << b;
    }
    EXPECT_TRUE(page->IsLeadByte(static_cast<unsigned char>(c.character[0])));
    std::u16string expected = u"a";
    expected.push_back(static_cast<char16_t>(c.codePoint));
    expected.push_back(u'b');
    EXPECT_EQ(page->ToUtf16(std::string("a").append(c.character).append("b")), expected);
    std::string bytes;
    page->AppendCodePoint(c.codePoint, bytes);
    page->AppendCodePoint(0x0E01, bytes);   // Thai ko kai: in none of these pages
    page->AppendCodePoint(0x1F600, bytes);  // beyond the 16-bit range
    EXPECT_EQ(bytes, std::string(c.character).append("??"));
  }
}

// A character the page lacks is the replacement, never a look-alike of the system's best fit.
TEST(WindowsCodePage, NoBestFit) {
  const auto page = CodePage::Open("1252");
  EXPECT_EQ(page->FromUtf16(u"\u0141\u00E9\u20AC"), "?\xE9\x80");
  EXPECT_EQ(page->ToUtf8("\xE9\x80"), "\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
}  // namespace qvtl
