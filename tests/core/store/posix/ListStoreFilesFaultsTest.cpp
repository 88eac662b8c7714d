// Faults while the lists are written at program end: a list that cannot be written keeps its old
// file and shows its "Cannot create file" message, the other list is still written, and a writer
// killed at any moment leaves the old bytes or the new ones and nothing the next run trips over.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/packet/read/ListPacketReader.h"
#include "core/platform/Files.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::FolderEntries;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

std::string EmailList(int rows) {
  std::string text;
  for (int i = 0; i < rows; ++i) {
    std::string address = "user" + std::to_string(i) + "@list.example";
    text += "<ROW Email=\"" + address + "\" Name=\"" + address + "\" Friend=\"" +
            (i % 2 == 0 ? "TRUE" : "FALSE") + "\"/>";
  }
  return testing::EmailListText(text);
}

std::string DomainList(int rows) {
  std::string text;
  for (int i = 0; i < rows; ++i)
    text += "<ROW Domain=\"domain" + std::to_string(i) + ".example\" State=\"2\"/>";
  return testing::Packet(testing::kDomainFields, text);
}

std::size_t LiveRows(const fs::path& file) { return ReadListPacket(ReadFile(file)).LiveRowCount(); }

// A list folder "lists" below a temporary folder, holding both list files.
class ListFolder {
 public:
  ListFolder(int emailRows, int domainRows)
      : emailBytes_(EmailList(emailRows)), domainBytes_(DomainList(domainRows)) {
    // Reachable by the unprivileged user that some faults run as.
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(Folder());
    WriteFile(Email(), emailBytes_);
    WriteFile(Domain(), domainBytes_);
  }
  fs::path Folder() const { return root_.File("lists"); }
  fs::path Email() const { return Folder() / "EmailList.xml"; }
  fs::path Domain() const { return Folder() / "DomainList.xml"; }
  const std::string& EmailBytes() const { return emailBytes_; }
  const std::string& DomainBytes() const { return domainBytes_; }
  void Restore() const {
    WriteFile(Email(), emailBytes_);
    WriteFile(Domain(), domainBytes_);
  }

 private:
  TempDir root_;
  std::string emailBytes_;
  std::string domainBytes_;
};

// A loaded store with one new row in each list, so that both lists are due to be written.
std::unique_ptr<TdmTLAntiSpam> LoadedStore(const ListFolder& folder) {
  auto store = std::make_unique<TdmTLAntiSpam>(StoreSettings{
      folder.Folder().string() + "/", nullptr, [](const Error& error) { ADD_FAILURE() << error.what(); }});
  EXPECT_TRUE(store->FReady());
  EXPECT_TRUE(store->AddEmail("new@added.example", false));
  EXPECT_TRUE(store->AddDomain("added.example", true));
  return store;
}

// What a child process reports back through a pipe: one line per saved file and per error.
struct ChildReport {
  std::vector<std::string> saved;
  std::vector<std::string> errors;
  std::string skipped;  // why the child could not set up the fault, when it could not
};

// Runs `body` in a child process over a copy of the parent's memory; the child's lines come back.
ChildReport InChild(const std::function<ChildReport()>& body) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipeEnds[0]);
    ChildReport report;
    try {
      report = body();
    } catch (const std::exception& error) {
      report.errors.push_back(std::string("unexpected: ") + error.what());
    }
    std::string text;
    for (const auto& line : report.saved) text += "saved " + line + "\n";
    for (const auto& line : report.errors) text += "error " + line + "\n";
    if (!report.skipped.empty()) text += "skip " + report.skipped + "\n";
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(pipeEnds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the child did not end normally");
  ChildReport report;
  for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::string line = text.substr(begin, end - begin);
    if (line.starts_with("saved ")) report.saved.push_back(line.substr(6));
    if (line.starts_with("error ")) report.errors.push_back(line.substr(6));
    if (line.starts_with("skip ")) report.skipped = line.substr(5);
  }
  return report;
}

std::string CannotCreate(const fs::path& file, const char* description) {
  return "Cannot create file \"" + file.string() + "\". " + description;
}

enum class List { Email, Domain };

