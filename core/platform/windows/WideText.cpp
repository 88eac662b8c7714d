/*
 * Converts text between the active code page and UTF-16, asking Win32 for the length first and
 * then filling a string of that length. Narrow and NarrowPath share NarrowChecked, whose lossless
 * flag decides whether NarrowPath tries the short form of a path.
 */
#include "core/platform/windows/WideText.h"

#include <windows.h>

#include <climits>

namespace qvtl::platform::windows {
namespace {

// The Win32 calls count in int, so a larger size is clamped and the text beyond INT_MAX units is
// left out.
int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

// The text in the active code page; `lossless` tells whether every character had its own bytes.
std::string NarrowChecked(std::wstring_view text, bool& lossless) {
  lossless = true;
  if (text.empty()) return {};
  BOOL usedDefault = FALSE;
  // A UTF-8 active code page takes neither the default character nor the best-fit flag.
  const bool utf8 = GetACP() == CP_UTF8;
  // With best fit allowed, a look-alike character could be substituted without setting
  // usedDefault, and the loss would go unnoticed.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* defaultUsed = utf8 ? nullptr : &usedDefault;
  int size =
      WideCharToMultiByte(CP_ACP, flags, text.data(), Length(text.size()), nullptr, 0, nullptr, defaultUsed);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, flags, text.data(), Length(text.size()), narrow.data(), size, nullptr,
                      defaultUsed);
  lossless = usedDefault == FALSE;
  return narrow;
}

}  // namespace

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), Length(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), Length(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  bool lossless = true;
  return NarrowChecked(text, lossless);
}

std::string NarrowPath(const std::wstring& path) {
  bool lossless = true;
  std::string narrow = NarrowChecked(path, lossless);
  if (lossless) return narrow;
  DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return narrow;
  std::wstring shortPath(size, L'\0');
  size = GetShortPathNameW(path.c_str(), shortPath.data(), size);
  // The first call counts the terminator, a successful second one does not: for C:\A~1 they give 7
  // and 6. A count that is not smaller means the buffer no longer suffices.
  if (size == 0 || size >= shortPath.size()) return narrow;
  shortPath.resize(size);
  std::string shortNarrow = NarrowChecked(shortPath, lossless);
  // The short form can hold unrepresentable characters too; then the long path with its
  // replacement characters is returned.
  return lossless ? shortNarrow : narrow;
}

}  // namespace qvtl::platform::windows
