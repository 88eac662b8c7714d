// ICU stands in for the system's code page services.
#include "core/platform/CodePage.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/CodePageNames.h"
#include "core/platform/PlatformMessages.h"

namespace qvtl {

// ICU converters keep conversion state, so each use opens a clone under the page's lock.
struct CodePage::Converter {
  UConverter* handle = nullptr;
  mutable std::mutex lock;
  std::unordered_map<char32_t, std::string> fromUnicodeCache;  // filled on demand, under lock
  ~Converter() {
    if (handle != nullptr) ucnv_close(handle);
  }
};

namespace {

// ICU's names of the pages that it does not know as "windows-<number>".
struct IcuName {
  unsigned number;
  const char* name;
};
constexpr IcuName kIcuNames[] = {
    {28591, "ISO-8859-1"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {50220, "ISO-2022-JP"},
};

// The ICU converter of the Windows page `number`: by its name in the table above, else as
// "windows-<number>" or, for the IBM pages that ICU knows by that name only, "ibm-<number>".
UConverter* OpenIcuConverter(unsigned number) {
  std::vector<std::string> names;
  for (const IcuName& known : kIcuNames) {
    if (known.number == number) names.emplace_back(known.name);
  }
  names.push_back("windows-" + std::to_string(number));
  names.push_back("ibm-" + std::to_string(number));
  for (const std::string& name : names) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &error);
    if (U_SUCCESS(error) && converter != nullptr) return converter;
  }
  return nullptr;
}

}  // namespace

CodePage::CodePage(std::string name, std::unique_ptr<Converter> converter)
    : name_(std::move(name)), converter_(std::move(converter)) {
  UConverter* cnv = converter_->handle;
  doubleByte_ = ucnv_getMaxCharSize(cnv) > 1;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    const char* source = &in;
    UChar out[4] = {};
    UChar* target = out;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv);
    // Without flushing, a lead byte waits in the converter for its second byte and gives no
    // character; with flushing, ICU's substitution callback would hide it behind U+001A.
    ucnv_toUnicode(cnv, &target, out + 4, &source, &in + 1, nullptr, false, &error);
    if (U_SUCCESS(error) && target == out) {
      leadBytes_[b] = true;
    } else if (target > out) {
      singleByteToUnicode_[b] = out[0];
    } else {
      singleByteToUnicode_[b] = 0xFFFD;
    }
  }
  ucnv_resetToUnicode(cnv);
}

CodePage::~CodePage() = default;

std::shared_ptr<const CodePage> CodePage::Open(std::string_view name) {
  const std::optional<unsigned> number = platform::CodePageNumber(name);
  auto converter = std::make_unique<Converter>();
  converter->handle = number ? OpenIcuConverter(*number) : nullptr;
  if (converter->handle == nullptr) throw Error(platform_messages::UnknownCodePage(name));
  UErrorCode error = U_ZERO_ERROR;
  // Unmappable characters become the replacement character rather than ICU's SUB byte.
  ucnv_setSubstChars(converter->handle, &kReplacement, 1, &error);
  return std::shared_ptr<const CodePage>(new CodePage(std::string(name), std::move(converter)));
}

std::shared_ptr<const CodePage> CodePage::Default() {
  static const std::shared_ptr<const CodePage> page = Open("windows-1252");
  return page;
}

void CodePage::AppendUtf16(std::string_view bytes, std::u16string& out) const {
  if (!doubleByte_) {
    for (unsigned char b : bytes) out.push_back(singleByteToUnicode_[b]);
    return;
  }
  std::lock_guard guard(converter_->lock);
  UConverter* cnv = converter_->handle;
  std::size_t start = out.size();
  out.resize(start + bytes.size() * 2 + 4);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetToUnicode(cnv);
  int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data() + start),
                            static_cast<int32_t>(out.size() - start), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &error);
  out.resize(U_FAILURE(error) ? start : start + static_cast<std::size_t>(n));
}

void CodePage::AppendCodePoint(char32_t codePoint, std::string& out) const {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  std::lock_guard guard(converter_->lock);
  auto cached = converter_->fromUnicodeCache.find(codePoint);
  if (cached == converter_->fromUnicodeCache.end()) {
    UChar units[2];
    int32_t length = 0;
    UBool failed = false;
    U16_APPEND(units, length, 2, codePoint, failed);
    std::string bytes;
    if (!failed) {
      char buffer[8];
      UErrorCode error = U_ZERO_ERROR;
      ucnv_resetFromUnicode(converter_->handle);
      // Without fallbacks, a character outside the page comes back as the substitution.
      ucnv_setFallback(converter_->handle, false);
      int32_t n = ucnv_fromUChars(converter_->handle, buffer, sizeof buffer, units, length, &error);
      if (U_SUCCESS(error) && n > 0) bytes.assign(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.empty()) bytes.assign(1, kReplacement);
    cached = converter_->fromUnicodeCache.emplace(codePoint, std::move(bytes)).first;
  }
  out.append(cached->second);
}

}  // namespace qvtl
