// Addresses crafted against the unkeyed hash that the key index once had: all of them share
// the low 32 bits of that hash, which were both the slot's tag and its place in the table, so
// under it every one of them landed in one probe chain and each add walked the whole chain.
// Shared by the key index's test and the benchmark of random against colliding keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/AsciiText.h"

namespace qvtl::testing {

namespace unkeyed {

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 32);
}

// Mix's last step undoes itself: the high half is kept, and the low half gets it once more.
inline std::uint64_t UnshiftHigh(std::uint64_t hash) { return hash ^ (hash >> 32); }

inline std::uint64_t Inverse(std::uint64_t odd) {
  std::uint64_t inverse = odd;  // right in the lowest 3 bits; each step doubles the right bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// The old final mix run backwards: each xor with a shift of 33 undoes itself.
inline std::uint64_t Unfinish(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= Inverse(0xC4CEB9FE1A85EC53ull);
  hash ^= hash >> 33;
  hash *= Inverse(0xFF51AFD7ED558CCDull);
  return hash ^ (hash >> 33);
}

// Whether all eight bytes are printable ASCII without capitals, so that lower-casing keeps them.
inline bool IsLowerPrintable(std::uint64_t word) {
  return ascii::IsPrintableWord(word) && ascii::LowerWord(word) == word;
}

}  // namespace unkeyed

// `count` distinct 16-byte texts of lower-case printable ASCII (an 8-byte stem "k" plus seven
// digits, then 8 bytes solved for) whose old hash has the same low 32 bits.
inline std::vector<std::string> CollidingKeys(std::size_t count) {
  constexpr std::uint32_t kTag = 0x5EED1234;
  constexpr std::uint64_t kLength = 16;
  std::vector<std::string> keys;
  keys.reserve(count);
  const std::uint64_t multiplierInverse = unkeyed::Inverse(0x9E3779B97F4A7C15ull);
  for (std::size_t i = 0; keys.size() < count; ++i) {
    std::string stem = std::to_string(10000000 + i);
    stem[0] = 'k';
    std::uint64_t stemWord;
    std::memcpy(&stemWord, stem.data(), 8);
    const std::uint64_t before = unkeyed::Mix(unkeyed::Mix(0x6A09E667F3BCC908ull, kLength), stemWord);
    // Any high half of the final hash will do; one in about 36,000 gives a printable last word.
    for (std::uint64_t high = 0; high < (std::uint64_t{1} << 24); ++high) {
      const std::uint64_t mixed = unkeyed::UnshiftHigh(unkeyed::Unfinish((high << 32) | kTag));
      const std::uint64_t last = (mixed * multiplierInverse) ^ before;
      if (!unkeyed::IsLowerPrintable(last)) continue;
      std::string key = stem;
      key.resize(kLength);
      std::memcpy(key.data() + 8, &last, 8);
      keys.push_back(std::move(key));
      break;
    }
  }
  return keys;
}

// The old hash of a text of lower-case printable ASCII, to check what CollidingKeys made.
inline std::uint64_t UnkeyedHash(const std::string& text) {
  std::uint64_t hash = unkeyed::Mix(0x6A09E667F3BCC908ull, text.size());
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    hash = unkeyed::Mix(hash, word);
  }
  if (i < text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, text.size() - i);
    hash = unkeyed::Mix(hash, word);
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

}  // namespace qvtl::testing