struct Fault {
  const char* name;
  std::function<void(const ListFolder&)> apply;        // after loading, before the lists are written
  bool unprivileged;                                   // applied, then the writing runs as a plain user
  rlim_t fileSizeLimit;                                // 0: none
  std::vector<std::pair<List, const char*>> failures;  // in the order of writing: Domain, Email
  int emailRows;
  int domainRows;
};

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void ReplaceByFolder(const fs::path& file) {
  fs::remove(file);
  fs::create_directory(file);
}

const Fault kFaults[] = {
    {"DiskFullWhileWritingTheEmailList",
     [](const ListFolder&) {},
     false,
     64 << 10,
     {{List::Email, "File too large"}},
     2000,
     10},
    {"DiskFullWhileWritingTheDomainList",
     [](const ListFolder&) {},
     false,
     64 << 10,
     {{List::Domain, "File too large"}},
     10,
     2000},
    {"FolderRemoved",
     [](const ListFolder& folder) { fs::remove_all(folder.Folder()); },
     false,
     0,
     {{List::Domain, "No such file or directory"}, {List::Email, "No such file or directory"}},
     10,
     10},
    {"FolderReplacedByAFile",
     [](const ListFolder& folder) {
       fs::remove_all(folder.Folder());
       WriteFile(folder.Folder(), "a file where the folder was");
     },
     false,
     0,
     {{List::Domain, "Not a directory"}, {List::Email, "Not a directory"}},
     10,
     10},
    {"FolderNotWritable",
     [](const ListFolder& folder) { MakeReadOnly(folder.Folder()); },
     true,
     0,
     {{List::Domain, "Permission denied"}, {List::Email, "Permission denied"}},
     10,
     10},
    {"EmailListNotWritable",
     [](const ListFolder& folder) {
       fs::permissions(folder.Folder(), fs::perms::all);
       fs::permissions(folder.Email(),
                       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       fs::permissions(folder.Domain(), fs::perms::all);
     },
     true,
     0,
     {{List::Email, "Permission denied"}},
     10,
     10},
    {"EmailListReplacedByAFolder",
     [](const ListFolder& folder) { ReplaceByFolder(folder.Email()); },
     false,
     0,
     {{List::Email, "Is a directory"}},
     10,
     10},
    {"DomainListReplacedByAFolder",
     [](const ListFolder& folder) { ReplaceByFolder(folder.Domain()); },
     false,
     0,
     {{List::Domain, "Is a directory"}},
     10,
     10},
};

class WriteFault : public ::testing::TestWithParam<Fault> {};

TEST_P(WriteFault, KeepsTheOldFileShowsTheMessageAndWritesTheOtherList) {
  const Fault& fault = GetParam();
  ListFolder folder(fault.emailRows, fault.domainRows);
  std::unique_ptr<TdmTLAntiSpam> store = LoadedStore(folder);
  fault.apply(folder);

  ChildReport report = InChild([&] {
    ChildReport child;
    if (fault.unprivileged) child.skipped = testing::DropRootRights();
    if (fault.fileSizeLimit != 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
      rlimit limit{fault.fileSizeLimit, fault.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child.skipped = "cannot limit the file size";
    }
    if (!child.skipped.empty()) return child;
    CloseResult result = store->CloseLists();
    child.saved = result.saved;
    child.errors = result.ErrorMessages();
    return child;
  });
  if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;

  std::vector<std::string> expectedErrors;
  std::vector<std::string> expectedSaved;
  for (List list : {List::Domain, List::Email}) {
    fs::path file = list == List::Email ? folder.Email() : folder.Domain();
    const std::string& oldBytes = list == List::Email ? folder.EmailBytes() : folder.DomainBytes();
    int oldRows = list == List::Email ? fault.emailRows : fault.domainRows;
    auto failure = std::find_if(fault.failures.begin(), fault.failures.end(),
                                [&](const auto& entry) { return entry.first == list; });
    if (failure != fault.failures.end()) {
      expectedErrors.push_back(CannotCreate(file, failure->second));
      // The old file as it was, or the folder that took its place still empty.
      if (fs::is_regular_file(file)) {
        EXPECT_EQ(ReadFile(file), oldBytes) << file;
      } else if (fs::is_directory(file)) {
        EXPECT_TRUE(fs::is_empty(file)) << file;
      }
    } else {
      expectedSaved.push_back(file.string());
      EXPECT_EQ(LiveRows(file), static_cast<std::size_t>(oldRows) + 1) << file;
    }
  }
  EXPECT_EQ(report.errors, expectedErrors);
  EXPECT_EQ(report.saved, expectedSaved);
  if (fs::is_directory(folder.Folder())) {
    EXPECT_EQ(FolderEntries(folder.Folder()), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}))
        << "a temporary file was left behind";
  } else {
    EXPECT_FALSE(fs::exists(folder.Folder()) && !fs::is_regular_file(folder.Folder()));
  }
}

