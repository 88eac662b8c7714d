// The system's locale-aware comparison: CompareStringEx, and LCMapStringEx sort keys for the key
// index, for the locale that LCIDToLocaleName gives for a table's locale number. String sort
// (SORT_STRINGSORT), so that hyphens and apostrophes weigh as the other punctuation does.
#include "core/platform/Collation.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/base/AsciiText.h"
#include "core/platform/CodePage.h"
#include "core/platform/CollationSupport.h"
#include "core/platform/windows/WideText.h"

namespace qvtl {
namespace {

int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }
const wchar_t* Units(std::u16string_view text) { return reinterpret_cast<const wchar_t*>(text.data()); }

DWORD Flags(bool ignoreCase) { return SORT_STRINGSORT | (ignoreCase ? NORM_IGNORECASE : 0); }

using collation::IsPrintableUnit;
using collation::LowerUnit;
using collation::Utf16Text;

// The printable ASCII characters as the comparison without letter case sees them: A-Z lowered.
std::vector<char> LowerPrintableAscii() {
  std::vector<char> characters;
  for (char c = 0x20; c <= 0x7E; ++c) {
    if (c < 'A' || c > 'Z') characters.push_back(c);
  }
  return characters;
}

std::wstring LocaleNameFor(std::uint32_t lcid) {
  std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> name{};
  int length = LCIDToLocaleName(lcid, name.data(), static_cast<int>(name.size()), 0);
  return length > 1 ? std::wstring(name.data(), static_cast<std::size_t>(length - 1)) : std::wstring();
}

std::wstring UserDefaultLocaleName() {
  std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> name{};
  int length = GetUserDefaultLocaleName(name.data(), static_cast<int>(name.size()));
  return length > 1 ? std::wstring(name.data(), static_cast<std::size_t>(length - 1)) : std::wstring();
}

// Letter case lowered by the locale's rules, as the tie-break needs it (lowering keeps a text's
// length).
struct LowerCasing {
  std::wstring locale;

  std::u16string_view operator()(std::u16string_view text, Utf16Text& lower) const {
    char16_t* units = lower.Resize(text.size());
    LCMapStringEx(locale.c_str(), LCMAP_LOWERCASE, Units(text), Length(text.size()),
                  reinterpret_cast<wchar_t*>(units), Length(text.size()), nullptr, nullptr, 0);
    return lower.View();
  }
};

class WindowsCollation final : public Collation {
 public:
  WindowsCollation(std::wstring locale, std::shared_ptr<const CodePage> page)
      : page_(std::move(page)),
        locale_(std::move(locale)),
        localeName_(platform::windows::Narrow(locale_)),
        asciiIsIdentity_(collation::MapsPrintableAsciiToItself(*page_)),
        tieBreak_(LowerCasing{locale_}) {
    tieBreak_.SetNeeded(!AsciiRuleHoldsByItself());
  }

  int Compare(std::string_view a, std::string_view b, bool ignoreCase) const override {
    if (collation::EqualWithoutCollation(a, b, ignoreCase)) return 0;
    Utf16Text wideA;
    Utf16Text wideB;
    collation::CompareForm(*page_, asciiIsIdentity_, a, ignoreCase, wideA);
    collation::CompareForm(*page_, asciiIsIdentity_, b, ignoreCase, wideB);
    return CompareUtf16(wideA.View(), wideB.View(), ignoreCase);
  }

  void AppendSortKey(std::string_view text, bool ignoreCase, std::string& out) const override {
    Utf16Text wide;
    collation::CompareForm(*page_, asciiIsIdentity_, text, ignoreCase, wide);
    AppendKey(wide.View(), ignoreCase, out);
  }

  void AppendSortKeyUtf16(std::u16string_view text, bool ignoreCase, std::string& out) const override {
    if (ignoreCase && std::all_of(text.begin(), text.end(), IsPrintableUnit)) {
      Utf16Text lower;
      std::transform(text.begin(), text.end(), lower.Resize(text.size()), LowerUnit);
      AppendKey(lower.View(), ignoreCase, out);
    } else {
      AppendKey(text, ignoreCase, out);
    }
  }

