// A fast digest of a file's bytes, to tell whether a file still holds what was read from it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvtl {

// 64 bits over every byte and the length, eight bytes a step. Not a defence against someone who
// chooses bytes to collide: it tells an edit from no edit, as a size and a time cannot.
inline std::uint64_t ContentDigest(std::string_view bytes) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t digest = 0xCBF29CE484222325ull ^ (bytes.size() * kMultiplier);
  auto mix = [&](std::uint64_t word) {
    digest = (digest ^ word) * kMultiplier;
    digest ^= digest >> 29;
  };
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    mix(word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
  mix(tail ^ 0xFF);
  return digest ^ (digest >> 32);
}

}  // namespace qvtl
