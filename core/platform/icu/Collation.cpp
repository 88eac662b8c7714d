// ICU stands in for the system's locale-aware string comparison: one collator per table locale,
// at secondary strength for keys without letter case and at tertiary strength with it.
#include "core/platform/Collation.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/AsciiText.h"
#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/platform/CollationSupport.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorHandle = std::unique_ptr<UCollator, CollatorCloser>;

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

using collation::AllBytesMarked;
using collation::AppendRankKey;
using collation::IsPrintableUnit;
using collation::LowerUnit;
using collation::Utf16Text;

bool IsPrintableUtf16(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), IsPrintableUnit);
}

int32_t Length(std::u16string_view text) { return static_cast<int32_t>(text.size()); }
// ICU takes a null pointer only with a zero length it is told about; an empty view may carry one.
const UChar* Units(std::u16string_view text) { return text.empty() ? u"" : text.data(); }

// The locale a Windows locale identifier names in ICU, or empty.
std::string IcuLocaleForLcid(std::uint32_t lcid) {
  if (lcid == 0) return {};
  std::array<char, ULOC_FULLNAME_CAPACITY> name{};
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = uloc_getLocaleForLCID(lcid, name.data(), static_cast<int32_t>(name.size()), &error);
  if (U_FAILURE(error) || error == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return {};
  return std::string(name.data(), static_cast<std::size_t>(length));
}

// Whether ICU has collation data for the locale itself or its language, not only the root's.
bool HasCollationData(const std::string& locale) {
  UErrorCode error = U_ZERO_ERROR;
  CollatorHandle collator(ucol_open(locale.c_str(), &error));
  if (U_FAILURE(error) || collator == nullptr) return false;
  const char* valid = ucol_getLocaleByType(collator.get(), ULOC_VALID_LOCALE, &error);
  return U_SUCCESS(error) && valid != nullptr && *valid != '\0' && std::string_view(valid) != "root";
}

// The POSIX locale names no language; its collation is code point order, in which letter case
// differs at the first level. The neutral root collation stands in for it.
std::string CollatorLocale(std::string locale) {
  std::array<char, ULOC_FULLNAME_CAPACITY> base{};
  UErrorCode error = U_ZERO_ERROR;
  uloc_getBaseName(locale.c_str(), base.data(), static_cast<int32_t>(base.size()), &error);
  if (U_FAILURE(error) || std::string_view(base.data()) == "en_US_POSIX" || locale.empty()) return "root";
  return locale;
}

bool IsTurkic(const std::string& locale) {
  std::array<char, ULOC_LANG_CAPACITY> language{};
  UErrorCode error = U_ZERO_ERROR;
  uloc_getLanguage(locale.c_str(), language.data(), static_cast<int32_t>(language.size()), &error);
  std::string_view lang(language.data());
  return U_SUCCESS(error) && (lang == "tr" || lang == "az");
}

// Where the root collation and the system's differ, the rules that bring ICU to the system's
// verdicts (the system being Windows, whose comparison decides whether a list loads).
//
// The symbols of Windows-1252 in the system's order, all before the digits as in the root
// collation: the control characters (which the root collation ignores; line feed and carriage
// return, which no value holds, keep the root's place), apostrophe, hyphen and dashes before the
// space; then the printable ASCII ones by their code, except that + < = > come later, among the
// others; the control characters from U+0080 last (Windows-1252's five unused bytes stand for
// them). So texts of Windows-1252 characters order alike on both systems wherever they first
// differ at a symbol.
constexpr std::u16string_view kSymbolsBeforeSpace =
    u"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\u000E\u000F\u0010\u0011\u0012\u0013\u0014\u0015\u0016"
    u"\u0017\u0018\u0019\u001A\u001B\u001C\u001D\u001E\u001F\u007F'-\u2013\u2014";
constexpr std::u16string_view kSymbolsAfterSpace =
    u"\u00A0\t\u000B\u000C!\"#$%&()*,./:;?@[\\]^_`{|}~\u00A1\u00A6\u00A8\u00AF\u00B4\u00B8\u00BF\u02DC"
    u"\u2018\u2019\u201A\u201C\u201D\u201E\u2039\u203A\u00A2\u00A3\u00A4\u00A5\u20AC+<=>\u00B1\u00AB\u00BB"
    u"\u00D7\u00F7\u00A7\u00A9\u00AC\u00AE\u00B0\u00B5\u00B6\u00B7\u2026\u2020\u2021\u2022\u2030"
    u"\u0080\u0081\u0082\u0083\u0084\u0085\u0086\u0087\u0088\u0089\u008A\u008B\u008C\u008D\u008E\u008F\u0090"
    u"\u0091\u0092\u0093\u0094\u0095\u0096\u0097\u0098\u0099\u009A\u009B\u009C\u009D\u009E\u009F";

// How a rule places a character after its anchor: as the same, a letter of its own (first level),
// an accent's difference away (second level), or a letter case's (third level).
enum class After { Same, Letter, Accent, Case };

struct Placement {
  char16_t character;
  After after;
  std::u16string_view anchor;  // a text, with no apostrophe
};

// Characters that the system places elsewhere than the root collation does:
// - letters it takes for the letters they are written as, with and without case: the sharp s as
//   "ss", the ash as "ae", the thorn as "th", the Latin ligatures as their letters;
// - combining marks it weighs as another mark (a double tilde as a tilde), and the ring above
//   after the tilde ("\u00E3" before "\u00E5");
// - characters of Windows-1252 that the root collation takes for variants of ASCII ones (equal
//   without case) and it keeps apart, an accent away: superscript digits, ordinal indicators, the
//   f with hook;
// - characters of Windows-1252 that it sorts as letters or digits of their own: the trade mark
//   after every word of "t", the fractions between 0 and 1.
// Each applies only where the locale's own rules leave the character alone (Danish sorts the ash
// as a letter of its own, after "z", as Windows does).
constexpr std::array<Placement, 59> kPlacements{{
    {u'\u00DF', After::Same, u"ss"},       {u'\u1E9E', After::Same, u"SS"},
    {u'\u00E6', After::Same, u"ae"},       {u'\u00C6', After::Same, u"AE"},
    {u'\u0153', After::Same, u"oe"},       {u'\u0152', After::Same, u"OE"},
    {u'\u00FE', After::Same, u"th"},       {u'\u00DE', After::Same, u"TH"},
    {u'\u0133', After::Same, u"ij"},       {u'\u0132', After::Same, u"IJ"},
    {u'\u01C9', After::Same, u"lj"},       {u'\u01C8', After::Same, u"Lj"},
    {u'\u01C7', After::Same, u"LJ"},       {u'\u01CC', After::Same, u"nj"},
    {u'\u01CB', After::Same, u"Nj"},       {u'\u01CA', After::Same, u"NJ"},
    {u'\u01F3', After::Same, u"dz"},       {u'\u01F2', After::Same, u"Dz"},
    {u'\u01F1', After::Same, u"DZ"},       {u'\uFB00', After::Same, u"ff"},
    {u'\uFB01', After::Same, u"fi"},       {u'\uFB02', After::Same, u"fl"},
    {u'\uFB03', After::Same, u"ffi"},      {u'\uFB04', After::Same, u"ffl"},
    {u'\uFB06', After::Same, u"st"},       {u'\u01BB', After::Same, u"2"},
    {u'\u03F5', After::Same, u"\u03B5"},   {u'\u02C6', After::Same, u"^"},
    {u'\u0360', After::Same, u"\u0303"},   {u'\u035E', After::Same, u"\u0304"},
    {u'\u035F', After::Same, u"\u0304"},   {u'\u0361', After::Same, u"\u0311"},
    {u'\u0350', After::Same, u"\u0321"},   {u'\u0351', After::Same, u"\u0322"},
    {u'\u0352', After::Same, u"\u0323"},   {u'\u0353', After::Same, u"\u0324"},
    {u'\u0354', After::Same, u"\u0325"},   {u'\u0355', After::Same, u"\u0326"},
    {u'\u0357', After::Same, u"\u032A"},   {u'\u034A', After::Same, u"\u032C"},
    {u'\u034B', After::Same, u"\u032D"},   {u'\u034C', After::Same, u"\u032E"},
    {u'\u034E', After::Same, u"\u0330"},   {u'\u0336', After::Same, u"\u0335"},
    {u'\u0358', After::Same, u"\u0338"},   {u'\u02B9', After::Same, u"\u0301"},
    {u'\u030A', After::Accent, u"\u0303"}, {u'\u00B9', After::Accent, u"1"},
    {u'\u00B2', After::Accent, u"2"},      {u'\u00B3', After::Accent, u"3"},
    {u'\u00AA', After::Accent, u"a"},      {u'\u00BA', After::Accent, u"o"},
    {u'\u0192', After::Accent, u"f"},      {u'\u0191', After::Case, u"\u0192"},
    {u'\u2122', After::Letter, u"t"},      {u'\u00BC', After::Letter, u"0"},
    {u'\u00BD', After::Letter, u"\u00BC"}, {u'\u00BE', After::Letter, u"\u00BD"},
    {u'\u2460', After::Case, u"\u00B9"},
}};

std::u16string_view Relation(After after) {
  switch (after) {
    case After::Same:
      return u"=";
    case After::Letter:
      return u"<";
    case After::Accent:
      return u"<<";
    case After::Case:
      break;
  }
  return u"<<<";
}

// A character as a rule takes it literally (the apostrophe is the rules' quote).
std::u16string Quoted(char16_t character) {
  if (character == u'\'') return u"''";
  return std::u16string{u'\'', character, u'\''};
}

// The locale's own rules followed by those above: a reset on the same character later in the
// rules wins, so the locale's tailoring of a character is kept by leaving that character out.
std::u16string RulesAgreeingWithTheSystem(const UCollator* locale) {
  int32_t length = 0;
  const UChar* own = ucol_getRules(locale, &length);
  std::u16string rules(own, static_cast<std::size_t>(length));
  rules += u"&[before 1]' '";
  for (char16_t symbol : kSymbolsBeforeSpace) rules.append(u"<").append(Quoted(symbol));
  rules += u"&' '";
  for (char16_t symbol : kSymbolsAfterSpace) rules.append(u"<").append(Quoted(symbol));
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(locale, &error));
  for (const Placement& placement : kPlacements) {
    if (U_FAILURE(error) || uset_contains(tailored.get(), placement.character)) continue;
    rules.append(u"&'").append(placement.anchor).append(u"'");
    rules.append(Relation(placement.after)).append(Quoted(placement.character));
  }
  return rules;
}