  bool AppendAsciiOrderKey(std::string_view text, std::string& out) const override {
    std::call_once(asciiRanksOnce_, [this] { RankAsciiCharacters(); });
    if (!asciiRanked_ || !ascii::IsPrintable(text)) return false;
    collation::AppendRankKey(asciiRanks_, text, out);
    return true;
  }

  bool CanEqualPrintableAscii(std::string_view text) const override {
    if (page_->IsDoubleByte() || !asciiIsIdentity_) return true;  // not worked out for these pages
    std::call_once(asciiLikeOnce_, [this] { FindAsciiLikeBytes(); });
    return collation::AllBytesMarked(asciiLike_, text);
  }

  const CodePage& Page() const override { return *page_; }
  const std::string& LocaleName() const override { return localeName_; }

 private:
  int SystemCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
    int result = CompareStringEx(locale_.c_str(), Flags(ignoreCase), Units(a), Length(a.size()), Units(b),
                                 Length(b.size()), nullptr, nullptr, 0);
    if (result == 0) return a.compare(b);  // not expected for a locale the system named
    return result - CSTR_EQUAL;
  }

  int CompareUtf16(std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
    return tieBreak_.Compare(SystemCompare(a, b, ignoreCase), a, b, ignoreCase);
  }

  // The system's sort key, which ends with its only zero byte; then, where needed, the tail.
  void AppendKey(std::u16string_view text, bool ignoreCase, std::string& out) const {
    // An empty source must be given as a terminated one: a length of 0 is refused.
    const wchar_t* source = text.empty() ? L"" : Units(text);
    const int sourceLength = text.empty() ? -1 : Length(text.size());
    const DWORD flags = LCMAP_SORTKEY | Flags(ignoreCase);
    const std::size_t start = out.size();
    int room = Length(text.size() * 8 + 16);
    out.resize(start + static_cast<std::size_t>(room));
    int written = LCMapStringEx(locale_.c_str(), flags, source, sourceLength,
                                reinterpret_cast<wchar_t*>(out.data() + start), room, nullptr, nullptr, 0);
    if (written == 0) {
      room = LCMapStringEx(locale_.c_str(), flags, source, sourceLength, nullptr, 0, nullptr, nullptr, 0);
      out.resize(start + static_cast<std::size_t>(room));
      written = LCMapStringEx(locale_.c_str(), flags, source, sourceLength,
                              reinterpret_cast<wchar_t*>(out.data() + start), room, nullptr, nullptr, 0);
    }
    out.resize(start + static_cast<std::size_t>(written));
    tieBreak_.AppendTail(text, ignoreCase, out);
  }

  std::string Key(std::string_view text, bool ignoreCase) const {
    std::string key;
    AppendSortKey(text, ignoreCase, key);
    return key;
  }

  // Whether the system's comparison alone keeps the two rules for printable ASCII texts: every
  // character compares apart from every other, and no locale rule makes a doubled letter pair
  // the same as the pair written twice (Hungarian "ccs" and "cscs").
  bool AsciiRuleHoldsByItself() const {
    for (bool ignoreCase : {true, false}) {
      std::vector<std::u16string> characters;
      for (char c = 0x20; c <= 0x7E; ++c) {
        if (!ignoreCase || c < 'A' || c > 'Z') characters.emplace_back(1, static_cast<char16_t>(c));
      }
      std::sort(characters.begin(), characters.end(),
                [&](const auto& x, const auto& y) { return SystemCompare(x, y, ignoreCase) < 0; });
      for (std::size_t i = 1; i < characters.size(); ++i) {
        if (SystemCompare(characters[i - 1], characters[i], ignoreCase) == 0) return false;
      }
    }
    for (char16_t x = u'a'; x <= u'z'; ++x) {
      for (char16_t y = u'a'; y <= u'z'; ++y) {
        const std::u16string pair{x, y};
        if (SystemCompare(std::u16string(1, x) + pair, pair + pair, true) == 0) return false;
      }
    }
    return true;
  }