INSTANTIATE_TEST_SUITE_P(AtProgramEnd, WriteFault, ::testing::ValuesIn(kFaults),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Writes the lists in a child; with a delay, kills it when that has passed. Returns whether the
// child finished on its own.
bool CloseInChild(TdmTLAntiSpam& store, std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    CloseResult result = store.CloseLists();
    ::_exit(result.failures.empty() ? 0 : 1);
  }
  if (killAfter) {
    std::this_thread::sleep_for(*killAfter);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    throw std::runtime_error("writing failed without a kill");
  return WIFEXITED(status);
}

TEST(KilledWhileWriting, LeavesTheOldOrTheNewBytesAndNothingElse) {
  ListFolder folder(60000, 20000);
  std::unique_ptr<TdmTLAntiSpam> store = LoadedStore(folder);

  // A first run that is not killed gives the new bytes and how long writing takes.
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(CloseInChild(*store));
  auto duration =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const std::string newEmail = ReadFile(folder.Email());
  const std::string newDomain = ReadFile(folder.Domain());
  ASSERT_NE(newEmail, folder.EmailBytes());

  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> moment(0, duration.count() * 3 / 2);
  int finished = 0;
  int keptOld = 0;
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    folder.Restore();
    if (CloseInChild(*store, std::chrono::microseconds(moment(random)))) ++finished;
    std::string email = ReadFile(folder.Email());
    std::string domain = ReadFile(folder.Domain());
    ASSERT_TRUE(email == folder.EmailBytes() || email == newEmail)
        << "round " << round << ": " << email.size();
    ASSERT_TRUE(domain == folder.DomainBytes() || domain == newDomain)
        << "round " << round << ": " << domain.size();
    if (email == folder.EmailBytes()) ++keptOld;
  }
  std::printf("%d rounds over %lld us: %d finished, %d kept the old Email List\n", kRounds,
              static_cast<long long>(duration.count()), finished, keptOld);

  // The next run writes both lists and leaves no temporary file of the killed ones behind.
  folder.Restore();
  ASSERT_TRUE(CloseInChild(*store));
  EXPECT_EQ(ReadFile(folder.Email()), newEmail);
  EXPECT_EQ(ReadFile(folder.Domain()), newDomain);
  EXPECT_EQ(FolderEntries(folder.Folder()), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
}

// Only temporaries whose writer is gone are removed; a live writer's and other files stay.
TEST(KilledWhileWriting, StaleTemporariesAreRemovedOthersStay) {
  ListFolder folder(10, 10);
  std::unique_ptr<TdmTLAntiSpam> store = LoadedStore(folder);
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = ".EmailList.xml." + std::to_string(gone) + "-17.tmp";
  const std::string live = ".EmailList.xml." + std::to_string(::getppid()) + "-17.tmp";
  const std::string otherList = ".DomainList.xml.bak." + std::to_string(gone) + "-17.tmp";
  const std::string notOurs = ".EmailList.xml.notes.tmp";
  for (const std::string& name : {stale, live, otherList, notOurs}) WriteFile(folder.Folder() / name, "left");

  ASSERT_TRUE(CloseInChild(*store));
  EXPECT_EQ(FolderEntries(folder.Folder()),
            (std::set<std::string>{"DomainList.xml", "EmailList.xml", live, otherList, notOurs}));
}

}  // namespace
}  // namespace qvtl
