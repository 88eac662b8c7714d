// The parts of CodePage that need no system service: UTF-16 and UTF-8 on top of the two
// conversions that each system's implementation gives (AppendUtf16, AppendCodePoint).
#include "core/platform/CodePage.h"

namespace qvtl {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character at `i`, moving `i` past it; a lone surrogate stands for itself.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
  char16_t unit = text[i++];
  if (IsHighSurrogate(unit) && i < text.size() && IsLowSurrogate(text[i])) {
    char16_t low = text[i++];
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  return unit;
}

void AppendUtf8(char32_t c, std::string& utf8) {
  if (c < 0x80) {
    utf8.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::u16string CodePage::ToUtf16(std::string_view bytes) const {
  std::u16string text;
  text.reserve(bytes.size());
  AppendUtf16(bytes, text);
  return text;
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
  std::u16string wide = ToUtf16(bytes);
  std::string utf8;
  utf8.reserve(wide.size() + wide.size() / 2);
  for (std::size_t i = 0; i < wide.size();) AppendUtf8(NextCodePoint(wide, i), utf8);
  return utf8;
}

std::string CodePage::FromUtf16(std::u16string_view text) const {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendCodePoint(NextCodePoint(text, i), bytes);
  return bytes;
}

}  // namespace qvtl
