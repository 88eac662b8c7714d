// Opening the backup file: the messages of each failure, and the check for another writer.
#include "core/platform/SequentialFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/base/QvError.h"
#include "tests/support/TestSupport.h"

namespace qvtl::platform {
namespace {

using qvtl::testing::TempDir;
using qvtl::testing::WriteFile;

bool RunningAsRoot() { return ::geteuid() == 0; }

struct OpenFailure {
  const char* name;
  std::function<std::string(const TempDir&)> makePath;
  const char* message;
  bool rootIsExempt = false;
};

const OpenFailure kOpenFailures[] = {
    {"MissingFile", [](const TempDir& dir) { return dir.File("missing.fbk").string(); }, "File not found"},
    {"Folder", [](const TempDir& dir) { return dir.Path().string(); }, "File access denied"},
    {"NameTooLong", [](const TempDir& dir) { return dir.File(std::string(300, 'n') + ".fbk").string(); },
     "Invalid filename"},
    {"FileUsedAsFolder",
     [](const TempDir& dir) {
       WriteFile(dir.File("plain.fbk"), "x");
       return dir.File("plain.fbk").string() + "/inner.fbk";
     },
     "Invalid filename"},
    {"NoPermission",
     [](const TempDir& dir) {
       WriteFile(dir.File("locked.fbk"), "x");
       std::filesystem::permissions(dir.File("locked.fbk"), std::filesystem::perms::none);
       return dir.File("locked.fbk").string();
     },
     "File access denied", true},
};

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, ThrowTheMessageOfTheirCode) {
  if (GetParam().rootIsExempt && RunningAsRoot()) GTEST_SKIP() << "root may open any file";
  TempDir dir;
  std::string path = GetParam().makePath(dir);
  EXPECT_THROW_MSG(SequentialFile file(path), InOutError, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFailures, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Runs in a child process: opens `path` with no descriptors left and exits 0 on the right message.
[[noreturn]] void OpenWithNoDescriptorsLeft(const std::string& path) {
  rlimit none{};
  ::setrlimit(RLIMIT_NOFILE, &none);
  try {
    SequentialFile file(path);
  } catch (const InOutError& error) {
    std::_Exit(std::string(error.what()) == "Too many open files" ? 0 : 1);
  }
  std::_Exit(2);
}

TEST(SequentialFile, TooManyOpenFiles) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
  TempDir dir;
  WriteFile(dir.File("backup.fbk"), "x");
  EXPECT_EXIT(OpenWithNoDescriptorsLeft(dir.File("backup.fbk").string()), ::testing::ExitedWithCode(0), "");
}

TEST(SequentialFile, ReadsTheBytesAndClosesOnce) {
  TempDir dir;
  WriteFile(dir.File("backup.fbk"), "abcdef");
  SequentialFile file(dir.File("backup.fbk").string());
  char buffer[4];
  ASSERT_EQ(file.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  ASSERT_EQ(file.Read(buffer, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  file.Close();
  file.Close();
}

TEST(SequentialFile, AFailedReadThrowsAnInOutError) {
  // The first page of the address space is never mapped, so reading this file there fails.
  SequentialFile file("/proc/self/mem");
  char buffer[16];
  EXPECT_THROW_MSG(file.Read(buffer, sizeof buffer), InOutError, "I/O error 1117");
}

// Another process that holds a file open for writing until the object is destroyed.
class WriterProcess {
 public:
  explicit WriterProcess(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_WRONLY);
      char signal = fd >= 0 ? '1' : '0';
      (void)!::write(ready[1], &signal, 1);
      (void)!::read(release[0], &signal, 1);  // returns when the parent closes its end
      std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char signal = '0';
    opened_ = ::read(ready[0], &signal, 1) == 1 && signal == '1';
    ::close(ready[0]);
  }
  ~WriterProcess() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;
  bool Opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

// Whether this process may take a read lease on files in `dir`, on which the writer check rests.
bool LeasesWorkIn(const TempDir& dir) {
  WriteFile(dir.File("lease-probe"), "x");
  int fd = ::open(dir.File("lease-probe").c_str(), O_RDONLY);
  bool works = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) ::close(fd);
  return works;
}

TEST(SequentialFile, AFileHeldOpenForWritingByAnotherProcessIsASharingViolation) {
  TempDir dir;
  if (!LeasesWorkIn(dir)) GTEST_SKIP() << "no read leases here: a writer cannot be detected";
  WriteFile(dir.File("backup.fbk"), "x");
  std::string path = dir.File("backup.fbk").string();
  {
    WriterProcess writer(path);
    ASSERT_TRUE(writer.Opened());
    EXPECT_THROW_MSG(SequentialFile file(path), InOutError, "I/O error 32");
  }
  EXPECT_NO_THROW(SequentialFile file(path));  // the writer has gone
}

TEST(SequentialFile, ReadingDoesNotKeepWritersOut) {
  // Unlike the Windows share rule: the check leaves no lease behind that would hold a writer up.
  TempDir dir;
  WriteFile(dir.File("backup.fbk"), "x");
  SequentialFile file(dir.File("backup.fbk").string());
  int writer = ::open(dir.File("backup.fbk").c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_GE(writer, 0) << "errno " << errno;
  if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace qvtl::platform
