/*
 * Mixes a text eight bytes at a time into a copy of a state seeded once per object, so hashes are
 * comparable only within one object or its copies and mean nothing once stored elsewhere.
 */
#include "core/table/KeyedHash.h"

#include <bit>
#include <random>

#include "core/base/AsciiText.h"

namespace qvtl {
namespace {

std::array<std::uint64_t, 2> RandomKey() {
  std::random_device device;
  std::array<std::uint64_t, 2> key{};
  // Each draw supplies 32 bits, so two fill one half.
  for (std::uint64_t& half : key) half = (std::uint64_t{device()} << 32) ^ device();
  return key;
}

void Round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13) ^ v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16) ^ v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21) ^ v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17) ^ v[2];
  v[2] = std::rotl(v[2], 32);
}

void Compress(std::array<std::uint64_t, 4>& v, std::uint64_t word) {
  v[3] ^= word;
  Round(v);
  v[0] ^= word;
}

}  // namespace

KeyedHash::KeyedHash() {
  const std::array<std::uint64_t, 2> key = RandomKey();
  v_[0] = key[0] ^ 0x736f6d6570736575ull;
  v_[1] = key[1] ^ 0x646f72616e646f6dull;
  v_[2] = key[0] ^ 0x6c7967656e657261ull;
  v_[3] = key[1] ^ 0x7465646279746573ull;
}

std::uint64_t KeyedHash::operator()(std::string_view text, bool lower) const {
  // Working on a copy leaves the seeded state untouched for the next call.
  std::array<std::uint64_t, 4> v = v_;
  const char* p = text.data();
  const std::size_t words = text.size() / 8;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint64_t word = ascii::LoadWord(p + 8 * i, 8);
    Compress(v, lower ? ascii::LowerWord(word) : word);
  }
  const std::uint64_t tail = ascii::TailWord(p, text.size());
  // The length goes in after lower-casing: a length of 65 in the top byte would otherwise be
  // folded like the letter A, to 97. An 11-byte text mixes one full word, then its last 3 bytes
  // with 11 on top.
  Compress(v, (std::uint64_t{text.size()} << 56) | (lower ? ascii::LowerWord(tail) : tail));
  v[2] ^= 0xFF;
  Round(v);
  Round(v);
  Round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace qvtl
