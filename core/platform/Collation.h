// Locale-aware comparison of code-page texts, with or without letter case, for a table's locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvtl {

class CodePage;

class Collation {
 public:
  // The collation of the locale that a Windows locale identifier names, or the system's
  // default locale when `lcid` is 0 or names no locale available here.
  static std::shared_ptr<const Collation> ForLcid(std::uint32_t lcid, std::shared_ptr<const CodePage> codePage);
  // Whether `lcid` names a locale available here (else a table's LCID counts as 0).
  static bool IsInstalledLcid(std::uint32_t lcid);

  virtual ~Collation() = default;

  // <0, 0, >0 as `a` sorts before, equal to, after `b`. Only letter case is set aside when
  // `ignoreCase`: spaces, punctuation and accents count.
  virtual int Compare(std::string_view a, std::string_view b, bool ignoreCase) const = 0;
  // A byte key whose memcmp order and equality agree with Compare.
  virtual void AppendSortKey(std::string_view text, bool ignoreCase, std::string& out) const = 0;
  virtual const CodePage& Page() const = 0;
};

}  // namespace qvtl
