// The test helpers' own promise: a temporary folder's clean-up changes nothing outside it, even
// through a link that a test left in it.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvtl::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, CleanUpNeverFollowsALinkInIt) {
  TempDir outside;
  const fs::path file = outside.File("file");
  WriteFile(file, "x");
  fs::permissions(file, fs::perms::owner_read);
  const fs::path folder = outside.File("folder");
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  {
    TempDir inside;
    fs::create_symlink(file, inside.File("to-file"));
    fs::create_directory_symlink(folder, inside.File("to-folder"));
  }
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ReadFile(file), "x");
}

}  // namespace
}  // namespace qvtl::testing
