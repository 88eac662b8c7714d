// What the list store does when someone who may write the list folder, or another program, acts
// between the load and the write: links swapped in, edits that keep the size and the time, lists
// that are links to one shared pair, a folder that cannot be read, temporaries of killed runs,
// hard links, a result that cannot be kept beside its list.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/packet/read/ListPacketReader.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ListTexts.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::FolderEntries;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

const std::string kEmailRow = "<ROW Email=\"old@x.example\" Name=\"Old\" Friend=\"TRUE\"/>";
const std::string kDomainRow = "<ROW Domain=\"old.example\" State=\"2\"/>";

std::vector<std::string> Emails(const fs::path& list) {
  ListTable table = ReadListPacket(ReadFile(list));
  std::vector<std::string> emails;
  for (std::size_t row = 0; row < table.RowCount(); ++row) emails.emplace_back(table.At(row, 0).Bytes());
  return emails;
}

// A list folder "lists" with both lists below a temporary folder that any user may enter.
class ListFolder {
 public:
  explicit ListFolder(const char* name = "lists") : name_(name) {
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(Folder());
    WriteFile(Email(), testing::EmailListText(kEmailRow));
    WriteFile(Domain(), testing::DomainListText(kDomainRow));
  }
  fs::path Root() const { return root_.Path(); }
  fs::path Folder() const { return root_.File(name_); }
  fs::path Email() const { return Folder() / "EmailList.xml"; }
  fs::path Domain() const { return Folder() / "DomainList.xml"; }

  std::unique_ptr<TdmTLAntiSpam> Load(const fs::path& folder, HoldMode hold = HoldMode::FailWhenHeld) {
    StoreSettings settings;
    settings.listFolder = folder.string() + "/";
    settings.hold = hold;
    settings.reportError = [this](const Error& error) { errors.emplace_back(error.what()); };
    return std::make_unique<TdmTLAntiSpam>(std::move(settings));
  }
  std::unique_ptr<TdmTLAntiSpam> Load() { return Load(Folder()); }

  std::vector<std::string> errors;

 private:
  TempDir root_;
  std::string name_;
};

std::string Quoted(const fs::path& path) {
  std::string text(1, '"');
  text.append(path.string()).push_back('"');
  return text;
}

TEST(StoreAttacks, DanglingLinkPutInTheListsPlaceCreatesNothingAndTheResultGoesBeside) {
  ListFolder lists;
  auto store = lists.Load();
  ASSERT_TRUE(store->FReady());
  store->AddEmail("new@x.example", true);
  store->AddDomain("new.example", true);
  // Whoever may write the folder swaps the list for a link to a file that does not exist yet.
  const fs::path target = lists.Root() / "planted";
  fs::remove(lists.Email());
  fs::create_symlink(target, lists.Email());

  CloseResult closed = store->CloseLists();
  EXPECT_FALSE(fs::exists(target)) << "the importer created the link's target";
  EXPECT_TRUE(fs::is_symlink(lists.Email()));
  ASSERT_EQ(closed.failures.size(), 1u);
  EXPECT_EQ(closed.failures[0].message,
            Quoted(lists.Email()) +
                " is no longer the file that was loaded: a link or another kind of file stands "
                "at its name: nothing was written there; this import's result is in " +
                Quoted(lists.Email().string() + ".imported") + ".");
  EXPECT_EQ(closed.failures[0].retryPath, "");
  EXPECT_EQ(Emails(lists.Email().string() + ".imported"),
            (std::vector<std::string>{"old@x.example", "new@x.example"}));
  EXPECT_EQ(closed.saved, std::vector<std::string>{lists.Domain().string()});
}

