// The keyed hash of the key index. Its keys come from files that anybody can write: with a
// random key of each hash's own, nobody can choose texts that share slots, and probe lengths
// stay those of random keys.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qvtl {

// SipHash-1-3 (one round per word, three to finish) of a text's bytes taken as little-endian
// words, lower-cased first when asked (printable ASCII texts only then).
class KeyedHash {
 public:
  // Draws the key from the system's random source.
  KeyedHash();

  std::uint64_t operator()(std::string_view text, bool lower) const;

 private:
  std::array<std::uint64_t, 4> v_{};
};

}  // namespace qvtl
