// A fast digest of a file's bytes, to tell whether a file still holds what was read from it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/ParallelParts.h"

namespace qvtl {

// 64 bits over every byte and the length, eight bytes a step; the bytes may come in pieces of any
// size, with the same result as in one. Not a defence against someone who chooses bytes to
// collide: it tells an edit from no edit, as a size and a time cannot. The bytes are digested in
// blocks of kBlockBytes, each on its own, and the digests of the blocks in order: so the blocks
// of a whole buffer can be digested on several threads (ContentDigest) with the same result.
class ContentDigester {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  void Add(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = std::min(bytes.size(), kBlockBytes - inBlock_);
      block_.Add(bytes.substr(0, taken));
      inBlock_ += taken;
      length_ += taken;
      bytes.remove_prefix(taken);
      if (inBlock_ == kBlockBytes) {
        AddBlockDigest(block_.Finish(), 0);
        block_ = Chain();
        inBlock_ = 0;
      }
    }
  }

  std::uint64_t Finish() const {
    Chain blocks = blocks_;
    if (inBlock_ > 0) blocks.Mix(block_.Finish());
    blocks.Mix(length_ * kMultiplier);
    return blocks.Digest() ^ (blocks.Digest() >> 32);
  }

  // The digest of one block of kBlockBytes bytes, or of the last block, which may be shorter.
  static std::uint64_t BlockDigest(std::string_view block) {
    Chain chain;
    chain.Add(block);
    return chain.Finish();
  }
  // Adds a block that BlockDigest digested, of `size` bytes; only at a block's start.
  void AddBlockDigest(std::uint64_t digest, std::size_t size) {
    blocks_.Mix(digest);
    length_ += size;
  }

 private:
  static constexpr std::size_t kWord = 8;
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

  // Words mixed one after the other, with the bytes of a last word that is not whole.
  class Chain {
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
      Chain last = *this;
      std::array<char, kWord> tail{};
      std::memcpy(tail.data(), pending_.data(), pendingSize_);
      last.Mix(WordAt(tail.data()) ^ 0xFF);
      last.Mix(length_ * kMultiplier);
      return last.digest_;
    }
    void Mix(std::uint64_t word) {
      digest_ = (digest_ ^ word) * kMultiplier;
      digest_ ^= digest_ >> 29;
    }
    std::uint64_t Digest() const { return digest_; }

   private:
    static std::uint64_t WordAt(const char* bytes) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes, kWord);
      return word;
    }

    std::uint64_t digest_ = 0xCBF29CE484222325ull;
    std::uint64_t length_ = 0;
    std::array<char, kWord> pending_{};
    std::size_t pendingSize_ = 0;
  };

  Chain blocks_;
  Chain block_;
  std::size_t inBlock_ = 0;
  std::uint64_t length_ = 0;
};

// The digest of a whole buffer, its blocks digested on up to `threads` threads.
inline std::uint64_t ContentDigest(std::string_view bytes, unsigned threads = 1) {
  constexpr std::size_t kBlock = ContentDigester::kBlockBytes;
  const std::size_t blocks = (bytes.size() + kBlock - 1) / kBlock;
  std::vector<std::uint64_t> digests(blocks);
  ParallelParts::Run(blocks, threads, [&](std::size_t block) {
    digests[block] = ContentDigester::BlockDigest(bytes.substr(block * kBlock, kBlock));
  });
  ContentDigester digester;
  for (std::size_t block = 0; block < blocks; ++block)
    digester.AddBlockDigest(digests[block], std::min(kBlock, bytes.size() - block * kBlock));
  return digester.Finish();
}

}  // namespace qvtl
