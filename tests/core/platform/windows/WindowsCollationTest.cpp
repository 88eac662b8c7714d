// The collation on Windows: CompareStringEx and LCMapStringEx for the locale that
// LCIDToLocaleName gives, the key index agreeing with the system's comparison, and the
// printable-ASCII shortcuts proven against the system over every printable ASCII pair.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"
#include "tests/support/TableBuilder.h"

namespace qvtl {
namespace {

constexpr std::uint32_t kEnglishUs = 0x0409;
constexpr std::uint32_t kGerman = 0x0407;
constexpr std::uint32_t kTurkish = 0x041F;
constexpr std::uint32_t kHungarian = 0x040E;
constexpr std::uint32_t kCzech = 0x0405;
constexpr std::uint32_t kDanish = 0x0406;
constexpr std::uint32_t kSwedish = 0x041D;
constexpr std::uint32_t kJapanese = 0x0411;

int Sign(int v) { return (v > 0) - (v < 0); }

std::wstring Wide(std::string_view text, const CodePage& page) {
  std::u16string units = page.ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

// The system's own verdict, with the flags the collation uses.
int SystemCompare(const Collation& collation, std::string_view a, std::string_view b, bool ignoreCase) {
  std::wstring locale(collation.LocaleName().begin(), collation.LocaleName().end());
  std::wstring x = Wide(a, collation.Page());
  std::wstring y = Wide(b, collation.Page());
  DWORD flags = SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0);
  return CompareStringEx(locale.c_str(), flags, x.c_str(), static_cast<int>(x.size()), y.c_str(),
                         static_cast<int>(y.size()), nullptr, nullptr, 0) -
         CSTR_EQUAL;
}

std::string Key(const Collation& collation, std::string_view text, bool ignoreCase) {
  std::string key;
  collation.AppendSortKey(text, ignoreCase, key);
  return key;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return text;
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

TEST(WindowsCollation, LocaleNumbersNameTheSystemsLocales) {
  EXPECT_EQ(Collation::ForLcid(kTurkish, nullptr)->LocaleName(), "tr-TR");
  EXPECT_EQ(Collation::ForLcid(kGerman, nullptr)->LocaleName(), "de-DE");
  EXPECT_TRUE(Collation::IsInstalledLcid(kEnglishUs));
  EXPECT_FALSE(Collation::IsInstalledLcid(0));
  EXPECT_FALSE(Collation::IsInstalledLcid(9999));
  wchar_t user[LOCALE_NAME_MAX_LENGTH];
  int length = GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH);
  ASSERT_GT(length, 1);
  std::string userName(user, user + length - 1);
  EXPECT_EQ(Collation::ForLcid(9999, nullptr)->LocaleName(), userName);
  EXPECT_EQ(Collation::ForLcid(0, nullptr)->LocaleName(), userName);
}

// Texts of every kind compare as the system compares them, except where the rule for printable
// ASCII texts speaks (equal ignoring case exactly when equal lower-cased), and sort keys order
// them as Compare does, none a prefix of another.
TEST(WindowsCollation, CompareAndSortKeysFollowTheSystem) {
  const std::vector<std::string> texts{"",
                                       "a",
                                       "A",
                                       "ab",
                                       "a b",
                                       "a-b",
                                       "a'b",
                                       "abc",
                                       "caf\xE9",
                                       "cafe",
                                       "CAF\xC9",
                                       "stra\xDF"
                                       "e",
                                       "strasse",
                                       "Z",
                                       "z",
                                       "...",
                                       "\x85",
                                       "a\xA0"
                                       "b",
                                       "_x",
                                       "0",
                                       "10",
                                       "9",
                                       "ab\xAD"
                                       "c",
                                       "zz",
                                       "\xE4",
                                       "\xC6",
                                       "ae",
                                       "ccs",
                                       "cscs",
                                       "ch",
                                       "ci",
                                       "i",
                                       "I",
                                       "\xFD",
                                       "\xDD"};
  for (std::uint32_t lcid : {kEnglishUs, kGerman, kTurkish, kHungarian, kDanish, kCzech}) {
    auto collation = Collation::ForLcid(lcid, CodePage::Open(lcid == kTurkish ? "1254" : "1252"));
    for (bool ignoreCase : {true, false}) {
      for (const std::string& a : texts) {
        const std::string keyA = Key(*collation, a, ignoreCase);
        for (const std::string& b : texts) {
          SCOPED_TRACE(collation->LocaleName() + " '" + a + "' '" + b + "' ignoreCase " +
                       std::to_string(ignoreCase));
          const int compared = Sign(collation->Compare(a, b, ignoreCase));
          if (IsPrintableAscii(a) && IsPrintableAscii(b)) {
            EXPECT_EQ(compared == 0, ignoreCase ? Lower(a) == Lower(b) : a == b);
          } else if (ignoreCase || a != b) {
            EXPECT_EQ(compared, Sign(SystemCompare(*collation, a, b, ignoreCase)));
          }
          const std::string keyB = Key(*collation, b, ignoreCase);
          EXPECT_EQ(compared, Sign(keyA.compare(keyB)));
          if (keyA != keyB) {
            EXPECT_NE(keyB.substr(0, keyA.size()), keyA);
          }
        }
      }
    }
  }
}

// Every printable ASCII text of up to two characters (so every pair of printable ASCII
// characters), in the locales that sort Latin letters in their own ways: where the collation
// offers its cheap order keys, they order the texts exactly as the system's comparison does; and
// the system's comparison alone keeps the ASCII rule in them.
TEST(WindowsCollation, AsciiShortcutAgreesWithTheSystemOverAllPrintablePairs) {
  std::vector<std::string> texts{""};
  for (char a = 0x20; a <= 0x7E; ++a) {
    texts.emplace_back(1, a);
    for (char b = 0x20; b <= 0x7E; ++b) texts.push_back(std::string{a, b});
  }
  int withShortcut = 0;
  for (std::uint32_t lcid :
       {kEnglishUs, kGerman, kTurkish, kHungarian, kDanish, kCzech, kSwedish, kJapanese}) {
    auto collation = Collation::ForLcid(lcid, nullptr);
    SCOPED_TRACE(collation->LocaleName());
    std::vector<std::string> sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& x, const std::string& y) {
      return SystemCompare(*collation, Lower(x), Lower(y), true) < 0;
    });
    std::string probe;
    const bool shortcut = collation->AppendAsciiOrderKey("a", probe);
    withShortcut += shortcut;
    std::string previousKey;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      std::string orderKey;
      EXPECT_EQ(collation->AppendAsciiOrderKey(sorted[i], orderKey), shortcut);
      if (i == 0) {
        previousKey = orderKey;
        continue;
      }
      const int system = Sign(SystemCompare(*collation, Lower(sorted[i - 1]), Lower(sorted[i]), true));
      ASSERT_EQ(system == 0, Lower(sorted[i - 1]) == Lower(sorted[i]))
          << "'" << sorted[i - 1] << "' '" << sorted[i] << "'";
      if (shortcut) {
        ASSERT_EQ(Sign(previousKey.compare(orderKey)), system)
            << "'" << sorted[i - 1] << "' '" << sorted[i] << "'";
      }
      EXPECT_EQ(Sign(collation->Compare(sorted[i - 1], sorted[i], true)), system);
      previousKey = std::move(orderKey);
    }
  }
  EXPECT_GT(withShortcut, 0) << "the shortcut is kept in some locale";
}

