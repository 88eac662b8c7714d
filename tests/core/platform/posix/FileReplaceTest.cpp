// The replace of a loaded file against what another program (or an attacker who may write the
// list folder) does meanwhile: links and other kinds of file swapped in at the name or for the
// folder, edits that keep the size and the time, edits while the new file is written; and what a
// replace keeps of the old file (its access list, its user attributes) and tells (other names).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/FileReplace.h"
#include "core/platform/Files.h"
#include "core/platform/SequentialFile.h"
#include "tests/support/TestSupport.h"

namespace qvtl::platform {
namespace {

using qvtl::testing::FolderEntries;
using qvtl::testing::ReadFile;
using qvtl::testing::TempDir;
using qvtl::testing::WriteFile;
namespace fs = std::filesystem;

// A list folder "lists" with one list, loaded; beside it a folder "other" with a list of its own.
class LoadedList {
 public:
  // The load comes last, so whatever a test does to the folders afterwards counts as a change
  // since the load.
  LoadedList() {
    fs::create_directory(Folder());
    fs::create_directory(Other());
    WriteFile(List(), "loaded bytes");
    // The same file name as in the list folder: when a link to this folder takes the list folder's
    // place, the list's path leads to this file, and a replace that followed it would overwrite
    // it.
    WriteFile(Other() / "EmailList.xml", "the other folder's list");
    ReadWholeFile(List().string(), loaded_);
  }
  fs::path Root() const { return root_.Path(); }
  fs::path Folder() const { return root_.File("lists"); }
  fs::path Other() const { return root_.File("other"); }
  // Only a name, put together anew at each call. After a test swaps the folder or the file, the
  // same path leads to whatever stands there now.
  fs::path List() const { return Folder() / "EmailList.xml"; }
  const LoadedFile& Loaded() const { return loaded_; }