CollatorHandle OpenCollator(const UCollator* locale, const std::string& name) {
  UErrorCode error = U_ZERO_ERROR;
  const std::u16string rules = RulesAgreeingWithTheSystem(locale);
  UParseError where{};
  CollatorHandle collator(ucol_openRules(rules.data(), static_cast<int32_t>(rules.size()), UCOL_DEFAULT,
                                         UCOL_TERTIARY, &where, &error));
  if (U_FAILURE(error) || collator == nullptr) throw Error(platform_messages::CollationCannotBeSetUp(name));
  // Punctuation and spaces count; letter case stays out of the secondary level; digits are
  // compared as characters, so "01" and "1" stay different.
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &error);
  ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_OFF, &error);
  ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &error);
  if (U_FAILURE(error)) throw Error(platform_messages::CollationCannotBeSetUp(name));
  return collator;
}

// The same collator at another strength; the two share the tailoring, which is built once.
CollatorHandle AtStrength(const UCollator* collator, const std::string& name, UColAttributeValue strength) {
  UErrorCode error = U_ZERO_ERROR;
  CollatorHandle copy(ucol_clone(collator, &error));
  if (U_SUCCESS(error) && copy != nullptr) ucol_setAttribute(copy.get(), UCOL_STRENGTH, strength, &error);
  if (U_FAILURE(error) || copy == nullptr) throw Error(platform_messages::CollationCannotBeSetUp(name));
  return copy;
}

