#include "core/platform/Collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform/CodePage.h"
#include "core/table/ListTable.h"

namespace qvtl {
namespace {

constexpr std::uint32_t kEnglishUs = 0x0409;
constexpr std::uint32_t kGerman = 0x0407;
constexpr std::uint32_t kTurkish = 0x041F;
constexpr std::uint32_t kHungarian = 0x040E;
constexpr std::uint32_t kDanish = 0x0406;
constexpr std::uint32_t kBasque = 0x042D;  // mapped by ICU, but without collation data of its own

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return text;
}

int Sign(int v) { return (v > 0) - (v < 0); }

std::string Key(const Collation& collation, std::string_view text, bool ignoreCase) {
  std::string key;
  collation.AppendSortKey(text, ignoreCase, key);
  return key;
}

struct EqualityCase {
  const char* name;
  std::uint32_t lcid;
  const char* codePage;
  std::string a;
  std::string b;
  bool ignoreCase;
  bool equal;
};

class CollationEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(CollationEquality, CompareAndSortKeysAgree) {
  const EqualityCase& c = GetParam();
  auto collation = Collation::ForLcid(c.lcid, CodePage::Open(c.codePage));
  EXPECT_EQ(collation->Compare(c.a, c.b, c.ignoreCase) == 0, c.equal);
  EXPECT_EQ(collation->Compare(c.b, c.a, c.ignoreCase) == 0, c.equal);
  EXPECT_EQ(Key(*collation, c.a, c.ignoreCase) == Key(*collation, c.b, c.ignoreCase), c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollationEquality,
    ::testing::Values(
        EqualityCase{"AsciiCaseIgnored", kEnglishUs, "1252", "Anna.Smith@Example.COM",
                     "anna.smith@example.com", true, true},
        EqualityCase{"AsciiCaseCounts", kEnglishUs, "1252", "Anna@example.com", "anna@example.com", false,
                     false},
        EqualityCase{"HyphenCounts", kEnglishUs, "1252", "a-b@x.com", "ab@x.com", true, false},
        EqualityCase{"SpaceCounts", kEnglishUs, "1252", "a b", "ab", true, false},
        EqualityCase{"PunctuationCounts", kEnglishUs, "1252", "a.b", "a,b", true, false},
        EqualityCase{"AccentCounts", kEnglishUs, "1252", "caf\xE9", "cafe", true, false},
        EqualityCase{"AccentedCaseIgnored", kEnglishUs, "1252", "CAF\xC9", "caf\xE9", true, true},
        EqualityCase{"AccentedCaseCounts", kEnglishUs, "1252", "CAF\xC9", "caf\xE9", false, false},
        // Letters that Windows takes for the letters they are written as: so does the tailoring,
        // with case and without it.
        EqualityCase{"SharpSIsSs", kGerman, "1252",
                     "stra\xDF"
                     "e",
                     "STRASSE", true, true},
        EqualityCase{"SharpSIsSsWithCase", kGerman, "1252",
                     "stra\xDF"
                     "e",
                     "strasse", false, true},
        EqualityCase{"SharpSIsNotSsInCapitalsWithCase", kGerman, "1252",
                     "stra\xDF"
                     "e",
                     "STRASSE", false, false},
        EqualityCase{"AshIsAe", kEnglishUs, "1252", "\xE6rzte", "AERZTE", true, true},
        EqualityCase{"CapitalAshIsAe", kEnglishUs, "1252", "\xC6rzte", "aerzte", true, true},
        EqualityCase{"OeLigatureIsOe", kEnglishUs, "1252", "\x9Cuvre", "OEUVRE", true, true},
        EqualityCase{"ThornIsTh", kEnglishUs, "1252", "\xFEing", "THING", true, true},
        EqualityCase{"CapitalThornIsTh", kEnglishUs, "1252", "\xDEing", "thing", true, true},
        // Danish sorts the ash as a letter of its own, after z, as Windows does: its rule stays.
        EqualityCase{"DanishAshIsALetter", kDanish, "1252", "\xE6rter", "aerter", true, false},
        // Windows keeps the ellipsis apart from three dots: so does the tailoring, whose dot is
        // no longer the root's.
        EqualityCase{"EllipsisDiffersFromThreeDots", kEnglishUs, "1252", "wait\x85@x.com", "WAIT...@x.com",
                     true, false},
        EqualityCase{"EllipsisDiffersWithCase", kEnglishUs, "1252", "wait\x85@x.com", "wait...@x.com", false,
                     false},
        // Characters of Windows-1252 that the root collation takes for variants of ASCII ones, and
        // control characters, which it ignores: apart, as on Windows.
        EqualityCase{"TradeMarkDiffersFromTm", kEnglishUs, "1252", "brand\x99@x.com", "brandTM@x.com", true,
                     false},
        EqualityCase{"NoBreakSpaceDiffersFromSpace", kEnglishUs, "1252",
                     "a\xA0"
                     "b",
                     "a b", true, false},
        EqualityCase{"SuperscriptTwoDiffersFromTwo", kEnglishUs, "1252", "x\xB2@y.com", "x2@y.com", true,
                     false},
        EqualityCase{"OrdinalDiffersFromA", kEnglishUs, "1252", "1\xAA", "1a", true, false},
        EqualityCase{"SoftHyphenIsIgnorable", kEnglishUs, "1252",
                     "ab\xAD"
                     "c",
                     "abc", true, true},
        EqualityCase{"ControlCharacterCounts", kEnglishUs, "1252",
                     std::string("a\x01"
                                 "b"),
                     "ab", true, false},
        EqualityCase{"ControlCharacterCountsWithCase", kEnglishUs, "1252",
                     std::string("a\x01"
                                 "b"),
                     "ab", false, false},
        EqualityCase{"DigitsAreCharacters", kEnglishUs, "1252", "01", "1", true, false},
        EqualityCase{"EmptyTexts", kEnglishUs, "1252", "", "", true, true},
        // Turkish letters: ICU's Turkish collation tells I from i, the ASCII rule does not.
        EqualityCase{"TurkishAsciiIKeepsTheAsciiRule", kTurkish, "1254", "INFO@ISTANBUL.TR",
                     "info@istanbul.tr", true, true},
        EqualityCase{"TurkishAsciiCaseCounts", kTurkish, "1254", "I", "i", false, false},
        EqualityCase{"TurkishDottedCapitalI", kTurkish, "1254", "\xDDzmir", "izmir", true, true},
        EqualityCase{"TurkishDotlessWordsIgnoringCase", kTurkish, "1254", "I\xDEIK", "\xFD\xFE\xFDk", true,
                     true},
        // Hungarian "ccs" is "cscs" written short: equal to ICU, different texts to the ASCII rule.
        EqualityCase{"HungarianDoubledDigraphStaysApart", kHungarian, "1250", "ccs", "cscs", true, false},
        EqualityCase{"HungarianCaseIgnored", kHungarian, "1250", "CCS", "ccs", true, true},
        EqualityCase{"DanishAaCaseIgnored", kDanish, "1252", "aA", "AA", true, true},
        // Double-byte code page: a trail byte in the ASCII range is not a letter to lower-case.
        EqualityCase{"DoubleByteTrailByteIsNotFolded", 0, "932", "\x83\x41", "\x83\x61", true, false},
        EqualityCase{"DoubleByteFullwidthEqualsAsciiWithoutCase", kEnglishUs, "932", "\x82\x60\x82\x61", "AB",
                     true, true},
        EqualityCase{"DoubleByteFullwidthDiffersWithCase", kEnglishUs, "932", "\x82\x60\x82\x61", "AB", false,
                     false}),
    [](const ::testing::TestParamInfo<EqualityCase>& param) { return std::string(param.param.name); });

// Every printable ASCII text of up to two characters, and texts of up to four of a few letters
// that locales join into one (cs, sz, zs, ch, aa), in every locale a Windows locale
// identifier can name: ignoring case they are equal exactly when they are equal lower-cased,
// with case exactly when their bytes are equal; and sort keys order them as Compare does.
TEST(Collation, AsciiRuleHoldsInEveryLocale) {
  std::vector<std::string> texts{""};
  for (char a = 0x20; a <= 0x7E; ++a) {
    texts.emplace_back(1, a);
    for (char b = 0x20; b <= 0x7E; ++b) texts.push_back(std::string{a, b});
  }
  const std::string letters = "achsyzS";
  for (char a : letters)
    for (char b : letters)
      for (char c : letters) {
        texts.push_back(std::string{a, b, c});
        for (char d : letters) texts.push_back(std::string{a, b, c, d});
      }

  // Every language with its first two sublanguages, and the sort orders that have their own ids.
  std::vector<std::uint32_t> lcids{0x0001040A, 0x00010407, 0x0001040E, 0x00010437, 0x00020804,
                                   0x00050804, 0x00030404, 0x00010411, 0x00010412};
  for (std::uint32_t language = 1; language < 0x400; ++language) {
    lcids.push_back(0x0400 | language);
    lcids.push_back(0x0800 | language);
  }
  std::set<std::string> seen;
  for (std::uint32_t lcid : lcids) {
    if (!Collation::IsInstalledLcid(lcid)) continue;
    auto collation = Collation::ForLcid(lcid, nullptr);
    if (!seen.insert(collation->LocaleName()).second) continue;
    for (bool ignoreCase : {true, false}) {
      std::vector<std::pair<std::string, std::string>> keyed;  // (sort key, text as the rule sees it)
      for (const std::string& text : texts) {
        keyed.emplace_back(Key(*collation, text, ignoreCase), ignoreCase ? Lower(text) : text);
      }
      std::sort(keyed.begin(), keyed.end());
      // Where the locale has cheap order keys, they order the texts as the sort keys do.
      std::string previousOrderKey;
      for (std::size_t i = 0; ignoreCase && i < keyed.size(); ++i) {
        std::string orderKey;
        if (!collation->AppendAsciiOrderKey(keyed[i].second, orderKey)) break;
        if (i > 0) {
          ASSERT_EQ(Sign(previousOrderKey.compare(orderKey)),
                    Sign(keyed[i - 1].first.compare(keyed[i].first)))
              << collation->LocaleName() << ": '" << keyed[i - 1].second << "' '" << keyed[i].second << "'";
        }
        previousOrderKey = std::move(orderKey);
      }
      std::map<std::string, std::string> keyOfClass;
      for (std::size_t i = 0; i < keyed.size(); ++i) {
        auto [entry, fresh] = keyOfClass.emplace(keyed[i].second, keyed[i].first);
        ASSERT_TRUE(fresh || entry->second == keyed[i].first)
            << collation->LocaleName() << ": '" << keyed[i].second << "' has two keys";
        if (i > 0 && keyed[i - 1].first == keyed[i].first) {
          ASSERT_EQ(keyed[i - 1].second, keyed[i].second)
              << collation->LocaleName() << (ignoreCase ? " without case" : " with case");
        }
      }
    }
  }
  EXPECT_GT(seen.size(), 50u);
}

TEST(Collation, SortKeysOrderAsCompareAndAreNoPrefixOfEachOther) {
  const std::vector<std::string> texts{"",
                                       "a",
                                       "A",
                                       "ab",
                                       "a b",
                                       "a-b",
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
                                       std::string("a\x01"
                                                   "b"),
                                       "zz"};
  for (std::uint32_t lcid : {kEnglishUs, kGerman, kTurkish, kHungarian, kDanish}) {
    auto collation = Collation::ForLcid(lcid, nullptr);
    for (bool ignoreCase : {true, false}) {
      for (const std::string& a : texts) {
        std::string keyA = Key(*collation, a, ignoreCase);
        for (const std::string& b : texts) {
          std::string keyB = Key(*collation, b, ignoreCase);
          EXPECT_EQ(Sign(collation->Compare(a, b, ignoreCase)), Sign(keyA.compare(keyB)))
              << collation->LocaleName() << " '" << a << "' '" << b << "' ignoreCase " << ignoreCase;
          if (keyA != keyB) {
            EXPECT_NE(keyB.substr(0, keyA.size()), keyA) << "'" << a << "' '" << b << "'";
          }
        }
      }
    }
  }
}

TEST(Collation, TellsWhichTextsCanEqualAscii) {
  auto collation = Collation::ForLcid(kEnglishUs, CodePage::Open("1252"));
  // Letters written as ASCII letters, an ignorable character; and, taken as possible, letters
  // placed an accent away from an ASCII letter.
  for (const char* text : {"plain@x.com", "\xAA", "x\xB2",
                           "stra\xDF"
                           "e",
                           "\xC6", "\xFE", "\x9C",
                           "ab\xAD"
                           "c",
                           "\x83"}) {
    EXPECT_TRUE(collation->CanEqualPrintableAscii(text)) << text;
  }
  // Accented letters; symbols and control characters, which have weights of their own as on
  // Windows.
  for (const char* text : {"caf\xE9", "wait\x85", "\xF8",
                           "na\xEF"
                           "ve",
                           "a\xA0"
                           "\xE9",
                           "a\xA0"
                           "b",
                           "brand\x99", "a\x01b", "\x7F", "x\x96y", "\x80"}) {
    EXPECT_FALSE(collation->CanEqualPrintableAscii(text)) << text;
  }
  // Letters that a tailoring touches are taken as possible: Turkish dotless i.
  EXPECT_TRUE(Collation::ForLcid(kTurkish, CodePage::Open("1254"))->CanEqualPrintableAscii("\xFD"));
}

// A character ruled out really collates apart from every ASCII text of up to three characters.
TEST(Collation, CharactersRuledOutEqualNoShortAsciiText) {
  struct Locale {
    std::uint32_t lcid;
    const char* codePage;
  };
  for (Locale locale : {Locale{kEnglishUs, "1252"}, Locale{kGerman, "1252"}, Locale{kDanish, "1252"},
                        Locale{kTurkish, "1254"}, Locale{kHungarian, "1250"}, Locale{0x0419, "1251"}}) {
    auto collation = Collation::ForLcid(locale.lcid, CodePage::Open(locale.codePage));
    for (bool ignoreCase : {true, false}) {
      std::set<std::string> asciiKeys{Key(*collation, "", ignoreCase)};
      for (char a = 0x20; a <= 0x7E; ++a) {
        asciiKeys.insert(Key(*collation, std::string(1, a), ignoreCase));
        for (char b = 0x20; b <= 0x7E; ++b) {
          asciiKeys.insert(Key(*collation, std::string{a, b}, ignoreCase));
          for (char c : std::string("aeinostu.-"))
            asciiKeys.insert(Key(*collation, std::string{a, b, c}, ignoreCase));
        }
      }
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(1, static_cast<char>(byte));
        if (collation->CanEqualPrintableAscii(text)) continue;
        EXPECT_EQ(asciiKeys.count(Key(*collation, text, ignoreCase)), 0u)
            << collation->LocaleName() << " byte " << byte << " ignoreCase " << ignoreCase;
      }
    }
  }
}

TEST(Collation, LocaleOrdersLetters) {
  // Swedish sorts "ä" after "z"; German sorts it with "a".
  auto swedish = Collation::ForLcid(0x041D, nullptr);
  auto german = Collation::ForLcid(kGerman, nullptr);
  EXPECT_GT(swedish->Compare("\xE4", "z", true), 0);
  EXPECT_LT(german->Compare("\xE4", "z", true), 0);
}

TEST(Collation, InstalledLocales) {
  EXPECT_TRUE(Collation::IsInstalledLcid(kEnglishUs));
  EXPECT_TRUE(Collation::IsInstalledLcid(kTurkish));
  EXPECT_FALSE(Collation::IsInstalledLcid(0));
  EXPECT_FALSE(Collation::IsInstalledLcid(9999));
  EXPECT_FALSE(Collation::IsInstalledLcid(kBasque));
}

TEST(Collation, TableWithLocaleNotInstalledComparesByTheDefault) {
  ListTable withoutLcid;
  ListTable unknown;
  unknown.SetLocale(9999);
  ListTable turkish;
  turkish.SetLocale(kTurkish);
  EXPECT_EQ(unknown.Lcid(), 0u);
  EXPECT_EQ(unknown.TextCollation().LocaleName(), withoutLcid.TextCollation().LocaleName());
  EXPECT_EQ(turkish.Lcid(), kTurkish);
  EXPECT_EQ(turkish.TextCollation().LocaleName(), "tr");
}

// The printable ASCII characters in the order of Windows' comparison (string sort, case ignored),
// as its system's tables give it: ICU's root collation puts "_" before "-" and "+" before digits
// elsewhere. The neutral locale keeps its cheap order keys, which order the characters alike.
TEST(Collation, PrintableAsciiSortsAsOnWindows) {
  const std::string windowsOrder = "'- !\"#$%&()*,./:;?@[\\]^_`{|}~+<=>0123456789abcdefghijklmnopqrstuvwxyz";
  for (std::uint32_t lcid : {0u, kEnglishUs, kGerman}) {
    auto collation = Collation::ForLcid(lcid, CodePage::Open("1252"));
    SCOPED_TRACE(collation->LocaleName());
    std::string characters = windowsOrder;
    std::reverse(characters.begin(), characters.end());
    std::stable_sort(characters.begin(), characters.end(), [&](char x, char y) {
      return collation->Compare({&x, 1}, {&y, 1}, true) < 0;
    });
    EXPECT_EQ(characters, windowsOrder);
    std::vector<std::string> orderKeys;
    for (char c : windowsOrder) {
      ASSERT_TRUE(collation->AppendAsciiOrderKey(std::string(1, c), orderKeys.emplace_back()));
    }
    EXPECT_TRUE(std::is_sorted(orderKeys.begin(), orderKeys.end()));
    EXPECT_LT(collation->Compare("a-b.example", "a.example", true), 0);
    EXPECT_LT(collation->Compare("a.example", "a_b.example", true), 0);
  }
}

TEST(Collation, WideTextsFollowTheSameRules) {
  auto collation = Collation::ForLcid(kGerman, nullptr);
  auto key = [&](std::u16string_view text, bool ignoreCase) {
    std::string out;
    collation->AppendSortKeyUtf16(text, ignoreCase, out);
    return out;
  };
  EXPECT_EQ(key(u"\uFF21\uFF22", true), key(u"ab", true));  // fullwidth letters
  EXPECT_NE(key(u"\uFF21\uFF22", false), key(u"AB", false));
  EXPECT_NE(key(u"\u0130NFO", true), key(u"info", true));  // not ASCII: the collation decides
  EXPECT_EQ(key(u"INFO", true), key(u"info", true));
}

}  // namespace
}  // namespace qvtl