  // Ranks the lower-cased printable ASCII characters by the system's order, and keeps the ranks
  // only when they order every printable ASCII text of up to two characters as the system does
  // (a locale that joins two letters into one, as Czech "ch", fails that), with no tie-break.
  void RankAsciiCharacters() const {
    if (tieBreak_.Needed() || !asciiIsIdentity_) return;
    std::vector<char> characters = LowerPrintableAscii();
    std::sort(characters.begin(), characters.end(), [&](char x, char y) {
      return Compare({&x, 1}, {&y, 1}, true) < 0;
    });
    for (std::size_t i = 0; i < characters.size(); ++i) {
      asciiRanks_[static_cast<unsigned char>(characters[i])] = static_cast<std::uint8_t>(i + 1);
    }
    std::vector<std::pair<std::string, std::string>> keyed;  // (sort key, order key)
    std::vector<std::string> texts{""};
    for (char a : characters) {
      texts.emplace_back(1, a);
      for (char b : characters) texts.push_back(std::string{a, b});
    }
    for (const std::string& text : texts) {
      std::string orderKey;
      for (char c : text) orderKey.push_back(static_cast<char>(asciiRanks_[static_cast<unsigned char>(c)]));
      orderKey.push_back('\0');
      keyed.emplace_back(Key(text, true), std::move(orderKey));
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 1; i < keyed.size(); ++i) {
      if (keyed[i - 1].first == keyed[i].first || !(keyed[i - 1].second < keyed[i].second)) return;
    }
    asciiRanked_ = true;
  }

  // Which bytes of the (single-byte) code page stand for characters that can be part of a text
  // equal to a printable ASCII text: ASCII itself; characters that compare equal to a printable
  // ASCII text of up to two characters, the empty one included (ignorable characters, "\xE6" as
  // "ae" where the locale says so, a no-break space); and characters whose compatibility form is
  // ASCII and compares equal to them ("\x85" and "...").
  void FindAsciiLikeBytes() const {
    std::vector<char> characters = LowerPrintableAscii();
    std::unordered_set<std::string> asciiKeys{Key("", true)};
    for (char a : characters) {
      asciiKeys.insert(Key({&a, 1}, true));
      for (char b : characters) asciiKeys.insert(Key(std::string{a, b}, true));
    }
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::string_view text(&byte, 1);
      asciiLike_[b] =
          ascii::IsPrintable(text) || asciiKeys.contains(Key(text, true)) || FoldsToEqualAscii(text);
    }
  }

  bool FoldsToEqualAscii(std::string_view text) const {
    const std::u16string wide = page_->ToUtf16(text);
    std::array<wchar_t, 16> folded{};
    const int length = NormalizeString(NormalizationKC, Units(wide), Length(wide.size()), folded.data(),
                                       static_cast<int>(folded.size()));
    if (length <= 0) return false;
    std::string ascii;
    for (int i = 0; i < length; ++i) {
      const wchar_t unit = folded[static_cast<std::size_t>(i)];
      if (unit < 0x20 || unit > 0x7E) return false;
      ascii.push_back(static_cast<char>(unit));
    }
    return Compare(text, ascii, true) == 0;
  }

  std::shared_ptr<const CodePage> page_;
  std::wstring locale_;
  std::string localeName_;
  bool asciiIsIdentity_;  // the code page maps bytes 32 to 126 to the same characters
  collation::TieBreak<LowerCasing> tieBreak_;
  mutable std::once_flag asciiRanksOnce_;
  mutable bool asciiRanked_ = false;
  mutable std::array<std::uint8_t, 128> asciiRanks_{};  // 1 and up, by the system's order
  mutable std::once_flag asciiLikeOnce_;
  mutable std::array<bool, 256> asciiLike_{};  // filled once, on first use
};

}  // namespace

bool Collation::IsInstalledLcid(std::uint32_t lcid) {
  return lcid != 0 && IsValidLocale(lcid, LCID_INSTALLED) && !LocaleNameFor(lcid).empty();
}

std::shared_ptr<const Collation> Collation::ForLcid(std::uint32_t lcid,
                                                    std::shared_ptr<const CodePage> codePage) {
  if (codePage == nullptr) codePage = CodePage::Default();
  std::wstring locale = IsInstalledLcid(lcid) ? LocaleNameFor(lcid) : UserDefaultLocaleName();
  return std::make_shared<WindowsCollation>(std::move(locale), std::move(codePage));
}

}  // namespace qvtl