CollatorHandle OpenLocaleCollator(const std::string& locale) {
  UErrorCode error = U_ZERO_ERROR;
  CollatorHandle collator(ucol_open(locale.c_str(), &error));
  if (U_FAILURE(error) || collator == nullptr) {
    throw Error(platform_messages::CollationNotAvailable(locale));
  }
  return collator;
}

// Letter case folded as the tie-break needs it (Turkish and Azerbaijani fold I to the dotless i).
struct CaseFolding {
  bool turkic = false;

  std::u16string_view operator()(std::u16string_view text, Utf16Text& folded) const {
    const uint32_t options = turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t needed = u_strFoldCase(nullptr, 0, Units(text), Length(text), options, &error);
    error = U_ZERO_ERROR;
    char16_t* units = folded.Resize(static_cast<std::size_t>(needed));
    u_strFoldCase(units, needed, Units(text), Length(text), options, &error);
    return U_SUCCESS(error) ? folded.View() : text;
  }
};

// A locale's collators: its own, and the one that follows Windows at the two strengths.
struct Tailoring {
  explicit Tailoring(const std::string& locale)
      : own(OpenLocaleCollator(locale)),
        tertiary(OpenCollator(own.get(), locale)),
        secondary(AtStrength(tertiary.get(), locale, UCOL_SECONDARY)) {}

