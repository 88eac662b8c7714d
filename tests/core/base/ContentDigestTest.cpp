#include "core/base/ContentDigest.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>

namespace qvtl {
namespace {

// The digest of `bytes` given to a digester in pieces of random sizes below `pieceLimit`.
template <typename Digester = ContentDigester>
std::uint64_t DigestInPieces(std::string_view bytes, std::mt19937& random, std::size_t pieceLimit,
                             Digester digester = {}) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(random() % pieceLimit, bytes.size() - at);
    digester.Add(bytes.substr(at, piece));
    at += piece;
  }
  return digester.Finish();
}

// The digest of bytes given in pieces of random sizes is the digest of the bytes in one piece.
TEST(ContentDigest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::mt19937 random(20);
  for (int round = 0; round < 500; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    EXPECT_EQ(DigestInPieces(bytes, random, 20), ContentDigest(bytes))
        << bytes.size() << " bytes, round " << round;
  }
}

// Bytes of a few blocks: digested on several threads, or in pieces of random sizes across the
// blocks' ends, they give the same digest; a change in the last block is told.
TEST(ContentDigest, BlocksOnSeveralThreadsGiveTheDigestOfPieces) {
  std::mt19937 random(23);
  constexpr std::size_t kBlock = ContentDigester::kBlockBytes;
  for (const std::size_t size : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + kBlock / 2 + 3, 3 * kBlock}) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::uint64_t whole = ContentDigest(bytes, 4);
    EXPECT_EQ(DigestInPieces(bytes, random, 300000), whole) << size;
    EXPECT_EQ(ContentDigest(bytes, 1), whole) << size;
    // Gathered into batches of one or two blocks and digested on threads, or streamed on one.
    for (const auto& [threads, batchBlocks] : {std::pair{3u, 1u}, std::pair{3u, 2u}, std::pair{1u, 2u}}) {
      EXPECT_EQ(DigestInPieces(bytes, random, 300000, BatchDigester(threads, batchBlocks)), whole)
          << size << " bytes, " << threads << " threads, batches of " << batchBlocks;
    }
    bytes.back() ^= 1;
    EXPECT_NE(ContentDigest(bytes, 4), whole) << size;
  }
}

// One changed byte, one byte more or less, trailing NUL bytes: each gives another digest.
TEST(ContentDigest, EditsOfOneByteAndTheLengthAreTold) {
  const std::string text = "<ROW Email=\"a@b.example\"/>";
  std::set<std::uint64_t> digests{ContentDigest(""), ContentDigest(std::string(1, '\0')),
                                  ContentDigest(std::string(8, '\0')), ContentDigest(std::string(9, '\0'))};
  EXPECT_EQ(digests.size(), 4u);
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string edited = text;
    edited[at] ^= 0x20;
    EXPECT_NE(ContentDigest(edited), ContentDigest(text)) << at;
  }
  EXPECT_NE(ContentDigest(text + '\0'), ContentDigest(text));
  EXPECT_NE(ContentDigest(text.substr(1)), ContentDigest(text));
}

}  // namespace
}  // namespace qvtl
