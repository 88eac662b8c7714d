// The system's code page services: MultiByteToWideChar and WideCharToMultiByte, lead bytes by
// IsDBCSLeadByteEx; the active code page (GetACP) is the default of a run.
#include "core/platform/CodePage.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <string>

#include "core/base/QvError.h"
#include "core/platform/CodePageNames.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl {

// Open fills in both fields before it hands this to the constructor, which already reads the
// number to build its tables.
struct CodePage::Converter {
  UINT number = 0;
  // Pages that take neither a default character nor WC_NO_BEST_FIT_CHARS (UTF-7, UTF-8, the ISO-2022
  // and a few others) convert without them.
  bool plainFlags = false;
};

namespace {

// The conversion calls take an int count. A plain cast could turn a huge size negative, and -1
// would tell them to look for a terminating zero instead.
int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

bool TakesPlainFlags(UINT page) {
  return page == CP_UTF7 || page == CP_UTF8 || page == 42 || page == 54936 ||
         (page >= 50220 && page <= 50229) || (page >= 57002 && page <= 57011);
}

}  // namespace

// Asks the system about each of the 256 byte values once, so that single-byte text is later
// converted by table alone. A page counts as double-byte when a character can take more than one
// byte, so UTF-8 does too, though it has no lead bytes in the DBCS sense.
CodePage::CodePage(std::string name, std::unique_ptr<Converter> converter)
    : name_(std::move(name)), converter_(std::move(converter)) {
  const UINT page = converter_->number;
  CPINFO info{};
  doubleByte_ = GetCPInfo(page, &info) && info.MaxCharSize > 1;
  for (int b = 0; b < 256; ++b) {
    leadBytes_[b] = doubleByte_ && IsDBCSLeadByteEx(page, static_cast<BYTE>(b));
    const char in = static_cast<char>(b);
    wchar_t out = 0;
    // The strict flag makes a byte that is no character by itself fail, and U+FFFD is stored for
    // it.
    singleByteToUnicode_[b] = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) == 1
                                  ? static_cast<char16_t>(out)
                                  : u'\uFFFD';
  }
}

CodePage::~CodePage() = default;

std::shared_ptr<const CodePage> CodePage::Open(std::string_view name) {
  const std::optional<unsigned> number = platform::CodePageNumber(name);
  if (!number || !IsValidCodePage(*number)) throw Error(platform_messages::UnknownCodePage(name));
  auto converter = std::make_unique<Converter>();
  converter->number = *number;
  converter->plainFlags = TakesPlainFlags(*number);
  return std::shared_ptr<const CodePage>(new CodePage(std::string(name), std::move(converter)));
}

std::shared_ptr<const CodePage> CodePage::Default() {
  // Opened on the first call and shared from then on: an active page of 1252 is looked up as
  // "windows-1252". If Open throws, the next call tries again.
  static const std::shared_ptr<const CodePage> page = Open("windows-" + std::to_string(GetACP()));
  return page;
}

void CodePage::AppendUtf16(std::string_view bytes, std::u16string& out) const {
  if (!doubleByte_) {
    for (unsigned char b : bytes) out.push_back(singleByteToUnicode_[b]);
    return;
  }
  if (bytes.empty()) return;
  const UINT page = converter_->number;
  const std::size_t start = out.size();
  out.resize(start + bytes.size());  // never more units than bytes
  const int n = MultiByteToWideChar(page, 0, bytes.data(), Length(bytes.size()),
                                    reinterpret_cast<wchar_t*>(out.data() + start), Length(bytes.size()));
  // Cuts off the unused room. A failed conversion gives 0, which leaves `out` as it was.
  out.resize(start + static_cast<std::size_t>(n > 0 ? n : 0));
}

void CodePage::AppendCodePoint(char32_t codePoint, std::string& out) const {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  wchar_t units[2];
  int length = 1;
  if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
    // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and
    // lower ten bits 0x200 give 0xDE00.
    units[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    length = 2;
  } else if (codePoint < 0x10000) {
    units[0] = static_cast<wchar_t>(codePoint);
  } else {
    out.push_back(kReplacement);
    return;
  }
  char bytes[8];
  BOOL usedDefault = FALSE;
  const bool plain = converter_->plainFlags;
  // Without best fit, a character outside the page comes back as the replacement, not as a
  // look-alike ("\u0141" is not "L").
  const int n =
      WideCharToMultiByte(converter_->number, plain ? 0 : WC_NO_BEST_FIT_CHARS, units, length, bytes,
                          sizeof bytes, plain ? nullptr : &kReplacement, plain ? nullptr : &usedDefault);
  // Pages with plain flags never set usedDefault, so only the count tells of failure there.
  // Elsewhere the converted bytes are dropped once a default was used, since a surrogate pair can
  // yield two of them for one character.
  if (n <= 0 || usedDefault) {
    out.push_back(kReplacement);
  } else {
    out.append(bytes, static_cast<std::size_t>(n));
  }
}

}  // namespace qvtl