  CollatorHandle own;
  CollatorHandle tertiary;
  CollatorHandle secondary;
};

// The tailoring of a locale, built once in a process and shared by every collation of that
// locale: building one takes milliseconds, and every table asks for its locale's. Collators are
// only read once built, which ICU allows from several threads at once.
std::shared_ptr<const Tailoring> TailoringFor(const std::string& locale) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Tailoring>> built;
  const std::lock_guard lock(mutex);
  std::shared_ptr<const Tailoring>& tailoring = built[locale];
  if (tailoring == nullptr) tailoring = std::make_shared<const Tailoring>(locale);
  return tailoring;
}

class IcuCollation final : public Collation {
 public:
  IcuCollation(const std::string& locale, std::shared_ptr<const CodePage> page)
      : page_(std::move(page)), tailoring_(TailoringFor(locale)), tieBreak_(CaseFolding{IsTurkic(locale)}) {
    UErrorCode error = U_ZERO_ERROR;
    const char* actual = ucol_getLocaleByType(tailoring_->own.get(), ULOC_ACTUAL_LOCALE, &error);
    locale_ = U_SUCCESS(error) && actual != nullptr && *actual != '\0' ? actual : locale;
    asciiIsIdentity_ = collation::MapsPrintableAsciiToItself(*page_);
    tieBreak_.SetNeeded(!AsciiRuleHoldsByItself(tailoring_->own.get()));
  }

  bool AppendAsciiOrderKey(std::string_view text, std::string& out) const override {
    std::call_once(asciiRanksOnce_, [this] { RankAsciiCharacters(); });
    if (!asciiRanked_ || !ascii::IsPrintable(text)) return false;
    AppendRankKey(asciiRanks_, text, out);
    return true;
  }

  bool CanEqualPrintableAscii(std::string_view text) const override {
    if (page_->IsDoubleByte() || !asciiIsIdentity_) return true;  // not worked out for these pages
    std::call_once(asciiLikeOnce_, [this] { FindAsciiLikeBytes(); });
    return AllBytesMarked(asciiLike_, text);
  }

  int Compare(std::string_view a, std::string_view b, bool ignoreCase) const override {
    if (collation::EqualWithoutCollation(a, b, ignoreCase)) return 0;
    Utf16Text wideA;
    Utf16Text wideB;
    ToUtf16(a, ignoreCase, wideA);
    ToUtf16(b, ignoreCase, wideB);
    return CompareUtf16(wideA.View(), wideB.View(), ignoreCase);
  }

  void AppendSortKey(std::string_view text, bool ignoreCase, std::string& out) const override {
    Utf16Text wide;
    ToUtf16(text, ignoreCase, wide);
    AppendKey(wide.View(), ignoreCase, out);
  }

  void AppendSortKeyUtf16(std::u16string_view text, bool ignoreCase, std::string& out) const override {
    if (ignoreCase && IsPrintableUtf16(text)) {
      Utf16Text lower;
      char16_t* units = lower.Resize(text.size());
      std::transform(text.begin(), text.end(), units, LowerUnit);
      AppendKey(lower.View(), ignoreCase, out);
    } else {
      AppendKey(text, ignoreCase, out);
    }
  }

