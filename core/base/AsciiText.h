// Byte-level helpers for ASCII texts, eight bytes at a time where it pays: word loads, the test
// that decides whether a text may take the ASCII rule of the key comparison, lower-casing,
// comparison ignoring case and a hash. (The byte searches of the reader's hot paths, which use
// the processor's vector instructions, are the platform's: core/platform/ByteSearch.h.)
#pragma once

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
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    if (!IsPrintableWord(LoadWord(p, 8))) return false;
  }
  return n == 0 || IsPrintableWord(LoadWord(p, n, kOnes * 'a'));
}

inline constexpr char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Equality after mapping A-Z to a-z, for texts known to be printable ASCII (IsPrintable): the
// key index's hot path, a word at a time with no test of the bytes.
inline bool EqualPrintableIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (LowerWord(LoadWord(a.data() + i, 8)) != LowerWord(LoadWord(b.data() + i, 8))) return false;
  }
  return i == n || LowerWord(LoadWord(a.data() + i, n - i)) == LowerWord(LoadWord(b.data() + i, n - i));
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

inline std::uint64_t MixWord(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 32);
}

inline std::uint64_t FinishHash(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

// A hash of the bytes, lower-cased first when `lower` (printable ASCII texts only then).
inline std::uint64_t Hash(std::string_view text, bool lower) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t hash = MixWord(0x6A09E667F3BCC908ull, n);
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word = LoadWord(p, 8);
    hash = MixWord(hash, lower ? LowerWord(word) : word);
  }
  if (n > 0) {
    std::uint64_t word = LoadWord(p, n);
    hash = MixWord(hash, lower ? LowerWord(word) : word);
  }
  return FinishHash(hash);
}

}  // namespace qvtl::ascii
