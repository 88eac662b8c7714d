// Texts between the program's 8-bit form (the active code page, as the messages quote paths) and
// the UTF-16 of the Win32 calls.
#pragma once

#include <string>
#include <string_view>

namespace qvtl::platform::windows {

// An active-code-page text as UTF-16.
std::wstring Widen(std::string_view text);
// A UTF-16 text in the active code page, "?" for a character the page cannot represent.
std::string Narrow(std::wstring_view text);
// A path for the program: as Narrow, but a path that the active code page cannot represent comes
// back as its short (8.3) form where the file system has one, so that it still names its file.
std::string NarrowPath(const std::wstring& path);

}  // namespace qvtl::platform::windows
