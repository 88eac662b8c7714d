// The parts of CodePage that need no system service: UTF-16 and UTF-8 on top of the two
// conversions that each system's implementation gives (AppendUtf16, AppendCodePoint).
#include "core/platform/CodePage.h"

#include "core/base/Utf8Text.h"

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

bool CodePage::AppendFromUtf8(std::string_view utf8, std::string& out) const {
  bool exact = true;
  while (!utf8.empty()) {
    const std::size_t length = utf8::SequenceLength(utf8);
    if (length == 0) {
      out.push_back(kReplacement);
      exact = false;
      utf8.remove_prefix(1);
      continue;
    }
    const char32_t c = utf8::Decode(utf8, length);
    utf8.remove_prefix(length);
    const std::size_t before = out.size();
    AppendCodePoint(c, out);
    if (c != kReplacement && out.size() == before + 1 && out.back() == kReplacement) exact = false;
  }
  return exact;
}

bool CodePage::IsAsciiBased() const {
  auto convertsToItself = [this](std::string_view text) {
    return ToUtf16(text) == std::u16string(text.begin(), text.end());
  };
  for (unsigned char b = 0; b < 0x80; ++b) {
    // No byte below 0x80 may begin a sequence (ESC does in ISO-2022, "+" in UTF-7).
    if (IsLeadByte(b)) return false;
    // Some IBM pages swap a few control codes (0x1A, 0x1C, 0x7F); the texts never need those.
    const bool needed = (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
    const char byte = static_cast<char>(b);
    if (needed && !convertsToItself(std::string_view(&byte, 1))) return false;
  }
  // Where the system does not tell shifting bytes as lead bytes: ISO-2022's switch to a
  // double-byte set and UTF-7's shift to Base64 must not change what ASCII bytes stand for.
  return convertsToItself("\x1B$B!!\x1B(B") && convertsToItself("+AGE-");
}

}  // namespace qvtl
