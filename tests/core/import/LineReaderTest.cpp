// The line rules of the backup file, checked for every placement of the read-buffer boundaries.
#include "core/import/LineReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/SequentialFile.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using Lines = std::vector<std::string>;

// The name becomes part of the test name, so it may hold only letters, digits and underscores.
struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;  // what ReadLine gives until every byte is consumed
  // What a loop that tests for the end before every read gets; the same as `lines` unless given.
  std::optional<Lines> untilEnd = std::nullopt;
};

// Takes a view with an explicit length, so NUL bytes inside the text survive. Building the string
// from a bare literal would stop at the first NUL.
std::string Bytes(std::string_view text) { return std::string(text); }

// 501 bytes with a NUL in the middle, so the line spans several loads of the 128-byte buffer. It
// must stay above the table, which copies it during initialization.
const std::string kLong = std::string(300, 'L') + std::string(1, '\0') + std::string(200, 'M');

// The literals are split after \x1A because a hex escape takes every hex digit that follows, so a
// "b" or "c" written directly behind it would become part of the escape. Only the row with Ctrl-Z
// at the start of a line sets untilEnd: for "x\n\x1Ay\nz" a loop on AtEnd stops after "x", while
// ReadLine called regardless gives "", drops the "y" and goes on to "z".
const LineCase kLineCases[] = {
    {"LineFeedEndsALine", "one\ntwo\n", {"one", "two"}},
    {"CarriageReturnLineFeedEndsALine", "one\r\ntwo\r\n", {"one", "two"}},
    {"LastLineNeedsNoBreak", "one\r\ntwo", {"one", "two"}},
    {"EmptyLinesAreLines", "\n\r\n\nx", {"", "", "", "x"}},
    {"LoneCarriageReturnIsDroppedAndDoesNotEndTheLine", "a\rb\rc\nd", {"abc", "d"}},
    {"CarriageReturnsBeforeTheLineFeedAllVanish", "a\r\r\nb", {"a", "b"}},
    {"CarriageReturnAfterALineFeedStartsNoLine", "a\n\rb\n", {"a", "b"}},
    {"FileOfOneCarriageReturnIsOneEmptyLine", "\r", {""}},
    {"NulIsAnOrdinaryByte",
     Bytes(std::string_view("a\0b\n\0\n", 6)),
     {Bytes(std::string_view("a\0b", 3)), Bytes(std::string_view("\0", 1))}},
    {"LongLinesAreKeptWhole", kLong + "\r\nnext", {kLong, "next"}},
    {"CtrlZEndsTheTextAndTheRestOfItsLineIsDropped",
     "a\x1A"
     "b\r\nc\n",
     {"a", "c"}},
    {"CtrlZInTheDroppedRestIsDroppedToo",
     "a\x1A"
     "b\x1A"
     "c\nd",
     {"a", "d"}},
    {"CarriageReturnBeforeCtrlZVanishes", "a\r\x1A\nb", {"a", "b"}},
    {"CtrlZWithoutALineFeedAfterIt",
     "a\x1A"
     "bc",
     {"a"}},
    {"CtrlZAtTheStartOfALineIsTheEndOfTheFile",
     "x\n\x1A"
     "y\nz",
     {"x", "", "z"},
     Lines{"x"}},
    {"EmptyFileHasNoLines", "", {}},
};

class LineRules : public ::testing::TestWithParam<std::tuple<LineCase, std::size_t>> {};

// Each pass opens the file anew, because a reader uses up the file it is given and the passes must
// all start from the first byte.
TEST_P(LineRules, SameLinesWhereverTheBufferLoadsEnd) {
  const auto& [lineCase, bufferSize] = GetParam();
  testing::TempDir dir;
  testing::WriteFile(dir.File("lines.fbk"), lineCase.bytes);

  {
    platform::SequentialFile file(dir.File("lines.fbk").string());
    LineReader reader(file, bufferSize);
    Lines read;
    // Counts the calls instead of asking AtEnd, which is the only way to get past a Ctrl-Z that
    // opens a line.
    for (std::size_t i = 0; i < lineCase.lines.size(); ++i) read.emplace_back(reader.ReadLine());
    EXPECT_EQ(read, lineCase.lines);
    // Reading at the end yields empty lines, any number of times.
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLine(), "");
    }
  }
  {
    platform::SequentialFile file(dir.File("lines.fbk").string());
    LineReader reader(file, bufferSize);
    Lines read;
    while (!reader.AtEnd()) read.emplace_back(reader.ReadLine());
    EXPECT_EQ(read, lineCase.untilEnd.value_or(lineCase.lines));
  }
  // A look at the opening bytes first gives the file's first bytes and changes no line.
  for (std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{512}}) {
    SCOPED_TRACE(count);
    platform::SequentialFile file(dir.File("lines.fbk").string());
    LineReader reader(file, bufferSize);
    // The look ahead is limited to one buffer load and to the file's size. Asking for 5 bytes of
    // "one\ntwo\n" with a buffer of 3 gives "one".
    EXPECT_EQ(reader.Opening(count),
              lineCase.bytes.substr(0, std::min({count, bufferSize, lineCase.bytes.size()})));
    Lines read;
    while (!reader.AtEnd()) read.emplace_back(reader.ReadLine());
    // The opening bytes must come back as part of the lines, so looking at them may not consume
    // them.
    EXPECT_EQ(read, lineCase.untilEnd.value_or(lineCase.lines));
  }
}

