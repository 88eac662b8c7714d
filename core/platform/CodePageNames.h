// The names of the code pages, one table for every system: "1252", "cp1252", "windows-1252",
// "ibm437", "ibm-437" by number, and the usual names of the ISO, KOI8, East Asian and Unicode
// pages, letter case aside. Each system opens the page by its number.
#pragma once

#include <optional>
#include <string_view>

namespace qvtl::platform {

// The Windows number of the code page called `name`, or nothing when no page has that name.
std::optional<unsigned> CodePageNumber(std::string_view name);

}  // namespace qvtl::platform
