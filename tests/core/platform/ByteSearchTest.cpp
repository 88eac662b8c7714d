#include "core/platform/ByteSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace qvtl {
namespace {

// The wanted byte at every place of texts around the sixteen-byte steps, once and twice, and
// missing; bytes with the high bit set too. The first one is found, never one past the end.
TEST(ByteSearch, FindsTheFirstWantedByteWithinTheRangeOnly) {
  for (char wanted : {'\n', '\x1A', '\xE9'}) {
    for (std::size_t size = 0; size <= 40; ++size) {
      std::string text(size, 'x');
      text.push_back(wanted);  // just past the range: must not be found
      const char* begin = text.data();
      const char* end = begin + size;
      EXPECT_EQ(platform::FindByte(begin, end, wanted), nullptr) << size;
      for (std::size_t at = 0; at < size; ++at) {
        text[at] = wanted;
        if (at + 5 < size) text[at + 5] = wanted;
        EXPECT_EQ(platform::FindByte(begin, end, wanted), begin + at) << size << " " << at;
        text.replace(0, size, size, 'x');
      }
    }
  }
}

TEST(ByteSearch, FindEitherFindsTheFirstOfTwoBytesOrTheEnd) {
  std::string text(40, '.');
  const char* begin = text.data();
  const char* end = begin + text.size();
  EXPECT_EQ(platform::FindEither(begin, end, '>', '\0'), end);
  text[33] = '\0';
  text[35] = '>';
  EXPECT_EQ(platform::FindEither(begin, end, '>', '\0'), begin + 33);
  EXPECT_EQ(platform::FindEither(begin, end, '>', '>'), begin + 35);
  EXPECT_EQ(platform::FindEither(begin + 36, end, '>', '\0'), end);
}

}  // namespace
}  // namespace qvtl