  const CodePage& Page() const override { return *page_; }
  const std::string& LocaleName() const override { return locale_; }

 private:
  const UCollator* Level(bool ignoreCase) const {
    return ignoreCase ? tailoring_->secondary.get() : tailoring_->tertiary.get();
  }

  void ToUtf16(std::string_view text, bool ignoreCase, Utf16Text& out) const {
    collation::CompareForm(*page_, asciiIsIdentity_, text, ignoreCase, out);
  }

  int CompareUtf16(std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
    const UCollationResult result = ucol_strcoll(Level(ignoreCase), Units(a), Length(a), Units(b), Length(b));
    return tieBreak_.Compare(static_cast<int>(result), a, b, ignoreCase);  // UCOL_LESS is -1
  }

  void AppendKey(std::u16string_view text, bool ignoreCase, std::string& out) const {
    std::size_t start = out.size();
    std::size_t room = text.size() * 4 + 16;
    out.resize(start + room);
    auto keyAt = [&out, start] { return reinterpret_cast<std::uint8_t*>(out.data() + start); };
    int32_t needed =
        ucol_getSortKey(Level(ignoreCase), Units(text), Length(text), keyAt(), static_cast<int32_t>(room));
    if (static_cast<std::size_t>(needed) > room) {
      out.resize(start + static_cast<std::size_t>(needed));
      ucol_getSortKey(Level(ignoreCase), Units(text), Length(text), keyAt(), needed);
    }
    out.resize(start + static_cast<std::size_t>(needed));
    tieBreak_.AppendTail(text, ignoreCase, out);
  }

  // Ranks the lower-cased printable ASCII characters by their primary weights. When each has a
  // primary weight of its own (and no tie-break is needed), the collation compares two printable
  // ASCII texts, case ignored, by the first character whose rank differs, the shorter text first
  // when one is the start of the other: their collation elements are single primaries and the
  // secondary weights are all alike.
  void RankAsciiCharacters() const {
    if (tieBreak_.Needed() || !asciiIsIdentity_) return;
    std::vector<std::pair<std::string, unsigned char>> primaries;
    for (int b = 0x20; b <= 0x7E; ++b) {
      if (b >= 'A' && b <= 'Z') continue;
      char byte = static_cast<char>(b);
      std::string key;
      AppendSortKey(std::string_view(&byte, 1), true, key);
      std::size_t primaryEnd = key.find('\x01');  // the primary level ends at the first separator
      if (primaryEnd == std::string::npos || primaryEnd == 0) return;
      key.resize(primaryEnd);
      primaries.emplace_back(std::move(key), static_cast<unsigned char>(b));
    }
    std::sort(primaries.begin(), primaries.end());
    for (std::size_t i = 0; i < primaries.size(); ++i) {
      if (i > 0 && primaries[i].first == primaries[i - 1].first) return;
      asciiRanks_[primaries[i].second] = static_cast<std::uint8_t>(i + 1);
    }
    asciiRanked_ = true;
  }

