// Helpers shared by the core tests: exact-message checks and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// Checks that `statement` throws `exception_type` whose what() is exactly `message`.
#define EXPECT_THROW_MSG(statement, exception_type, message)           \
  do {                                                                 \
    try {                                                              \
      statement;                                                       \
      ADD_FAILURE() << "no exception thrown, expected: " << (message); \
    } catch (const exception_type& thrown) {                           \
      EXPECT_EQ(std::string(thrown.what()), std::string(message));     \
    }                                                                  \
  } while (false)

// Opens the code page `name` into `page`, or skips the test where the system has no page of that
// name (Wine has no GB18030).
#define ASSIGN_CODE_PAGE_OR_SKIP(page, name)                                \
  do {                                                                      \
    try {                                                                   \
      page = ::qvtl::CodePage::Open(name);                                  \
    } catch (const ::qvtl::Error&) {                                        \
      GTEST_SKIP() << "this system has no code page " << std::string(name); \
    }                                                                       \
  } while (false)

namespace qvtl::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder as a list folder text: the path followed by the system's separator.
  std::string Folder() const {
    return path_.string() + static_cast<char>(std::filesystem::path::preferred_separator);
  }
  std::filesystem::path File(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The system's descriptions, as the messages quote them, of a file that does not exist and of a
// folder opened or replaced as a file.
std::string MissingFileText();
std::string FolderAsFileText();

std::string ReadFile(const std::filesystem::path& path);
// The names in a folder, without its subfolders' contents.
std::set<std::string> FolderEntries(const std::filesystem::path& folder);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// The fixture file tests/data/<name>.
std::filesystem::path DataFile(std::string_view name);

// Gives up root for the unprivileged user nobody, so that permissions hold as they do for a user;
// meant for a child process. Empty when done or not root, else why it could not be done. POSIX only.
#ifndef _WIN32
std::string DropRootRights();
#endif

}  // namespace qvtl::testing