// The key index finds for each probe the row whose key the system's CompareStringEx calls equal
// (none where it calls none equal): ASCII keys, keys that are not ASCII, and keys of each kind
// equal to one of the other.
TEST(WindowsCollation, KeyIndexAgreesWithCompareStringEx) {
  const std::vector<std::string> keys{"alice@x.com",
                                      "caf\xE9@x.com",
                                      "stra\xDF"
                                      "e@x.de",
                                      "ab\xAD"
                                      "c@x.com",
                                      "\xC6on@x.com",
                                      "a-b@x.com",
                                      "bob@y.org"};
  const std::vector<std::string> probes{"ALICE@X.COM", "CAF\xC9@X.COM", "cafe@x.com", "STRASSE@X.DE",
                                        "abc@x.com",   "AEON@x.com",    "ab@x.com",   "a b@x.com",
                                        "Bob@Y.Org",   "bob@y.org ",    "carol@z.net"};
  for (std::uint32_t lcid : {kEnglishUs, kGerman, kDanish}) {
    ListTable table(CodePage::Open("1252"));
    FieldDescriptor field;
    field.name = "Email";
    field.type = field_types::kString;
    field.width = 256;
    table.fields.push_back(field);
    table.SetLocale(lcid);
    for (const std::string& key : keys) testing::AddRow(table, {testing::Cell(key)});
    KeyIndex index(table, 0, table.SharedCollation(), true);
    for (const std::string& probe : probes) {
      std::optional<std::size_t> expected;
      for (std::size_t row = 0; row < keys.size(); ++row) {
        if (SystemCompare(table.TextCollation(), Lower(keys[row]), Lower(probe), true) == 0) expected = row;
      }
      EXPECT_EQ(index.Find(probe), expected) << table.TextCollation().LocaleName() << " " << probe;
    }
  }
}

// A character ruled out as a variant of ASCII really compares apart from every printable ASCII
// text of up to two characters.
TEST(WindowsCollation, CharactersRuledOutEqualNoShortAsciiText) {
  std::vector<std::string> texts{""};
  for (char a = 0x20; a <= 0x7E; ++a) {
    texts.emplace_back(1, a);
    for (char b = 0x20; b <= 0x7E; ++b) texts.push_back(std::string{a, b});
  }
  for (std::uint32_t lcid : {kEnglishUs, kGerman, kDanish}) {
    auto collation = Collation::ForLcid(lcid, CodePage::Open("1252"));
    std::vector<std::string> asciiKeys;
    for (const std::string& text : texts) asciiKeys.push_back(Key(*collation, text, true));
    std::sort(asciiKeys.begin(), asciiKeys.end());
    int ruledOut = 0;
    for (int byte = 0; byte < 256; ++byte) {
      const std::string text(1, static_cast<char>(byte));
      if (collation->CanEqualPrintableAscii(text)) continue;
      ++ruledOut;
      EXPECT_FALSE(std::binary_search(asciiKeys.begin(), asciiKeys.end(), Key(*collation, text, true)))
          << collation->LocaleName() << " byte " << byte;
    }
    EXPECT_GT(ruledOut, 50) << "most letters with accents are no ASCII variants";
  }
}

TEST(WindowsCollation, LocaleOrdersLetters) {
  // Swedish sorts "ä" after "z"; German sorts it with "a".
  EXPECT_GT(Collation::ForLcid(kSwedish, nullptr)->Compare("\xE4", "z", true), 0);
  EXPECT_LT(Collation::ForLcid(kGerman, nullptr)->Compare("\xE4", "z", true), 0);
}

}  // namespace
}  // namespace qvtl