  // Which bytes of the (single-byte) code page stand for characters that can be part of a text
  // equal to a printable ASCII text: ASCII itself; characters the collation ignores; characters
  // that equal their compatibility case folding when that is ASCII; and, to be safe, every
  // character a tailoring touches, unless it is one collation element whose primary weight no
  // printable ASCII character has and no contraction holds it (the symbols placed in the
  // system's order). A text with any other character has collation elements that no ASCII text
  // has, so it cannot equal one.
  void FindAsciiLikeBytes() const {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&error);
    std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(tailoring_->tertiary.get(), &error));
    const std::vector<std::uint32_t> asciiPrimaries = AsciiPrimaries();
    std::string emptyKey;
    AppendSortKey("", true, emptyKey);
    for (int b = 0; b < 256; ++b) {
      char byte = static_cast<char>(b);
      std::string_view text(&byte, 1);
      if (ascii::IsPrintable(text)) {
        asciiLike_[b] = true;
        continue;
      }
      std::u16string wide = page_->ToUtf16(text);
      if (U_FAILURE(error) || wide.size() != 1) {
        asciiLike_[b] = true;
        continue;
      }
      if (InTailoring(tailored.get(), wide.front())) {
        const std::optional<std::uint32_t> primary = OnlyPrimary(wide);
        asciiLike_[b] = asciiPrimaries.empty() || InContraction(tailored.get(), wide.front()) ||
                        !primary.has_value() ||
                        std::binary_search(asciiPrimaries.begin(), asciiPrimaries.end(), *primary);
        continue;
      }
      std::string key;
      AppendSortKey(text, true, key);
      std::array<UChar, 16> folded{};
      UErrorCode foldError = U_ZERO_ERROR;
      int32_t length = unorm2_normalize(fold, wide.data(), 1, folded.data(),
                                        static_cast<int32_t>(folded.size()), &foldError);
      std::string foldedAscii;
      bool foldsToAscii =
          U_SUCCESS(foldError) && std::all_of(folded.begin(), folded.begin() + length, IsPrintableUnit);
      if (foldsToAscii) {
        for (int32_t i = 0; i < length; ++i)
          foldedAscii.push_back(static_cast<char>(folded[static_cast<std::size_t>(i)]));
        std::string foldedKey;
        AppendSortKey(foldedAscii, true, foldedKey);
        foldsToAscii = foldedKey == key;
      }
      asciiLike_[b] = key == emptyKey || foldsToAscii;
    }
  }

  static bool InTailoring(const USet* tailored, UChar32 character) {
    return tailored == nullptr || uset_contains(tailored, character) || InContraction(tailored, character);
  }

  static bool InContraction(const USet* tailored, UChar32 character) {
    if (tailored == nullptr) return true;
    UErrorCode error = U_ZERO_ERROR;
    int32_t items = uset_getItemCount(tailored);
    for (int32_t i = 0; i < items; ++i) {
      UChar32 start = 0;
      UChar32 end = 0;
      std::array<UChar, 64> text{};
      int32_t length =
          uset_getItem(tailored, i, &start, &end, text.data(), static_cast<int32_t>(text.size()), &error);
      if (U_FAILURE(error)) return true;
      if (std::find(text.begin(), text.begin() + length, character) != text.begin() + length) return true;
    }
    return false;
  }

  // Whether the collation alone keeps the two guarantees for printable ASCII texts. It does when
  // each of their characters is one collation element with a primary weight, distinct from the
  // others' at the level in use, and no contraction joins ASCII characters: then two different
  // texts give different element sequences. The root collation is such; a locale's tailoring
  // can break it (Hungarian "ccs" is "cscs" written short), which its tailored set shows. The
  // rules that follow Windows keep it: each ASCII symbol they place is a letter of its own, and
  // they join no characters. So the locale's own collator `own` is looked at, which spares
  // building the tables of the tailored one's elements, a matter of many milliseconds.
  bool AsciiRuleHoldsByItself(const UCollator* own) const {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(own, &error));
    if (U_FAILURE(error)) return false;
    bool tailorsAsciiCharacters = false;
    int32_t items = uset_getItemCount(tailored.get());
    for (int32_t i = 0; i < items; ++i) {
      UChar32 start = 0;
      UChar32 end = 0;
      std::array<UChar, 64> text{};
      int32_t length = uset_getItem(tailored.get(), i, &start, &end, text.data(),
                                    static_cast<int32_t>(text.size()), &error);
      if (U_FAILURE(error)) return false;
      if (length == 0) {
        tailorsAsciiCharacters = tailorsAsciiCharacters || (start <= 0x7E && end >= 0x20);
      } else if (std::all_of(text.begin(), text.begin() + length, IsPrintableUnit)) {
        return false;
      }
    }
    return !tailorsAsciiCharacters ||
           (AsciiCharactersStayApart(own, true) && AsciiCharactersStayApart(own, false));
  }

  bool AsciiCharactersStayApart(const UCollator* own, bool ignoreCase) const {
    std::vector<std::string> keys;
    for (int b = 0x20; b <= 0x7E; ++b) {
      if (ignoreCase && b >= 'A' && b <= 'Z') continue;  // lower-cased before they are compared
      char byte = static_cast<char>(b);
      Utf16Text wide;
      ToUtf16(std::string_view(&byte, 1), ignoreCase, wide);
      if (!IsOnePrimaryElement(own, wide.View())) return false;
      keys.emplace_back();
      AppendKey(wide.View(), ignoreCase, keys.back());
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  }

  // The primary weights of the printable ASCII characters, sorted; empty when one of them is not a
  // single element with a primary weight.
  std::vector<std::uint32_t> AsciiPrimaries() const {
    std::vector<std::uint32_t> primaries;
    for (char16_t unit = 0x20; unit <= 0x7E; ++unit) {
      const std::optional<std::uint32_t> primary = OnlyPrimary(std::u16string_view(&unit, 1));
      if (!primary) return {};
      primaries.push_back(*primary);
    }
    std::sort(primaries.begin(), primaries.end());
    return primaries;
  }

  // The primary weight of a text that is one collation element with a primary weight (of 32
  // bits: a long weight comes in two halves, the second marked as a continuation).
  std::optional<std::uint32_t> OnlyPrimary(std::u16string_view text) const {
    UErrorCode error = U_ZERO_ERROR;
    UCollationElements* elements =
        ucol_openElements(tailoring_->tertiary.get(), Units(text), Length(text), &error);
    if (U_FAILURE(error)) return std::nullopt;
    int count = 0;
    std::uint32_t primary = 0;
    for (int32_t element = ucol_next(elements, &error); element != UCOL_NULLORDER && U_SUCCESS(error);
         element = ucol_next(elements, &error)) {
      const auto half = static_cast<std::uint32_t>(ucol_primaryOrder(element));
      if ((element & 0xC0) == 0xC0) {
        primary |= half;
        continue;
      }
      ++count;
      primary = half << 16;
    }
    ucol_closeElements(elements);
    if (U_FAILURE(error) || count != 1 || primary == 0) return std::nullopt;
    return primary;
  }

  static bool IsOnePrimaryElement(const UCollator* collator, std::u16string_view text) {
    UErrorCode error = U_ZERO_ERROR;
    UCollationElements* elements = ucol_openElements(collator, Units(text), Length(text), &error);
    if (U_FAILURE(error)) return false;
    int count = 0;
    bool primary = false;
    for (int32_t element = ucol_next(elements, &error); element != UCOL_NULLORDER && U_SUCCESS(error);
         element = ucol_next(elements, &error)) {
      // A 64-bit element comes in two halves; the second is marked as a continuation.
      if ((element & 0xC0) == 0xC0) continue;
      ++count;
      primary = ucol_primaryOrder(element) != 0;
    }
    ucol_closeElements(elements);
    return U_SUCCESS(error) && count == 1 && primary;
  }

  std::string locale_;  // the locale whose collation data is used ("root" for the neutral one)
  std::shared_ptr<const CodePage> page_;
  std::shared_ptr<const Tailoring> tailoring_;
  bool asciiIsIdentity_ = true;  // the code page maps bytes 32 to 126 to the same characters
  collation::TieBreak<CaseFolding> tieBreak_;
  mutable std::once_flag asciiRanksOnce_;
  mutable bool asciiRanked_ = false;
  mutable std::array<std::uint8_t, 128> asciiRanks_{};  // 1 and up, by primary weight
  mutable std::once_flag asciiLikeOnce_;
  mutable std::array<bool, 256> asciiLike_{};  // filled once, on first use
};

}  // namespace

bool Collation::IsInstalledLcid(std::uint32_t lcid) {
  std::string locale = IcuLocaleForLcid(lcid);
  return !locale.empty() && HasCollationData(locale);
}

std::shared_ptr<const Collation> Collation::ForLcid(std::uint32_t lcid,
                                                    std::shared_ptr<const CodePage> codePage) {
  if (codePage == nullptr) codePage = CodePage::Default();
  std::string locale = IsInstalledLcid(lcid) ? IcuLocaleForLcid(lcid) : std::string(uloc_getDefault());
  return std::make_shared<IcuCollation>(CollatorLocale(std::move(locale)), std::move(codePage));
}

}  // namespace qvtl
