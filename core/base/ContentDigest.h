// A fast digest of a file's bytes, to tell whether a file still holds what was read from it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvtl {

// 64 bits over every byte and the length, eight bytes a step; the bytes may come in pieces of any
// size, with the same result as in one. Not a defence against someone who chooses bytes to
// collide: it tells an edit from no edit, as a size and a time cannot.
class ContentDigester {
 public:
  void Add(std::string_view bytes) {
    length_ += bytes.size();
    if (pendingSize_ > 0) {
      const std::size_t taken = std::min(kWord - pendingSize_, bytes.size());
      std::memcpy(pending_.data() + pendingSize_, bytes.data(), taken);
      pendingSize_ += taken;
      bytes.remove_prefix(taken);
      if (pendingSize_ < kWord) return;
      Mix(WordAt(pending_.data()));
      pendingSize_ = 0;
    }
    for (; bytes.size() >= kWord; bytes.remove_prefix(kWord)) Mix(WordAt(bytes.data()));
    std::memcpy(pending_.data(), bytes.data(), bytes.size());
    pendingSize_ = bytes.size();
  }

  std::uint64_t Finish() const {
    ContentDigester last = *this;
    std::array<char, kWord> tail{};
    std::memcpy(tail.data(), pending_.data(), pendingSize_);
    last.Mix(WordAt(tail.data()) ^ 0xFF);
    last.Mix(length_ * kMultiplier);
    return last.digest_ ^ (last.digest_ >> 32);
  }

 private:
  static constexpr std::size_t kWord = 8;
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

  static std::uint64_t WordAt(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, kWord);
    return word;
  }
  void Mix(std::uint64_t word) {
    digest_ = (digest_ ^ word) * kMultiplier;
    digest_ ^= digest_ >> 29;
  }

  std::uint64_t digest_ = 0xCBF29CE484222325ull;
  std::uint64_t length_ = 0;
  std::array<char, kWord> pending_{};
  std::size_t pendingSize_ = 0;
};

inline std::uint64_t ContentDigest(std::string_view bytes) {
  ContentDigester digester;
  digester.Add(bytes);
  return digester.Finish();
}

}  // namespace qvtl
