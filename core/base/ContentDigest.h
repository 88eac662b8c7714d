// A fast digest of a file's bytes, to tell whether a file still holds what was read from it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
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

// A ContentDigester for bytes that come in pieces, which gathers them into batches of whole
// blocks and digests each batch's blocks on up to `threads` threads: the digest of a file read
// in pieces, at the speed of several cores, for the memory of one batch.
class BatchDigester {
 public:
  // Without a second thread, or without the memory for a batch, the bytes are streamed on this
  // thread as a ContentDigester takes them: a digest that is asked for late in a write must not
  // fail for want of memory.
  BatchDigester(unsigned threads, std::size_t batchBlocks) : threads_(threads) {
    if (threads < 2) return;
    try {
      batch_.resize(batchBlocks * ContentDigester::kBlockBytes);
      digests_.resize(batchBlocks);
    } catch (const std::bad_alloc&) {
      batch_ = {};
    }
  }

  void Add(std::string_view bytes) {
    if (batch_.empty()) return digester_.Add(bytes);
    while (!bytes.empty()) {
      const std::size_t taken = std::min(bytes.size(), batch_.size() - filled_);
      std::memcpy(batch_.data() + filled_, bytes.data(), taken);
      filled_ += taken;
      bytes.remove_prefix(taken);
      if (filled_ == batch_.size()) DigestBatch();
    }
  }

  std::uint64_t Finish() {
    DigestBatch();
    return digester_.Finish();
  }

 private:
  void DigestBatch() {
    constexpr std::size_t kBlock = ContentDigester::kBlockBytes;
    const std::string_view bytes(batch_.data(), filled_);
    const std::size_t blocks = (bytes.size() + kBlock - 1) / kBlock;
    auto digestBlock = [&](std::size_t block) {
      digests_[block] = ContentDigester::BlockDigest(bytes.substr(block * kBlock, kBlock));
    };
    try {
      ParallelParts::Run(blocks, threads_, digestBlock);
    } catch (const std::bad_alloc&) {
      for (std::size_t block = 0; block < blocks; ++block) digestBlock(block);
    }
    for (std::size_t block = 0; block < blocks; ++block)
      digester_.AddBlockDigest(digests_[block], std::min(kBlock, bytes.size() - block * kBlock));
    filled_ = 0;
  }

  unsigned threads_;
  std::vector<char> batch_;
  std::size_t filled_ = 0;
  std::vector<std::uint64_t> digests_;
  ContentDigester digester_;
};

}  // namespace qvtl