 private:
  TempDir root_;
  LoadedFile loaded_;
};

// Written means that the replace returned normally; the other two stand for the exception types of
// the same names.
enum class Outcome { Written, ChangedMeanwhile, NotTheLoadedFile };

// One thing that happens to the list between its load and the end of its replace, with the result
// expected. The test runs `meanwhile`, then compares the outcome and the message, then runs
// `check` on the same folders.
struct Attack {
  const char* name;
  std::function<void(const LoadedList&)> meanwhile;  // after the load, before the replace
  Outcome outcome;
  // Built at run time because it quotes the path of a temporary folder; null where the replace
  // succeeds, and then not compared.
  std::function<std::string(const LoadedList&)> message;  // of the refusal
  std::function<void(const LoadedList&)> check;           // what must hold afterwards
  bool duringTheWrite = false;                            // `meanwhile` runs while the new bytes are written
};

// Adds the quotation marks by hand, as writing a path to a stream would also escape characters
// inside it.
std::string Quoted(const fs::path& path) {
  std::string text(1, '"');
  text.append(path.string()).push_back('"');
  return text;
}

const Attack kAttacks[] = {
    {"NothingHappened", [](const LoadedList&) {}, Outcome::Written, nullptr,
     [](const LoadedList& l) {
       EXPECT_EQ(ReadFile(l.List()), "new bytes");
       // The folder holds the list alone, so the temporary that carried the new bytes is gone too.
       // The refused cases check the same.
       EXPECT_EQ(FolderEntries(l.Folder()), std::set<std::string>{"EmailList.xml"});
     }},
    {"ListRemoved", [](const LoadedList& l) { fs::remove(l.List()); }, Outcome::Written, nullptr,
     [](const LoadedList& l) { EXPECT_EQ(ReadFile(l.List()), "new bytes"); }},
    {"DanglingLinkInItsPlace",
     [](const LoadedList& l) {
       fs::remove(l.List());
       // A link may be made before its target's folder exists. The folder is made next, so that a
       // write through the link could really create the target; without it such a write would fail
       // and the check would prove nothing.
       fs::create_symlink(l.Root() / "elsewhere" / "created-by-the-import", l.List());
       fs::create_directory(l.Root() / "elsewhere");
     },
     Outcome::NotTheLoadedFile,
     [](const LoadedList& l) {
       return Quoted(l.List()) +
              " is no longer the file that was loaded: a link or another kind of file stands at its name";
     },
     [](const LoadedList& l) {
       EXPECT_TRUE(fs::is_empty(l.Root() / "elsewhere")) << "the link's target was created";
       EXPECT_TRUE(fs::is_symlink(l.List()));
       EXPECT_EQ(FolderEntries(l.Folder()), std::set<std::string>{"EmailList.xml"});
     }},
    {"LinkToAnotherFileInItsPlace",
     [](const LoadedList& l) {
       fs::remove(l.List());
       fs::create_symlink(l.Other() / "EmailList.xml", l.List());
     },
     Outcome::NotTheLoadedFile,
     [](const LoadedList& l) {
       return Quoted(l.List()) +
              " is no longer the file that was loaded: a link or another kind of file stands at its name";
     },
     [](const LoadedList& l) {
       EXPECT_EQ(ReadFile(l.Other() / "EmailList.xml"), "the other folder's list");
     }},
    {"NamedPipeInItsPlace",
     [](const LoadedList& l) {
       fs::remove(l.List());
       // A plain open of a pipe waits for the other end, so a replace that opened it like a file
       // would hang here instead of failing.
       ASSERT_EQ(::mkfifo(l.List().c_str(), 0600), 0);
     },
     Outcome::NotTheLoadedFile,
     [](const LoadedList& l) {
       return Quoted(l.List()) +
              " is no longer the file that was loaded: a link or another kind of file stands at its name";
     },
     [](const LoadedList& l) { EXPECT_EQ(fs::status(l.List()).type(), fs::file_type::fifo); }},
    {"FolderReplacedByALinkToAnother",
     [](const LoadedList& l) {
       // The loaded file itself is untouched, only under "moved" now. The list's path reaches a
       // regular file in the other folder, so looking at the last name alone would show no link.
       fs::rename(l.Folder(), l.Root() / "moved");
       fs::create_directory_symlink(l.Other(), l.Folder());
     },
     Outcome::NotTheLoadedFile,
     [](const LoadedList& l) {
       return "The folder of " + Quoted(l.List()) + " is no longer the folder that the file was loaded from";
     },
     [](const LoadedList& l) {
       EXPECT_EQ(ReadFile(l.Other() / "EmailList.xml"), "the other folder's list");
       EXPECT_EQ(FolderEntries(l.Other()), std::set<std::string>{"EmailList.xml"});
       EXPECT_EQ(ReadFile(l.Root() / "moved" / "EmailList.xml"), "loaded bytes");
     }},
    {"EditKeepingTheSizeAndTheTime",
     [](const LoadedList& l) {
       // "EDITED" covers the six bytes of "loaded", so the size stays 12, and the old modification
       // time is put back afterwards. The file is written in place and stays the same inode; size,
       // modification time and inode together therefore do not show this edit.
       const fs::file_time_type time = fs::last_write_time(l.List());
       const int fd = ::open(l.List().c_str(), O_WRONLY);
       ASSERT_EQ(::pwrite(fd, "EDITED", 6, 0), 6);
       ::close(fd);
       fs::last_write_time(l.List(), time);
     },
     Outcome::ChangedMeanwhile,
     [](const LoadedList& l) {
       return Quoted(l.List()) + " was changed by another program while it was being replaced";
     },
     [](const LoadedList& l) {
       EXPECT_EQ(ReadFile(l.List()), "EDITED bytes");
       EXPECT_EQ(FolderEntries(l.Folder()), std::set<std::string>{"EmailList.xml"});
     }},
    {"EditWhileTheNewFileIsWritten",
     [](const LoadedList& l) {
       // Written beside the list and renamed over it, so a different inode stands at the name when
       // the replace comes to its end. The rename also takes the name "edit" away, which leaves
       // one entry in the folder.
       WriteFile(l.Folder() / "edit", "edited by another program");
       fs::rename(l.Folder() / "edit", l.List());
     },
     Outcome::ChangedMeanwhile,
     [](const LoadedList& l) {
       return Quoted(l.List()) + " was changed by another program while it was being replaced";
     },
     [](const LoadedList& l) {
       EXPECT_EQ(ReadFile(l.List()), "edited by another program");
       EXPECT_EQ(FolderEntries(l.Folder()), std::set<std::string>{"EmailList.xml"});
     },
     true},
    {"FileCreatedWhileTheNewFileIsWrittenWhereTheListWasRemoved",
     [](const LoadedList& l) {
       // Unlike a list that is merely missing, which may be written again (ListRemoved), a file
       // that newly appeared at the name must not be overwritten.
       fs::remove(l.List());
       WriteFile(l.List(), "created by another program");
     },
     Outcome::ChangedMeanwhile,
     [](const LoadedList& l) {
       return Quoted(l.List()) + " was changed by another program while it was being replaced";
     },
     [](const LoadedList& l) { EXPECT_EQ(ReadFile(l.List()), "created by another program"); }, true},
};

// Registered as "Attacks/ReplaceOfALoadedFile", so the plain tests further down can use the same
// suite name without a clash of fixtures.
class ReplaceOfALoadedFile : public ::testing::TestWithParam<Attack> {};

TEST_P(ReplaceOfALoadedFile, WritesOnlyOverTheFileLoaded) {
  const Attack& attack = GetParam();
  LoadedList list;
  if (!attack.duringTheWrite) attack.meanwhile(list);
  // The content goes out in two pieces to give `meanwhile` a moment when the new file is begun but
  // not finished. Together they make "new bytes".
  auto produce = [&](const ByteSink& sink) {
    sink("new ");
    if (attack.duringTheWrite) attack.meanwhile(list);
    sink("bytes");
  };
  std::string thrown;
  Outcome outcome = Outcome::Written;
  // Only the two expected refusals are caught; an exception of another type leaves the test body
  // and fails the case.
  try {
    ReplaceLoadedFile(list.List().string(), list.Loaded(), produce);
  } catch (const ChangedMeanwhile& error) {
    outcome = Outcome::ChangedMeanwhile;
    thrown = error.what();
  } catch (const NotTheLoadedFile& error) {
    outcome = Outcome::NotTheLoadedFile;
    thrown = error.what();
  }
  EXPECT_EQ(outcome, attack.outcome) << thrown;
  if (attack.message) {
    EXPECT_EQ(thrown, attack.message(list));
  }
  // Runs even when the comparisons above failed, as they do not end the test: what became of the
  // files is reported as well.
  attack.check(list);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ReplaceOfALoadedFile, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& param) {
                           // GoogleTest takes only letters, digits and underscores here, and each
                           // name once, so the names in the table must keep to that.
                           return std::string(param.param.name);
                         });

TEST(ReplaceOfALoadedFile, ListReachedThroughALinkAtTheLoadIsStillWrittenThroughIt) {
  TempDir dir;
  fs::create_directory(dir.File("synced"));
  WriteFile(dir.File("synced/EmailList.xml"), "loaded");
  // The relative target is resolved from the link's own folder, not from the working directory.
  fs::create_symlink("synced/EmailList.xml", dir.File("EmailList.xml"));
  LoadedFile loaded;
  ReadWholeFile(dir.File("EmailList.xml").string(), loaded);
  // This is what sets the case apart from the links in the table: there the link appeared after
  // the load and is refused, here the load itself went through it.
  EXPECT_TRUE(loaded.throughLink);
  ReplaceLoadedFile(dir.File("EmailList.xml").string(), loaded, [](const ByteSink& sink) { sink("new"); });
  EXPECT_TRUE(fs::is_symlink(dir.File("EmailList.xml")));
  EXPECT_EQ(ReadFile(dir.File("synced/EmailList.xml")), "new");
}

TEST(ReplaceOfALoadedFile, OtherNamesOfTheFileAreToldAndKeepTheOldContent) {
  TempDir dir;
  WriteFile(dir.File("EmailList.xml"), "old");
  fs::create_hard_link(dir.File("EmailList.xml"), dir.File("second name.xml"));
  LoadedFile loaded;
  ReadWholeFile(dir.File("EmailList.xml").string(), loaded);
  ReplaceOutcome outcome = ReplaceLoadedFile(dir.File("EmailList.xml").string(), loaded,
                                             [](const ByteSink& sink) { sink("new"); });
  // The file had two names, and the one being replaced is not counted. The new content is a new
  // file at the first name, so the second name still leads to the old one.
  EXPECT_EQ(outcome.otherNames, 1u);
  EXPECT_EQ(ReadFile(dir.File("second name.xml")), "old");
  // The record describes the file that was just replaced, so the list must be loaded again before
  // the next replace. The new file has a single name, hence 0 below.
  ReadWholeFile(dir.File("EmailList.xml").string(), loaded);
  outcome = ReplaceLoadedFile(dir.File("EmailList.xml").string(), loaded,
                              [](const ByteSink& sink) { sink("again"); });
  EXPECT_EQ(outcome.otherNames, 0u);
}

// ---- what the new file keeps ----

// An access list in the kernel's form (system.posix_acl_access): a version, then tag, permission
// and id of each entry.
std::string AccessList(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::string bytes(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  for (const auto& [tag, permission, id] : entries) {
    // The entries are given as 32-bit numbers for a common type, but tag and permission take two
    // bytes each in the kernel's form. An entry is 8 bytes, so the five entries of the test below
    // make 4 + 5 * 8 = 44 bytes.
    const auto tag16 = static_cast<std::uint16_t>(tag);
    const auto permission16 = static_cast<std::uint16_t>(permission);
    bytes.append(reinterpret_cast<const char*>(&tag16), 2);
    bytes.append(reinterpret_cast<const char*>(&permission16), 2);
    bytes.append(reinterpret_cast<const char*>(&id), 4);
  }
  return bytes;
}

std::string Attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  // The call also fails when the value is longer than the buffer, so "(none)" can mean that as
  // well as a missing attribute. On success the length comes from the result, since a value may
  // contain zero bytes.
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  return n < 0 ? std::string("(none)") : value.substr(0, static_cast<std::size_t>(n));
}

TEST(ReplaceKeeps, TheAccessListAndTheUsersAttributesWithoutWideningTheGroup) {
  TempDir dir;
  const fs::path list = dir.File("EmailList.xml");
  WriteFile(list, "old");
  ::chmod(list.c_str(), 0640);
  constexpr std::uint32_t kUserObject = 1, kUser = 2, kGroupObject = 4, kMask = 0x10, kOther = 0x20;
  // Entries that name no user or group carry the undefined id. The kernel wants the entries in the
  // order used below, and a mask as soon as a user is named.
  constexpr std::uint32_t kNobody = 65534, kUndefined = 0xFFFFFFFF;
  // The owner reads and writes, nobody may write too, the group only reads, others nothing.
  const std::string acl = AccessList({{kUserObject, 6, kUndefined},
                                      {kUser, 6, kNobody},
                                      {kGroupObject, 4, kUndefined},
                                      {kMask, 6, kUndefined},
                                      {kOther, 0, kUndefined}});
  // Both attributes are needed for the checks, so a file system that refuses either one skips the
  // test.
  if (::setxattr(list.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(list.c_str(), "user.origin", "synced", 6, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access lists or user attributes";
  }
  // Taken after the access list is set, because that changes the mode: the group bits now show the
  // mask (6) and not the group's own entry (4), so 0640 reads as 0660. A new file given these mode
  // bits without the list would let the whole group write.
  struct stat old {};
  ::stat(list.c_str(), &old);

  ReplaceFileAtomically(list.string(), "new");
  struct stat now {};
  ::stat(list.c_str(), &now);
  EXPECT_EQ(ReadFile(list), "new");
  EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777) << "the mask would have become group write";
  EXPECT_EQ(Attribute(list, "system.posix_acl_access"), acl);
  EXPECT_EQ(Attribute(list, "user.origin"), "synced");
}

// ---- temporaries that a killed run left ----

pid_t EndedProcess() {
  const pid_t child = ::fork();
  // Leaves without running the test program's exit handlers or flushing its copied buffers. The
  // wait that follows in the parent matters too: an ended child that was not waited for still has
  // its process number.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(RemoveStaleTemporaries, RemovesOnlyThoseOfEndedRunsOfTheNamedFiles) {
  TempDir dir;
  const std::string dead = std::to_string(EndedProcess());
  // The parent of the test runs as long as the test does, and its number differs from the test's
  // own, so its temporary looks like that of another run still at work.
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> left = {".EmailList.xml." + dead + "-1.tmp",
                                         ".EmailList.xml.bak." + dead + "-2.tmp",
                                         ".DomainList.xml.imported." + dead + "-3.tmp"};
  // One reason each for staying: the process still runs, the file is not among the names given,
  // the dash and counter after the process number are missing, and the last is a list and no
  // temporary.
  const std::vector<std::string> kept = {".EmailList.xml." + alive + "-4.tmp",
                                         ".Other.xml." + dead + "-5.tmp", ".EmailList.xml." + dead + ".tmp",
                                         "EmailList.xml"};
  for (const auto& name : left) WriteFile(dir.File(name), "left");
  for (const auto& name : kept) WriteFile(dir.File(name), "kept");
  RemoveStaleTemporaries(dir.Path().string(),
                         {"EmailList.xml", "EmailList.xml.bak", "DomainList.xml.imported"});
  // Compares the whole folder, so a leftover that stayed and a file wrongly removed both show.
  EXPECT_EQ(FolderEntries(dir.Path()), std::set<std::string>(kept.begin(), kept.end()));
}

// ---- the test for writers ----

// A read lease's break is signalled to its holder: SIGIO, unless told otherwise, ends the
// process. A writer that opens the file in a loop meets the probe's lease again and again.
TEST(WriterProbe, AWriterOpeningTheFileMeanwhileNeverEndsTheReader) {
  TempDir dir;
  const std::string path = dir.File("EmailList.xml").string();
  WriteFile(path, "content");
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    // Tried once beforehand, since without leases the test would pass without testing anything.
    // The lease is given back and the file closed before the other processes start.
    const bool leases = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    if (!leases) GTEST_SKIP() << "this file system gives no leases";
  }
  const pid_t writer = ::fork();
  if (writer == 0) {
    // Never ends by itself; the parent must kill it. An open for writing breaks a read lease and
    // waits until the holder gives it up.
    for (;;) ::close(::open(path.c_str(), O_WRONLY));
  }
  // The reader is a process of its own, so a signal that ends it shows in its exit status and does
  // not take the test run along.
  const pid_t reader = ::fork();
  if (reader == 0) {
    for (int i = 0; i < 3000; ++i) {
      try {
        ReadWholeFile(path);
      } catch (const Error&) {
        // the writer held it open at that moment: refused, as it should be
      }
      // The second way of opening a file for reading gets the same treatment in each round; the
      // object is destroyed at once, which leaves nothing held for the next round.
      try {
        SequentialFile file(path);
      } catch (const Error&) {
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(reader, &status, 0);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  // Only the reader's own exit after all 3000 rounds counts as success. A signal number of 0 in
  // the message means that it ended with another exit status and not by a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the reader ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace
}  // namespace qvtl::platform
