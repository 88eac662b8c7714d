#include "cli/LineSpool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvtl::cli {
namespace {

std::vector<std::string> LinesOf(const LineSpool& spool) {
  std::vector<std::string> lines;
  spool.ForEach([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Lines of every kind a backup file has, many times over a limit of a few lines, so that they
// cross from memory to the file and back again in the middle of lines and of read chunks.
TEST(LineSpool, GivesBackEveryLineInOrderAcrossTheLimit) {
  const std::vector<std::string> kinds = {
      "DATA_FRIENDS=bob smith@example.com,1",
      "",
      std::string("nul\0inside", 10),
      "carriage\rreturn",
      std::string(70000, 'x'),  // longer than the limit and than a read chunk
      "\xE9t\xE9",
  };
  for (std::size_t limit :
       {std::size_t{1}, std::size_t{40}, std::size_t{100000}, LineSpool::kDefaultMemoryLimit}) {
    SCOPED_TRACE(limit);
    LineSpool spool(limit);
    std::vector<std::string> added;
    for (int i = 0; i < 300; ++i) {
      added.push_back(kinds[i % kinds.size()] + std::to_string(i));
      spool.Add(added.back());
    }
    EXPECT_EQ(spool.Count(), added.size());
    EXPECT_EQ(LinesOf(spool), added);
    // Read twice, and added to after a read: nothing lost or repeated.
    spool.Add("after the first read");
    added.push_back("after the first read");
    EXPECT_EQ(LinesOf(spool), added);
  }
}

TEST(LineSpool, EmptyGivesNothing) { EXPECT_TRUE(LinesOf(LineSpool(1)).empty()); }

}  // namespace
}  // namespace qvtl::cli