TEST(StoreAttacks, ListFolderReplacedByALinkToAnotherFolderIsNotWrittenIntoAtAll) {
  ListFolder lists;
  ListFolder other("other");
  auto store = lists.Load();
  ASSERT_TRUE(store->FReady());
  store->AddEmail("new@x.example", true);
  const fs::path moved = lists.Root() / "moved";
  fs::rename(lists.Folder(), moved);
  fs::create_directory_symlink(other.Folder(), lists.Folder());

  CloseResult closed = store->CloseLists();
  EXPECT_EQ(FolderEntries(other.Folder()), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
  EXPECT_EQ(Emails(other.Email()), std::vector<std::string>{"old@x.example"});
  ASSERT_EQ(closed.failures.size(), 1u);
  EXPECT_EQ(closed.failures[0].message,
            "The folder of " + Quoted(lists.Email()) +
                " is no longer the folder that the file was loaded from: nothing was written "
                "there, and this import's additions could not be kept (The folder of " +
                Quoted(lists.Email().string() + ".imported") +
                " is no longer the folder that the file was loaded from).");
}

TEST(StoreAttacks, EditKeepingTheSizeAndTheTimeIsSeenAndGetsTheAdditions) {
  ListFolder lists;
  auto store = lists.Load();
  ASSERT_TRUE(store->FReady());
  store->AddEmail("new@x.example", true);
  // Another program changes a letter in place and puts the old time back.
  const fs::file_time_type time = fs::last_write_time(lists.Email());
  std::string text = ReadFile(lists.Email());
  text.replace(text.find("old@x.example"), 3, "odd");
  WriteFile(lists.Email(), text);
  fs::last_write_time(lists.Email(), time);

  CloseResult closed = store->CloseLists();
  EXPECT_TRUE(closed.failures.empty()) << closed.failures.front().message;
  EXPECT_EQ(Emails(lists.Email()), (std::vector<std::string>{"odd@x.example", "new@x.example"}));
  EXPECT_EQ(closed.notes,
            std::vector<std::string>{Quoted(lists.Email()) +
                                     " was changed by another program after it was loaded: this "
                                     "import's additions were added to the changed file."});
}

TEST(StoreAttacks, ListsThatAreLinksToOneSharedPairAreHeldWhereTheyLive) {
  ListFolder shared("synced");
  TempDir other;
  for (const char* folder : {"first", "second"}) {
    fs::create_directory(other.File(folder));
    for (const char* list : {"EmailList.xml", "DomainList.xml"})
      fs::create_symlink(shared.Folder() / list, other.File(folder) / list);
  }
  auto first = shared.Load(other.File("first"));
  ASSERT_TRUE(first->FReady());
  auto second = shared.Load(other.File("second"));
  EXPECT_FALSE(second->FReady()) << "two imports of one pair of lists ran at once";
  EXPECT_EQ(shared.errors, std::vector<std::string>{"Another import holds the lists in \"" +
                                                    other.File("second").string() + "/\"."});
  first->CloseLists();
  first.reset();
  EXPECT_TRUE(shared.Load(other.File("second"))->FReady());
}

// Runs `body` in a child process; true when it ended with 0. For what changes the process for good
// (its user, its limits).
bool InChild(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StoreAttacks, FolderThatCannotBeReadIsStillHeld) {
  ListFolder lists;
  // Writable and searchable by everybody, readable by nobody: no listing, so no flock on it.
  fs::permissions(lists.Email(), fs::perms::all);
  fs::permissions(lists.Domain(), fs::perms::all);
  fs::permissions(lists.Folder(), fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                      fs::perms::group_exec | fs::perms::others_write |
                                      fs::perms::others_exec);
  if (::geteuid() == 0 && !InChild([] { return testing::DropRootRights().empty(); })) GTEST_SKIP();
  EXPECT_TRUE(InChild([&] {
    if (!testing::DropRootRights().empty()) return false;
    auto first = lists.Load();
    auto second = lists.Load();
    return first->FReady() && !second->FReady() &&
           lists.errors == std::vector<std::string>{"Another import holds the lists in \"" +
                                                    lists.Folder().string() + "/\"."};
  })) << "both imports ran";
}

TEST(StoreAttacks, HoldThatCannotBeHadIsRefusedWithItsMessage) {
  ListFolder lists;
  const std::string folder = fs::canonical(lists.Folder()).string() + "/";
  EXPECT_TRUE(InChild([&] {
    // No descriptor left: neither the folder nor a lock file can be opened.
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit limit{static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    while (::dup(2) >= 0) {
    }
    auto store = lists.Load();
    return !store->FReady() &&
           lists.errors == std::vector<std::string>{"Cannot hold the list folder \"" + folder +
                                                    "\" against other imports. Too many open files"};
  }));
}

TEST(StoreAttacks, TemporariesThatOnlyEndedRunsCanHaveLeftGoWhenTheFolderIsHeld) {
  ListFolder lists;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  const std::string alive = std::to_string(::getppid());
  for (const std::string& name :
       {".EmailList.xml." + dead + "-1.tmp", ".EmailList.xml.bak." + dead + "-2.tmp",
        ".DomainList.xml.imported." + dead + "-3.tmp", ".DomainList.xml." + alive + "-4.tmp"}) {
    WriteFile(lists.Folder() / name, "left behind");
  }
  auto dryRun = lists.Load(lists.Folder(), HoldMode::None);
  EXPECT_EQ(FolderEntries(lists.Folder()).size(), 6u) << "a run without the hold removed another's files";
  dryRun.reset();
  auto store = lists.Load();
  ASSERT_TRUE(store->FReady());
  EXPECT_EQ(FolderEntries(lists.Folder()), (std::set<std::string>{"DomainList.xml", "EmailList.xml",
                                                                  ".DomainList.xml." + alive + "-4.tmp"}));
}

TEST(StoreAttacks, ListWithOtherNamesIsWrittenAndTheNoteSaysTheyKeepTheOldContent) {
  ListFolder lists;
  fs::create_hard_link(lists.Email(), lists.Root() / "EmailList copy.xml");
  auto store = lists.Load();
  store->AddEmail("new@x.example", true);
  CloseResult closed = store->CloseLists();
  EXPECT_TRUE(closed.failures.empty());
  EXPECT_EQ(closed.notes,
            std::vector<std::string>{Quoted(lists.Email()) +
                                     " had other names (hard links), which keep the old content: "
                                     "the list is now a file of its own."});
  EXPECT_EQ(Emails(lists.Root() / "EmailList copy.xml"), std::vector<std::string>{"old@x.example"});
}

TEST(StoreAttacks, ChangedListWhoseResultCannotBeKeptBesideItSaysSo) {
  ListFolder lists;
  auto store = lists.Load();
  store->AddEmail("new@x.example", true);
  WriteFile(lists.Email(), "no longer a list, and longer than before");
  fs::create_directory(lists.Email().string() + ".imported");  // nothing can be written there
  CloseResult closed = store->CloseLists();
  ASSERT_EQ(closed.failures.size(), 1u);
  EXPECT_EQ(closed.failures[0].message,
            Quoted(lists.Email()) +
                " was changed by another program after it was loaded and no longer loads "
                "(Mismatch in datapacket.): nothing was written over it, and "
                "this import's additions could not be kept (Cannot create file " +
                Quoted(lists.Email().string() + ".imported") + ". Is a directory).");
  EXPECT_EQ(ReadFile(lists.Email()), "no longer a list, and longer than before");
}

}  // namespace
}  // namespace qvtl