// With a buffer of 1 every byte is a load of its own, so each carriage return is parted from its
// line feed. The other small sizes shift the boundaries across the text, and the default takes the
// ordinary path.
INSTANTIATE_TEST_SUITE_P(AllBufferSizes, LineRules,
                         ::testing::Combine(::testing::ValuesIn(kLineCases),
                                            ::testing::Values(1, 2, 3, 7, 128,
                                                              LineReader::kDefaultBufferSize)),
                         [](const auto& testInfo) {
                           // The size is needed in the name because every case runs once for each
                           // buffer size and test names must be unique, as in
                           // EmptyFileHasNoLines_Buffer7.
                           return std::string(std::get<0>(testInfo.param).name) + "_Buffer" +
                                  std::to_string(std::get<1>(testInfo.param));
                         });

// Lines around the first boundary of a 128-byte buffer (the classic text-file buffer), each read
// the way the import reads.
struct BoundaryCase {
  const char* name;
  std::string bytes;
  Lines untilEnd;
};

// 127 bytes leave room for one more in the first load, so the character after them is the last of
// that buffer. After 128 bytes the next character is the first of the second load.
const std::string kFill127(127, 'x');
const std::string kFill128(128, 'y');

// In both Ctrl-Z rows it is the first byte of the second load. After 128 bytes of text it is
// inside a line, so only the rest of that line is lost and "next" follows. After 127 bytes and a
// line feed it starts a line, so reading ends there. The reader must remember across the load
// which of the two holds.
const BoundaryCase kBoundaryCases[] = {
    {"CarriageReturnLastInTheBufferLineFeedFirstInTheNext", kFill127 + "\r\nnext\r\n", {kFill127, "next"}},
    {"LoneCarriageReturnLastInTheBuffer", kFill127 + "\rjoined\n", {kFill127 + "joined"}},
    {"CtrlZFirstInAFreshBufferInsideALine",
     kFill128 + "\x1A"
                "rest\nnext\n",
     {kFill128, "next"}},
    {"CtrlZFirstInAFreshBufferAtTheStartOfALine",
     kFill127 + "\n\x1A"
                "after\n",
     {kFill127}},
    {"LineFeedFirstInAFreshBuffer", kFill128 + "\nnext", {kFill128, "next"}},
};

class BufferBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(BufferBoundary, Buffer128) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("lines.fbk"), GetParam().bytes);
  platform::SequentialFile file(dir.File("lines.fbk").string());
  LineReader reader(file, 128);
  Lines read;
  while (!reader.AtEnd()) read.emplace_back(reader.ReadLine());
  EXPECT_EQ(read, GetParam().untilEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferBoundary, ::testing::ValuesIn(kBoundaryCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LineReader, LineLongerThanTheDefaultBuffer) {
  // More than two full buffers, so the line has to be put together from at least three loads, and
  // the odd 17 keeps its end off a buffer boundary.
  const std::string longLine(LineReader::kDefaultBufferSize * 2 + 17, 'w');
  testing::TempDir dir;
  testing::WriteFile(dir.File("lines.fbk"), "a\r\n" + longLine + "\r\nz");
  platform::SequentialFile file(dir.File("lines.fbk").string());
  LineReader reader(file);
  EXPECT_EQ(reader.ReadLine(), "a");
  EXPECT_EQ(reader.ReadLine(), longLine);
  EXPECT_EQ(reader.ReadLine(), "z");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReader, LineLongerThanTheLongestKeptFailsAsMemoryRunningOut) {
  testing::TempDir dir;
  // The first line has exactly 10 bytes and the second 11, one on each side of the limit given to
  // the reader below.
  testing::WriteFile(dir.File("lines.fbk"), "0123456789\n" + std::string(11, 'x') + "\nz\n");
  for (std::size_t bufferSize : {std::size_t{3}, LineReader::kDefaultBufferSize}) {
    SCOPED_TRACE(bufferSize);
    platform::SequentialFile file(dir.File("lines.fbk").string());
    // The third argument is the longest line kept, and it is inclusive: 10 bytes still pass. With
    // the buffer of 3 the line is gathered from several loads, so the limit has to hold for the
    // whole line and not for one piece.
    LineReader reader(file, bufferSize, 10);
    EXPECT_EQ(reader.ReadLine(), "0123456789");
    // A line over the limit raises an error and is not returned cut short.
    EXPECT_THROW_MSG(reader.ReadLine(), Error, "Insufficient memory for this operation.");
  }
}

}  // namespace
}  // namespace qvtl
