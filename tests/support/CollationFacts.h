// Facts of the system's collation that tests of the key index and the store build on: they
// differ between ICU (POSIX builds) and the locale services of Windows.
#pragma once

#include <cstdint>
#include <optional>

namespace qvtl::testing {

// A text that is not ASCII but that the collation takes as equal to a printable ASCII text,
// letter case ignored, and that ASCII text in capitals.
struct AsciiVariant {
  const char* text;
  const char* ascii;
};
// The sharp s is "ss" to both systems (to ICU by the rules that follow Windows).
inline constexpr AsciiVariant kAsciiVariant{
    "stra\xDF"
    "e",
    "STRASSE"};

// A locale in which a text that is not printable ASCII equals a printable ASCII text with letter
// case but not without it: a declared key with case must still refuse it after the store's key
// found nothing. ICU's Turkish takes the ignorable soft hyphen for nothing, and "I" is the
// capital of the dotless i there, not of "i" (to which the ASCII rule maps it without case). No
// such pair is known of the locale services of Windows, whose "I" is the capital of "i" in
// Turkish too when case is ignored.
struct CaseOnlyEquality {
  std::uint32_t lcid;
  const char* codePage;
  const char* text;
  const char* ascii;
};
#ifdef _WIN32
inline constexpr std::optional<CaseOnlyEquality> kCaseOnlyEquality{};
#else
inline constexpr std::optional<CaseOnlyEquality> kCaseOnlyEquality{
    CaseOnlyEquality{0x041F, "1254", "I\xAD", "I"}};
#endif

}  // namespace qvtl::testing
