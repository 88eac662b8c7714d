// Byte-level helpers for ASCII texts, eight bytes at a time where it pays: word loads, the test
// that decides whether a text may take the ASCII rule of the key comparison, lower-casing,
// comparison ignoring case, and the classes of single bytes (digits, spaces) that the readers
// use. (The byte searches of the reader's hot paths, which use the processor's vector
// instructions, are the platform's: core/platform/ByteSearch.h.)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvtl::ascii {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Up to eight bytes from `p` as one little-endian-loaded word; missing bytes are `fill`.
inline std::uint64_t LoadWord(const char* p, std::size_t n, std::uint64_t fill = 0) {
  std::uint64_t word = fill;
  if (n >= 8) {
    std::memcpy(&word, p, 8);
  } else if (n > 0) {
    std::memcpy(&word, p, n);
  }
  return word;
}

// TailWord takes a text's last bytes with loads of a fixed size: a copy of a variable size
// would be a library call per key in the key index's hot paths.
static_assert(std::endian::native == std::endian::little, "the tail loads assume little-endian words");

inline std::uint64_t Load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The last `size % 8` bytes of the `size` bytes at `p` as one word, the missing bytes zero.
inline std::uint64_t TailWord(const char* p, std::size_t size) {
  const std::size_t rest = size % 8;
  if (rest == 0) return 0;
  if (size >= 8) return LoadWord(p + size - 8, 8) >> (64 - 8 * rest);
  // Two overlapping loads: the bytes they share are the same, so or-ing them is harmless.
  if (rest >= 4) return Load4(p) | (Load4(p + rest - 4) << (8 * (rest - 4)));
  auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | (byte(rest / 2) << (8 * (rest / 2))) | (byte(rest - 1) << (8 * (rest - 1)));
}

// Whether all eight bytes lie in 32..126. Once the high bits are known to be clear, each
// addition stays below 256 per byte, so no carry crosses into the next byte.
inline bool IsPrintableWord(std::uint64_t word) {
  if ((word & kHighBits) != 0) return false;
  std::uint64_t atLeastSpace = (word + kOnes * (0x80 - 0x20)) & kHighBits;
  std::uint64_t atLeastDelete = (word + kOnes * (0x80 - 0x7F)) & kHighBits;
  return atLeastSpace == kHighBits && atLeastDelete == 0;
}

// The word with A-Z turned into a-z; every byte must be below 128.
inline std::uint64_t LowerWord(std::uint64_t word) {
  std::uint64_t atLeastA = word + kOnes * (0x80 - 'A');
  std::uint64_t aboveZ = word + kOnes * (0x80 - 'Z' - 1);
  std::uint64_t upper = atLeastA & ~aboveZ & kHighBits;
  return word | (upper >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// Printable ASCII only (bytes 32 to 126; the empty text too): the texts for which equality
// ignoring case is exactly equality after mapping A-Z to a-z.
inline bool IsPrintable(std::string_view text) {
  const std::size_t words = text.size() / 8;
  for (std::size_t i = 0; i < words; ++i) {
    if (!IsPrintableWord(LoadWord(text.data() + 8 * i, 8))) return false;
  }
  // The missing bytes of the tail filled with a printable letter.
  const std::size_t rest = text.size() % 8;
  return rest == 0 || IsPrintableWord(TailWord(text.data(), text.size()) | ((kOnes * 'a') << (8 * rest)));
}

inline constexpr char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The C library's isspace in the "C" locale: space, tab, line feed, vertical tab, form feed,
// carriage return.
inline constexpr bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A control character below 32 other than NUL, or the space: what markup takes for whitespace.
inline constexpr bool IsSpaceOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Printable ASCII and tabs only: a text that a terminal shows as it stands.
inline bool IsPrintableOrTab(std::string_view text) {
  for (char c : text) {
    if ((c < ' ' || c > '~') && c != '\t') return false;
  }
  return true;
}

// Equality after mapping A-Z to a-z, for texts known to be printable ASCII (IsPrintable): the
// key index's hot path, a word at a time with no test of the bytes.
inline bool EqualPrintableIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t words = a.size() / 8;
  for (std::size_t i = 0; i < words; ++i) {
    if (LowerWord(LoadWord(a.data() + 8 * i, 8)) != LowerWord(LoadWord(b.data() + 8 * i, 8))) return false;
  }
  return LowerWord(TailWord(a.data(), a.size())) == LowerWord(TailWord(b.data(), b.size()));
}

// Equality after mapping A-Z to a-z, for any bytes: those from 128 on compare as they are.
// LowerWord's sums would carry across such bytes, so they go one at a time.
inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The length of the run of bytes below 128 at the start of the `n` bytes from `p`.
inline std::size_t AsciiRunLength(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if ((LoadWord(reinterpret_cast<const char*>(p + i), 8) & kHighBits) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace qvtl::ascii
