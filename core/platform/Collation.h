// Locale-aware comparison of code-page texts, with or without letter case, for a table's locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvtl {

class CodePage;

// Texts compare by the collation of the locale (letter case set aside when `ignoreCase`; spaces,
// punctuation and accents always count), with two guarantees for printable ASCII texts (bytes
// 32 to 126) that hold in every locale: ignoring case, two of them are equal exactly when they
// are equal after mapping A-Z to a-z; with case, exactly when their bytes are equal.
class Collation {
 public:
  // The collation of the locale that a Windows locale identifier names, or the system's
  // default locale when `lcid` is 0 or names no locale available here.
  static std::shared_ptr<const Collation> ForLcid(std::uint32_t lcid,
                                                  std::shared_ptr<const CodePage> codePage);
  // Whether `lcid` names a locale available here (else a table's LCID counts as 0).
  static bool IsInstalledLcid(std::uint32_t lcid);

  virtual ~Collation() = default;

  // <0, 0, >0 as `a` sorts before, equal to, after `b`. Only letter case is set aside when
  // `ignoreCase`: spaces, punctuation and accents count.
  virtual int Compare(std::string_view a, std::string_view b, bool ignoreCase) const = 0;
  // Appends a byte key whose memcmp order and equality agree with Compare. No key is a proper
  // prefix of another, so keys of several fields can be joined into one.
  virtual void AppendSortKey(std::string_view text, bool ignoreCase, std::string& out) const = 0;
  // The same for a text of 16-bit characters (a "string.uni" value).
  virtual void AppendSortKeyUtf16(std::u16string_view text, bool ignoreCase, std::string& out) const = 0;
  // For a printable ASCII text, appends a key whose memcmp order against other keys of this
  // function is the order of Compare with letter case ignored, and returns true; returns false
  // and appends nothing when the locale's collation allows no such shortcut. Much cheaper than
  // AppendSortKey, but its keys are not comparable with AppendSortKey's.
  virtual bool AppendAsciiOrderKey(std::string_view text, std::string& out) const = 0;
  // False when no printable ASCII text can compare equal to `text`, with or without case: then a
  // search among such texts can be left out. True for them and for texts of characters that
  // are ignorable or written as ASCII letters (a soft hyphen, "\u00DF", fullwidth letters to ICU).
  virtual bool CanEqualPrintableAscii(std::string_view text) const = 0;
  virtual const CodePage& Page() const = 0;
  // The locale whose collation is used ("root" for the neutral one), for messages and tests.
  virtual const std::string& LocaleName() const = 0;
};

}  // namespace qvtl
