/*
 * Exercises the POSIX platform layer against the real file system: finding the user's data folder,
 * reading a file whole, replacing one in a single step and holding a folder against a second
 * holder. Tests that touch files work in a TempDir of their own and compare exact bytes,
 * permissions or error texts. Where a case needs fewer rights or a process that dies suddenly, the
 * test forks. The child reports back through its exit status or a pipe, since a failure recorded
 * inside the child would not reach the parent's test results.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/base/QvError.h"
#include "core/platform/FileReplace.h"
#include "core/platform/Files.h"
#include "core/platform/FolderHold.h"
#include "tests/support/TestSupport.h"

namespace qvtl::platform {
namespace {

using qvtl::testing::ReadFile;
using qvtl::testing::TempDir;
using qvtl::testing::WriteFile;
namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a string before anything is set, because the pointer from
    // getenv may no longer be valid after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again rather than set to an empty string, as the
    // two are different states to a reader of the environment.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// One environment and the folder expected from it. For both variables nullopt means unset, while
// an empty string means set but empty.
struct AppDataCase {
  const char* name;
  std::optional<std::string> dataHome;
  std::optional<std::string> home;
  std::string folder;
};

class UserAppData : public ::testing::TestWithParam<AppDataCase> {};

TEST_P(UserAppData, FollowsTheXdgRule) {
  const AppDataCase& c = GetParam();
  ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
  ScopedEnv home("HOME", c.home);
  EXPECT_EQ(UserAppDataFolder(), c.folder);
}

// The absolute data home wins and loses its trailing separators: "/data/me//" gives "/data/me". A
// relative or empty one falls back to the home folder, where "/home/me/" gives
// "/home/me/.local/share" with no doubled separator. A home that is unset or relative gives an
// empty result. The case names become part of the test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserAppData,
    ::testing::Values(AppDataCase{"DataHomeWhenAbsolute", "/data/me", "/home/me", "/data/me"},
                      AppDataCase{"DataHomeWithoutTrailingSeparator", "/data/me//", "/home/me", "/data/me"},
                      AppDataCase{"RelativeDataHomeIsIgnored", "data", "/home/me", "/home/me/.local/share"},
                      AppDataCase{"EmptyDataHomeIsIgnored", "", "/home/me/", "/home/me/.local/share"},
                      AppDataCase{"HomeWhenNoDataHome", std::nullopt, "/home/me", "/home/me/.local/share"},
                      AppDataCase{"NeitherGivesEmpty", std::nullopt, std::nullopt, ""},
                      AppDataCase{"RelativeHomeGivesEmpty", std::nullopt, "me", ""}),
    [](const ::testing::TestParamInfo<AppDataCase>& param) { return std::string(param.param.name); });

TEST(Files, ErrorDescriptionIsTheSystemText) {
  EXPECT_EQ(ErrorDescription(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrorDescription(EACCES), "Permission denied");
  EXPECT_EQ(PathSeparator(), '/');
}

TEST(Files, ExistenceOfFilesAndFolders) {
  TempDir dir;
  WriteFile(dir.File("list.xml"), "x");
  EXPECT_TRUE(IsExistingFile(dir.File("list.xml").string()));
  EXPECT_TRUE(PathExists(dir.File("list.xml").string()));
  // A folder exists as a path but does not count as an existing file.
  EXPECT_FALSE(IsExistingFile(dir.Path().string()));
  EXPECT_TRUE(PathExists(dir.Path().string()));
  EXPECT_FALSE(IsExistingFile(dir.File("missing").string()));
  EXPECT_FALSE(PathExists(dir.File("missing").string()));
}

// The message of the Error that `action` throws, or a note that it threw none.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  // Matches none of the expected messages, so a comparison with one fails when the action
  // unexpectedly succeeds.
  return "(no error)";
}

// Runs `check` with the rights of an unprivileged user: in a child process when the tests run as
// root, whom no permission stops. True when the check held.
bool AsUnprivilegedUser(const fs::path& folder, const std::function<bool()>& check) {
  // Without root rights the check runs directly in the test process, with no fork.
  if (::geteuid() != 0) return check();
  fs::permissions(folder, fs::perms::all);  // let the user into the temporary folder
  pid_t child = ::fork();
  if (child == 0) {
    // The status 3 sets a failed drop of rights apart from a failed check, though both make the
    // result false. Leaving by _exit skips the destructors and exit handlers in the child, so the
    // child's copy of the caller's TempDir cannot clean up a folder the parent still uses.
    if (!testing::DropRootRights().empty()) ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status, so it counts as a failed check.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempDir dir;
  std::string bytes(300000, '\0');
  // The pattern repeats after 251 bytes, which is no divisor of a power-of-two block size, so a
  // block that was dropped, repeated or swapped would show. For example, byte 9 is 279 % 251 = 28.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  WriteFile(dir.File("big.xml"), bytes);
  WriteFile(dir.File("empty.xml"), "");
  EXPECT_EQ(ReadWholeFile(dir.File("big.xml").string()).View(), bytes);
  EXPECT_EQ(ReadWholeFile(dir.File("empty.xml").string()).size, 0u);
}

TEST(ReadWholeFile, FailuresNameTheFileAndTheCause) {
  TempDir dir;
  std::string missing = dir.File("EmailList.xml").string();
  EXPECT_THROW_MSG(ReadWholeFile(missing), Error,
                   "Cannot open file \"" + missing + "\". No such file or directory");
  std::string folder = dir.Path().string();
  EXPECT_THROW_MSG(ReadWholeFile(folder), Error, "Cannot open file \"" + folder + "\". Is a directory");
  std::string inMissingFolder = dir.File("gone/EmailList.xml").string();
  EXPECT_THROW_MSG(ReadWholeFile(inMissingFolder), Error,
                   "Cannot open file \"" + inMissingFolder + "\". No such file or directory");
  std::string locked = dir.File("locked.xml").string();
  WriteFile(locked, "x");
  // With no permission bits at all even the owner is refused, so the check also works when the
  // tests run as an ordinary user.
  fs::permissions(locked, fs::perms::none);
  EXPECT_TRUE(AsUnprivilegedUser(dir.Path(), [&] {
    return MessageOf([&] { ReadWholeFile(locked); }) ==
           "Cannot open file \"" + locked + "\". Permission denied";
  }));
}

TEST(ReadWholeFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string pipe = dir.File("EmailList.xml").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Without a writer, a blocking open of the pipe would never return.
  EXPECT_THROW_MSG(ReadWholeFile(pipe), Error, "Cannot open file \"" + pipe + "\". Not a regular file");
  // Reading this device never reaches an end, so the refusal has to come before any attempt to
  // read it whole.
  EXPECT_THROW_MSG(ReadWholeFile("/dev/zero"), Error, "Cannot open file \"/dev/zero\". Not a regular file");
  const std::string link = dir.File("DomainList.xml").string();
  // The link is followed before the kind of file is judged: the message names the link, but the
  // cause is the device behind it.
  fs::create_symlink("/dev/null", link);
  EXPECT_THROW_MSG(ReadWholeFile(link), Error, "Cannot open file \"" + link + "\". Not a regular file");
}

TEST(ReadWholeFile, StampTellsWhetherTheFileIsStillTheOneRead) {
  TempDir dir;
  const std::string path = dir.File("EmailList.xml").string();
  WriteFile(path, "loaded");
  FileStamp read;
  EXPECT_EQ(ReadWholeFile(path, &read).View(), "loaded");
  EXPECT_EQ(StampOf(path), read);

  // The content and size stay as they were, so the modification time has to be part of what the
  // stamp compares.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
  EXPECT_NE(StampOf(path), read) << "written in place, same size";
  // Takes a fresh stamp; against the old one, the next comparison would differ merely because of
  // the time changed above.
  ReadWholeFile(path, &read);
  WriteFile(dir.File("new"), "loaded");
  // Size and modification time now agree with the file being replaced, so the stamp must tell the
  // two apart by something else.
  fs::last_write_time(dir.File("new"), fs::last_write_time(path));
  fs::rename(dir.File("new"), path);
  EXPECT_NE(StampOf(path), read) << "another file renamed into place, same size and time";
  fs::remove(path);
  EXPECT_EQ(StampOf(path), std::nullopt);
}

// Whether this file system lets the owner of a file take a lease on it.
bool LeasesWork(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  // The kernel grants a read lease only while nobody has the file open for writing. If the open
  // failed, fcntl fails on the bad descriptor and the answer is false.
  bool works = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return works;
}

TEST(ReadWholeFile, RefusedWhileAnotherHoldsTheFileOpenForWriting) {
  TempDir dir;
  std::string path = dir.File("EmailList.xml").string();
  WriteFile(path, "content");
  if (!LeasesWork(path)) GTEST_SKIP() << "this file system gives no leases, so writers cannot be seen";
  // The writer is a second descriptor in this same process, so the refusal does not depend on
  // another process being involved.
  int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_THROW_MSG(ReadWholeFile(path), Error, "Cannot open file \"" + path + "\". Device or resource busy");
  ::close(writer);
  int reader = ::open(path.c_str(), O_RDONLY);  // other readers are no obstacle
  EXPECT_EQ(ReadWholeFile(path).View(), "content");
  ::close(reader);
}

// Follows symbolic links, so for a link it gives the permissions of the target.
fs::perms Permissions(const std::string& path) { return fs::status(path).permissions(); }

TEST(ReplaceFileAtomically, CreatesAndReplacesKeepingPermissions) {
  TempDir dir;
  std::string path = dir.File("DomainList.xml").string();
  ReplaceFileAtomically(path, "first");
  EXPECT_EQ(ReadFile(path), "first");
  // Sets the mode to 0640, which has to survive both replacements below.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The explicit length, 6 + 1 + 8 = 15, keeps the bytes after the nul, where a plain C string
  // would end.
  ReplaceFileAtomically(path, std::string("second\0with nul", 15));
  EXPECT_EQ(ReadFile(path), std::string("second\0with nul", 15));
  EXPECT_EQ(Permissions(path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ReplaceFileAtomically(path, "");
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
      << "no file left over";
}

TEST(ReplaceFileAtomically, WritesThroughSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir.File("real"));
  std::string target = dir.File("real/EmailList.xml").string();
  WriteFile(target, "old");
  std::string absoluteLink = dir.File("absolute.xml").string();
  std::string relativeLink = dir.File("relative.xml").string();
  fs::create_symlink(target, absoluteLink);
  // A relative target is resolved from the folder that contains the link, not from the working
  // directory.
  fs::create_symlink("real/EmailList.xml", relativeLink);
  std::string chained = dir.File("chained.xml").string();
  // Two steps lead to the file: chained.xml to relative.xml, then to real/EmailList.xml.
  fs::create_symlink("relative.xml", chained);

  ReplaceFileAtomically(absoluteLink, "one");
  EXPECT_EQ(ReadFile(target), "one");
  ReplaceFileAtomically(chained, "two");
  EXPECT_EQ(ReadFile(target), "two");
  // Renaming a new file onto the link's own path would have turned the link into a regular file
  // and left the target old.
  EXPECT_TRUE(fs::is_symlink(absoluteLink));
  EXPECT_TRUE(fs::is_symlink(relativeLink));
  EXPECT_TRUE(fs::is_symlink(chained));

  // A link whose target was deleted: the target is written again.
  fs::remove(target);
  ReplaceFileAtomically(relativeLink, "three");
  EXPECT_EQ(ReadFile(target), "three");
  EXPECT_TRUE(fs::is_symlink(relativeLink));
}

TEST(ReplaceFileAtomically, FailuresLeaveTheOldFileAndNoLeftovers) {
  TempDir dir;
  std::string inMissingFolder = dir.File("gone/DomainList.xml").string();
  EXPECT_THROW_MSG(ReplaceFileAtomically(inMissingFolder, "x"), Error,
                   "Cannot create file \"" + inMissingFolder + "\". No such file or directory");
  std::string folder = dir.File("folder.xml").string();
  fs::create_directory(folder);
  EXPECT_THROW_MSG(ReplaceFileAtomically(folder, "x"), Error,
                   "Cannot create file \"" + folder + "\". Is a directory");
  std::string loop = dir.File("loop.xml").string();
  // The link points to itself, so following it never ends at a file.
  fs::create_symlink("loop.xml", loop);
  EXPECT_THROW_MSG(ReplaceFileAtomically(loop, "x"), Error,
                   "Cannot create file \"" + loop + "\". Too many levels of symbolic links");

  std::string readOnly = dir.File("readonly.xml").string();
  WriteFile(readOnly, "old");
  // Renaming over a file needs write permission on its folder only, so this refusal shows that the
  // mode of the old file counts too.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir.File("locked"));
  std::string inLockedFolder = dir.File("locked/EmailList.xml").string();
  WriteFile(inLockedFolder, "old");
  // The opposite case: the file may be written by anyone, but its folder takes no new entries.
  fs::permissions(inLockedFolder, fs::perms::all);
  fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  EXPECT_TRUE(AsUnprivilegedUser(dir.Path(), [&] {
    return MessageOf([&] { ReplaceFileAtomically(readOnly, "new"); }) ==
           "Cannot create file \"" + readOnly + "\". Permission denied";
  }));
  EXPECT_TRUE(AsUnprivilegedUser(dir.Path(), [&] {
    return MessageOf([&] { ReplaceFileAtomically(inLockedFolder, "new"); }) ==
           "Cannot create file \"" + inLockedFolder + "\". Permission denied";
  }));
  EXPECT_EQ(ReadFile(readOnly), "old");
  EXPECT_EQ(ReadFile(inLockedFolder), "old");
  // Only the old file is there, so the refused attempt left no temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("locked")), fs::directory_iterator()), 1);
}

// In pieces: the pieces in their order make the file; an error of the producer after some
// pieces were written leaves the old file and no temporary, and goes on unchanged.
TEST(ReplaceFileAtomically, InPiecesWritesThemInOrderOrNothing) {
  TempDir dir;
  std::string path = dir.File("EmailList.xml").string();
  WriteFile(path, "old");
  ReplaceFileAtomically(path, [](const ByteSink& sink) {
    sink("<first>");
    // An empty piece is allowed and adds nothing.
    sink("");
    sink(std::string(300000, 'x'));
    sink("<last>");
  });
  EXPECT_EQ(ReadFile(path), "<first>" + std::string(300000, 'x') + "<last>");

  EXPECT_THROW_MSG(ReplaceFileAtomically(path,
                                         [](const ByteSink& sink) {
                                           // By now a piece has been handed over, so the error
                                           // arrives in the middle of writing.
                                           sink("half of it");
                                           throw Error("Insufficient memory for this operation.");
                                         }),
                   Error, "Insufficient memory for this operation.");
  EXPECT_EQ(ReadFile(path), "<first>" + std::string(300000, 'x') + "<last>");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
      << "no file left over";
}

// A writer killed at any moment leaves the old bytes or the new ones, never a mixture or less.
TEST(ReplaceFileAtomically, KilledWriterLeavesOldOrNewBytes) {
  TempDir dir;
  std::string path = dir.File("EmailList.xml").string();
  // The two contents differ in both length (2 MiB and 3 MiB) and letter, so a truncated or mixed
  // file equals neither.
  const std::string oldBytes(2 << 20, 'o');
  const std::string newBytes(3 << 20, 'n');
  bool sawOld = false;
  bool sawNew = false;
  // The delay before the kill grows from 0 to 11 * 1500 = 16500 microseconds, to hit the writer at
  // different stages.
  for (int round = 0; round < 12; ++round) {
    WriteFile(path, oldBytes);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        ReplaceFileAtomically(path, newBytes);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(round * 1500));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended before the file is read, and leaves no zombie
    // process for the next round.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string bytes = ReadFile(path);
    ASSERT_TRUE(bytes == oldBytes || bytes == newBytes)
        << "round " << round << ": " << bytes.size() << " bytes";
    (bytes == oldBytes ? sawOld : sawNew) = true;
  }
  // Which outcome turns up depends on timing, so neither one is required by itself.
  EXPECT_TRUE(sawOld || sawNew);
}

TEST(FolderHold, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  std::optional<FolderHold> first = FolderHold::TryAcquire(dir.Path().string());
  ASSERT_TRUE(first);
  // The refusal applies even within one process, so the hold is not shared by callers that happen
  // to have the same process id.
  EXPECT_FALSE(FolderHold::TryAcquire(dir.Path().string()));
  first.reset();
  // This hold is a temporary and is released at the end of the statement.
  EXPECT_TRUE(FolderHold::TryAcquire(dir.Path().string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0)
      << "the lock creates nothing in the folder";
}

TEST(FolderHold, KilledHolderLeavesNoLock) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::optional<FolderHold> held = FolderHold::TryAcquire(dir.Path().string());
    const char verdict = held ? 'y' : 'n';
    (void)!::write(ready[1], &verdict, 1);
    // The child keeps its hold until it is killed. SIGKILL runs no destructors, so only the
    // kernel's closing of its descriptors can free the lock.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char verdict = 0;
  // Blocks until the child has tried to take the hold. As the parent has closed its own write end,
  // a child that dies early makes this return 0 instead of waiting forever.
  ASSERT_EQ(::read(ready[0], &verdict, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(verdict, 'y');
  EXPECT_FALSE(FolderHold::TryAcquire(dir.Path().string())) << "the child holds it";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The child has been reaped by now, so its descriptors are closed and the result does not depend
  // on timing.
  EXPECT_TRUE(FolderHold::TryAcquire(dir.Path().string()));
}

TEST(FolderHold, AcquireWaitsUntilTheHolderLetsGo) {
  TempDir dir;
  std::optional<FolderHold> first = FolderHold::TryAcquire(dir.Path().string());
  ASSERT_TRUE(first);
  std::atomic<bool> released = false;
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the hold is let go: in the other order, Acquire could return while the flag was
    // still false.
    released = true;
    first.reset();
  });
  // Blocks while the other thread sleeps and returns only after that thread resets the first hold.
  FolderHold second = FolderHold::Acquire(dir.Path().string());
  EXPECT_TRUE(released);
  // The thread uses local variables by reference, so it has to end before they do.
  holder.join();
}

TEST(FolderHold, FolderThatCannotBeOpenedGivesALockHoldingNothing) {
  TempDir dir;
  const std::string missing = dir.File("no-such-folder").string();
  std::optional<FolderHold> first = FolderHold::TryAcquire(missing);
  EXPECT_TRUE(first);
  // Succeeds while the first hold is still alive, so neither of them excludes the other.
  EXPECT_TRUE(FolderHold::TryAcquire(missing));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace qvtl::platform
