// Facts of the system's collation that tests of the key index and the store build on: they
// differ between ICU (POSIX builds) and the locale services of Windows.
#pragma once

namespace qvtl::testing {

// A text that is not ASCII but that the collation takes as equal to a printable ASCII text,
// letter case ignored, and that ASCII text in capitals.
struct AsciiVariant {
  const char* text;
  const char* ascii;
};
#ifdef _WIN32
// Windows sorts the sharp s as "ss".
inline constexpr AsciiVariant kAsciiVariant{
    "stra\xDF"
    "e",
    "STRASSE"};
#else
// ICU's root collation takes the ellipsis for three dots.
inline constexpr AsciiVariant kAsciiVariant{"wait\x85", "WAIT..."};
#endif

}  // namespace qvtl::testing
