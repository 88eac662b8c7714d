// What both collations (ICU's and the Windows one) build on: UTF-16 texts that stay off the heap
// when short, the texts as they are compared, the printable-ASCII order keys and the tail that
// tells texts apart where a locale equals different ASCII texts (the tie-break).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/AsciiText.h"
#include "core/platform/CodePage.h"

namespace qvtl::collation {

// A UTF-16 text that keeps short texts (the usual keys) off the heap.
class Utf16Text {
 public:
  Utf16Text() = default;
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  std::u16string_view View() const { return {data_, size_}; }
  // Room for `size` units, which the caller fills.
  char16_t* Resize(std::size_t size) {
    if (size <= local_.size()) {
      data_ = local_.data();
    } else {
      heap_.resize(size);
      data_ = heap_.data();
    }
    size_ = size;
    return data_;
  }
  // The heap text, for converters that append to a string; call Adopt when it is filled.
  std::u16string& Heap() {
    heap_.clear();
    return heap_;
  }
  void Adopt() {
    data_ = heap_.data();
    size_ = heap_.size();
  }

 private:
  std::array<char16_t, 128> local_{};
  std::u16string heap_;
  char16_t* data_ = local_.data();
  std::size_t size_ = 0;
};

inline bool IsPrintableUnit(char16_t unit) { return unit >= 0x20 && unit <= 0x7E; }
inline char16_t LowerUnit(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? unit + (u'a' - u'A') : unit;
}

// Whether two texts are equal without asking the collation: printable ASCII texts by the ASCII
// rule, others when their bytes are.
inline bool EqualWithoutCollation(std::string_view a, std::string_view b, bool ignoreCase) {
  if (ascii::IsPrintable(a) && ascii::IsPrintable(b))
    return ignoreCase ? ascii::EqualIgnoringCase(a, b) : a == b;
  return a == b;
}

// Whether the code page gives bytes 32 to 126 their ASCII characters.
inline bool MapsPrintableAsciiToItself(const CodePage& page) {
  for (int b = 0x20; b <= 0x7E; ++b) {
    const char byte = static_cast<char>(b);
    if (page.ToUtf16(std::string_view(&byte, 1)) != std::u16string(1, byte)) return false;
  }
  return true;
}

// The text as UTF-16 as the collations compare it: a printable ASCII text lower-cased first when
// `ignoreCase`, which makes its equality the A-Z to a-z mapping even where the locale's letters
// differ (Turkish dotless i).
inline void CompareForm(const CodePage& page, bool asciiIsIdentity, std::string_view text, bool ignoreCase,
                        Utf16Text& out) {
  if (ascii::IsPrintable(text)) {
    if (asciiIsIdentity) {
      char16_t* units = out.Resize(text.size());
      for (char c : text) *units++ = static_cast<char16_t>(ignoreCase ? ascii::Lower(c) : c);
      return;
    }
    if (ignoreCase) {
      std::string lower(text);
      std::transform(lower.begin(), lower.end(), lower.begin(), ascii::Lower);
      page.AppendUtf16(lower, out.Heap());
      out.Adopt();
      return;
    }
  }
  page.AppendUtf16(text, out.Heap());
  out.Adopt();
}

// The order key of a printable ASCII text from the ranks (1 and up) of its lower-cased characters.
inline void AppendRankKey(const std::array<std::uint8_t, 128>& ranks, std::string_view text,
                          std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size() + 1);
  char* key = out.data() + start;
  for (char c : text) *key++ = static_cast<char>(ranks[static_cast<unsigned char>(ascii::Lower(c))]);
  *key = '\0';  // ends the key before any rank, as the shorter text sorts first
}

// Whether every byte of `text` is one of the marked ones.
inline bool AllBytesMarked(const std::array<bool, 256>& marked, std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [&marked](char c) { return marked[static_cast<unsigned char>(c)]; });
}

// A tail's units as big-endian bytes, a zero byte written as 0 255, ended by 0 0: the escaping
// keeps the order of the units and keeps keys free of proper prefixes.
inline void AppendTailUnits(std::u16string_view units, std::string& out) {
  auto put = [&out](unsigned byte) {
    out.push_back(static_cast<char>(byte));
    if (byte == 0) out.push_back('\xFF');
  };
  for (char16_t unit : units) {
    put(unit >> 8);
    put(unit & 0xFFu);
  }
  out.append(2, '\0');
}

// The tie-break of a locale whose collation can equal two different printable ASCII texts
// (Hungarian "ccs" and "cscs" are one letter pair written two ways): texts that collate equal
// are told apart by their characters, letter case folded by the system's `fold` when it is
// ignored. `fold(text, folded)` returns the folded text, which it may put into `folded`.
template <typename Fold>
class TieBreak {
 public:
  explicit TieBreak(Fold fold) : fold_(std::move(fold)) {}

  // The result of a compare whose collation result was `collated` (<0, 0, >0).
  int Compare(int collated, std::u16string_view a, std::u16string_view b, bool ignoreCase) const {
    if (collated != 0 || !needed_) return (collated > 0) - (collated < 0);
    Utf16Text foldedA;
    Utf16Text foldedB;
    const std::u16string_view x = Tail(a, ignoreCase, foldedA);
    const std::u16string_view y = Tail(b, ignoreCase, foldedB);
    return x < y ? -1 : (y < x ? 1 : 0);
  }

  // After a collation key, where needed, the tail that orders keys as Compare does.
  void AppendTail(std::u16string_view text, bool ignoreCase, std::string& out) const {
    if (!needed_) return;
    Utf16Text folded;
    AppendTailUnits(Tail(text, ignoreCase, folded), out);
  }

  bool Needed() const { return needed_; }
  void SetNeeded(bool needed) { needed_ = needed; }

 private:
  std::u16string_view Tail(std::u16string_view text, bool ignoreCase, Utf16Text& folded) const {
    return ignoreCase && !text.empty() ? fold_(text, folded) : text;
  }

  Fold fold_;
  bool needed_ = false;
};

}  // namespace qvtl::collation
