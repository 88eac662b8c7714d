/*
 * Runs stores against real list files in a temporary folder and compares the files afterwards with
 * what closing the lists reports. The fixture writes one row to each list; Load builds a store,
 * whose constructor already reads the files and sends problems to callbacks, and FReady tells
 * whether that worked. Tests then add rows, change files behind the store's back, and call
 * CloseLists, which returns saved paths, notes and failures. A loaded store holds its folder until
 * the close, so the last tests check how a second import fails, waits or goes without the hold.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/FolderHold.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/CollationFacts.h"
#include "tests/support/ListTexts.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::DomainListText;
using testing::EmailListText;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

// The name has an ampersand and quotes in escaped form, so comparing whole files also shows that
// the writer escapes them again just as they were read.
const std::string kEmailRow =
    "<ROW Email=\"e1@x.example\" Name=\"Sales &amp; &quot;Support&quot;\" Friend=\"TRUE\"/>";
std::string Quoted(const std::string& path) {
  std::string text(1, '"');
  text.append(path).push_back('"');
  return text;
}

// The path of each failure in order: the list to write again, or empty for one closed anyway.
std::vector<std::string> RetryPaths(const CloseResult& closed) {
  std::vector<std::string> paths;
  for (const CloseFailure& failure : closed.failures) paths.push_back(failure.retryPath);
  return paths;
}

// State 2 is what AddDomain writes for true, and 3 what it writes for false, as the rows added in
// the tests below show.
const std::string kDomainRow = "<ROW Domain=\"m.example\" State=\"2\"/>";

// A list folder with both files, and a store loaded from it.
class StoreFiles : public ::testing::Test {
 protected:
  // Writes both files whole, so a test can also call it again to get back to the starting state.
  void SetUp() override {
    WriteFile(EmailPath(), EmailListText(kEmailRow));
    WriteFile(DomainPath(), DomainListText(kDomainRow));
  }

  // Returns the store even when the load failed, so callers look at FReady or errors_. Each call
  // clears errors_ but lets waitedFor_ grow. The callbacks keep a pointer to the fixture, so a
  // store must not outlive its test.
  std::unique_ptr<TdmTLAntiSpam> Load(HoldMode hold = HoldMode::FailWhenHeld) {
    errors_.clear();
    StoreSettings settings;
    settings.hold = hold;
    settings.reportWaiting = [this](const std::string& folder) { waitedFor_.push_back(folder); };
    settings.listFolder = dir_.Folder();
    settings.reportError = [this](const Error& error) { errors_.emplace_back(error.what()); };
    return std::make_unique<TdmTLAntiSpam>(std::move(settings));
  }
  // A loaded store with a row added to each list, and the files of `folders` replaced by folders,
  // which nothing can write over.
  std::unique_ptr<TdmTLAntiSpam> LoadBothAddedWithFolders(const std::vector<std::string>& folders) {
    // EXPECT and not ASSERT, because a fatal Google Test check needs a function that returns void.
    // The folders are put in place after the load, which would otherwise fail on them itself.
    auto store = Load();
    EXPECT_TRUE(store->AddEmail("new@x.example", true));
    EXPECT_TRUE(store->AddDomain("new.example", true));
    for (const std::string& path : folders) {
      fs::remove(path);
      fs::create_directory(path);
    }
    return store;
  }

  std::string EmailPath() const { return dir_.File("EmailList.xml").string(); }
  std::string DomainPath() const { return dir_.File("DomainList.xml").string(); }

  // Both files dated an hour back, so that a rewrite would show in the time.
  void AgeFiles() {
    for (const std::string& path : {EmailPath(), DomainPath()}) {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  static fs::file_time_type Time(const std::string& path) { return fs::last_write_time(path); }

  // Finds out by trying to take the hold. When that succeeds, the new hold is a temporary that
  // ends with this expression, so asking doesn't leave the folder held.
  bool FolderHeld() const { return !platform::FolderHold::TryAcquire(dir_.Folder()); }

  TempDir dir_;
  std::vector<std::string> errors_;
  std::vector<std::string> waitedFor_;
};

TEST_F(StoreFiles, LoadsBothListsAndIsReady) {
  auto store = Load();
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(store->FReady());
  EXPECT_EQ(store->FListFolder(), dir_.Folder());
  EXPECT_EQ(store->cdsEmailList().RowCount(), 1u);
  EXPECT_EQ(store->cdsDomainList().RowCount(), 1u);
  EXPECT_FALSE(store->AddEmail("E1@X.EXAMPLE", false));
  EXPECT_FALSE(store->cdsEmailList().changeLogging);
}

TEST_F(StoreFiles, MissingEmailListStopsTheLoadAndNothingIsCreated) {
  fs::remove(EmailPath());
  WriteFile(DomainPath(), "not a list");  // would fail differently if it were read
  auto store = Load();
  ASSERT_EQ(errors_.size(), 1u);
  // The email list is opened first and its failure ends the load: the domain file, which is no
  // list at all, adds no second error, and its table stays without columns.
  EXPECT_EQ(errors_[0], "Cannot open file \"" + EmailPath() + "\". " + testing::MissingFileText());
  EXPECT_FALSE(store->FReady());
  EXPECT_EQ(store->cdsDomainList().ColumnCount(), 0u);
  CloseResult closed = store->CloseLists();
  EXPECT_TRUE(closed.saved.empty());
  EXPECT_FALSE(fs::exists(EmailPath()));
  EXPECT_EQ(ReadFile(DomainPath()), "not a list");
}

// One way to spoil the files before the load. An empty string differs from nullopt: it writes an
// empty file, while nullopt leaves the row from SetUp in place.
struct LoadFailure {
  const char* name;
  std::optional<std::string> email;  // nullopt: the file as set up
  std::optional<std::string> domain;
  std::string message;  // "<folder>" stands for the list folder
};

// StoreFiles is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class StoreLoadFailures : public StoreFiles, public ::testing::WithParamInterface<LoadFailure> {};

// Expects exactly one error, so a failed load must stop at its first problem. Closing afterwards
// must not create the missing email file, although a ready store does write a missing list again.
TEST_P(StoreLoadFailures, ReportsTheMessageAndIsNotReady) {
  const LoadFailure& c = GetParam();
  if (c.email) WriteFile(EmailPath(), *c.email);
  if (c.domain) WriteFile(DomainPath(), *c.domain);
  std::string message = c.message;
  if (std::size_t at = message.find("<folder>"); at != std::string::npos)
    message.replace(at, 8, dir_.Folder());
  auto store = Load();
  EXPECT_EQ(errors_, std::vector<std::string>{message});
  EXPECT_FALSE(store->FReady());
  // Even with its file gone, a list of a store that is not ready is not written.
  fs::remove(EmailPath());
  EXPECT_TRUE(store->CloseLists().saved.empty());
  EXPECT_FALSE(fs::exists(EmailPath()));
}

// Key and packet errors come as they are, while an empty packet and binding errors have the
// component name in front. Keys are compared ignoring case, so a.example and A.EXAMPLE collide,
// and the email case shows that a non-identical spelling of one address can collide too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreLoadFailures,
    ::testing::Values(
        LoadFailure{
            "DomainKeyViolation", std::nullopt,
            DomainListText("<ROW Domain=\"a.example\" State=\"2\"/><ROW Domain=\"A.EXAMPLE\" State=\"3\"/>"),
            "Key violation."},
        LoadFailure{"EmailKeyViolationOfAnAsciiVariant",
                    EmailListText("<ROW Email=\"" + std::string(testing::kAsciiVariant.ascii) +
                                  "\"/><ROW Email=\"" + testing::kAsciiVariant.text + "\"/>"),
                    std::nullopt, "Key violation."},
        LoadFailure{"EmptyEmailList", "", std::nullopt, "cdsEmailList: Missing data provider or data packet"},
        LoadFailure{"NarrowEmailField", testing::Packet(testing::EmailFields(testing::kNarrowEmailField)),
                    std::nullopt,
                    "cdsEmailList: Size mismatch for field 'Email', expecting: 256 actual: 100"},
        LoadFailure{"DomainWithoutState", std::nullopt, testing::Packet(testing::kDomainField),
                    "cdsDomainList: Field 'State' not found"},
        LoadFailure{"MalformedDomainList", std::nullopt, "<DATAPACKET><ROWDATA/></DATAPACKET>",
                    "Datapacket contains no meta data."}),
    [](const ::testing::TestParamInfo<LoadFailure>& param) { return std::string(param.param.name); });

TEST_F(StoreFiles, ListThatIsAFolderCannotBeOpened) {
  fs::remove(DomainPath());
  fs::create_directory(DomainPath());
  auto store = Load();
  EXPECT_EQ(errors_, std::vector<std::string>{"Cannot open file \"" + DomainPath() + "\". " +
                                              testing::FolderAsFileText()});
}

// Adding a known key changes nothing, even with another flag: M.EXAMPLE is added with false, yet
// m.example keeps State 2. Content and times are both checked, since a rewrite with the same text
// would show only in the time.
TEST_F(StoreFiles, NoRowAddedLeavesBothFilesUntouched) {
  AgeFiles();
  auto emailTime = Time(EmailPath());
  auto domainTime = Time(DomainPath());
  auto store = Load();
  EXPECT_FALSE(store->AddEmail("e1@x.example", true));
  EXPECT_FALSE(store->AddDomain("M.EXAMPLE", false));
  CloseResult closed = store->CloseLists();
  EXPECT_TRUE(closed.saved.empty());
  EXPECT_TRUE(closed.failures.empty());
  EXPECT_EQ(ReadFile(EmailPath()), EmailListText(kEmailRow));
  EXPECT_EQ(ReadFile(DomainPath()), DomainListText(kDomainRow));
  EXPECT_EQ(Time(EmailPath()), emailTime);
  EXPECT_EQ(Time(DomainPath()), domainTime);
}

// The two lists place new rows differently: emails go at the end and take the address as Name,
// while domains are sorted by key, so b.example comes before m.example and z.example after it.
TEST_F(StoreFiles, AddedRowsAreWrittenInTheListsOwnForm) {
  AgeFiles();
  auto store = Load();
  EXPECT_TRUE(store->AddEmail("e2@x.example", false));
  EXPECT_TRUE(store->AddDomain("b.example", false));  // sorts before m.example
  EXPECT_TRUE(store->AddDomain("z.example", true));
  CloseResult closed = store->CloseLists();
  // The domain list comes first in the result, although the email list is the first one loaded.
  EXPECT_EQ(closed.saved, (std::vector<std::string>{DomainPath(), EmailPath()}));
  EXPECT_TRUE(closed.failures.empty());
  EXPECT_EQ(
      ReadFile(EmailPath()),
      EmailListText(kEmailRow + "<ROW Email=\"e2@x.example\" Name=\"e2@x.example\" Friend=\"FALSE\"/>"));
  EXPECT_EQ(ReadFile(DomainPath()), DomainListText("<ROW Domain=\"b.example\" State=\"3\"/>" + kDomainRow +
                                                   "<ROW Domain=\"z.example\" State=\"2\"/>"));
  EXPECT_TRUE(store->CloseLists().saved.empty()) << "closed lists are not written twice";
}

TEST_F(StoreFiles, OnlyTheChangedListIsWritten) {
  AgeFiles();
  auto domainTime = Time(DomainPath());
  auto store = Load();
  EXPECT_TRUE(store->AddEmail("new@x.example", true));
  EXPECT_EQ(store->CloseLists().saved, std::vector<std::string>{EmailPath()});
  EXPECT_EQ(Time(DomainPath()), domainTime);
}

// No row is added here: the missing file alone is reason enough to write, and the loaded rows are
// what it gets.
TEST_F(StoreFiles, ListDeletedAfterLoadingIsWrittenAgain) {
  auto store = Load();
  fs::remove(DomainPath());
  EXPECT_EQ(store->CloseLists().saved, std::vector<std::string>{DomainPath()});
  EXPECT_EQ(ReadFile(DomainPath()), DomainListText(kDomainRow));
}

// Another program (the mail application) replaces or rewrites a list between the load and the
// write: its rows stay, and this import's additions are added to them.
TEST_F(StoreFiles, ListChangedByAnotherProgramAfterLoadingKeepsItsRowsAndGetsTheAdditions) {
  const std::string theirRow = "<ROW Email=\"theirs@x.example\" Name=\"t\" Friend=\"FALSE\"/>";
  const std::string sameAsMine = "<ROW Email=\"Mine2@X.example\" Name=\"m\" Friend=\"FALSE\"/>";
  const std::string mine1 = "<ROW Email=\"mine1@x.example\" Name=\"mine1@x.example\" Friend=\"TRUE\"/>";
  const struct {
    const char* name;
    bool renamedIntoPlace;
  } cases[] = {{"renamed into place", true}, {"rewritten in place", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the files back for the second round. The store of the first round is gone by then, as
    // it lives inside the loop body.
    SetUp();
    auto store = Load();
    EXPECT_TRUE(store->AddEmail("mine1@x.example", true));
    EXPECT_TRUE(store->AddEmail("mine2@x.example", false));
    const std::string theirs = EmailListText(kEmailRow + theirRow + sameAsMine);
    if (c.renamedIntoPlace) {
      WriteFile(dir_.File("new.xml"), theirs);
      fs::rename(dir_.File("new.xml"), EmailPath());
    } else {
      WriteFile(EmailPath(), theirs);
      // The rewrite can come so soon after the load that both get the same file time, so the time
      // is moved on by two seconds to make the change visible.
      fs::last_write_time(EmailPath(), fs::last_write_time(EmailPath()) + std::chrono::seconds(2));
    }

    CloseResult closed = store->CloseLists();

    // The result is e1, theirs, Mine2 and then mine1: the changed file in its own order, followed
    // by the one addition it didn't have yet.
    EXPECT_EQ(ReadFile(EmailPath()), EmailListText(kEmailRow + theirRow + sameAsMine + mine1));
    EXPECT_EQ(closed.saved, std::vector<std::string>{EmailPath()});
    EXPECT_TRUE(closed.failures.empty());
    // A merge that worked is told as a note and not as a failure, so callers that look only at
    // failures will not see it.
    EXPECT_EQ(closed.notes, std::vector<std::string>{Quoted(EmailPath()) +
                                                     " was changed by another program after it was "
                                                     "loaded: this import's additions were added to the "
                                                     "changed file."});
  }
}

TEST_F(StoreFiles, ChangedListThatNoLongerLoadsIsNotWrittenOverAndTheResultGoesBeside) {
  auto store = Load();
  EXPECT_TRUE(store->AddEmail("mine@x.example", true));
  const std::string theirs = DomainListText("<ROW Domain=\"theirs.example\" State=\"3\"/>");
  WriteFile(EmailPath(), "their email list");
  WriteFile(DomainPath(), theirs);  // nothing added to it: not written, whatever it holds

  CloseResult closed = store->CloseLists();

  EXPECT_EQ(ReadFile(EmailPath()), "their email list");
  // The file beside the list is complete in itself: the rows as first loaded plus the addition,
  // not the addition alone.
  EXPECT_EQ(
      ReadFile(EmailPath() + ".imported"),
      EmailListText(kEmailRow + "<ROW Email=\"mine@x.example\" Name=\"mine@x.example\" Friend=\"TRUE\"/>"));
  EXPECT_EQ(ReadFile(DomainPath()), theirs);
  EXPECT_TRUE(closed.saved.empty());
  EXPECT_EQ(closed.ErrorMessages(),
            std::vector<std::string>{Quoted(EmailPath()) +
                                     " was changed by another program after it was loaded "
                                     "and no longer loads (Mismatch in datapacket.): nothing "
                                     "was written over it; this import's result is in " +
                                     Quoted(EmailPath() + ".imported") + "."});
  // Closed all the same: there is nothing to write again.
  EXPECT_EQ(RetryPaths(closed), std::vector<std::string>{std::string()});
  EXPECT_TRUE(store->CloseLists().failures.empty());
}

// A list that can't be written stays open with its additions, and its path comes back as
// retryPath. The other list is written and closed in the same call.
TEST_F(StoreFiles, FailureWritingOneListDoesNotStopTheOther) {
  auto store = LoadBothAddedWithFolders({DomainPath()});
  CloseResult closed = store->CloseLists();
  EXPECT_EQ(closed.ErrorMessages(), std::vector<std::string>{"Cannot create file \"" + DomainPath() + "\". " +
                                                             testing::FolderAsFileText()});
  EXPECT_EQ(closed.saved, std::vector<std::string>{EmailPath()});
  EXPECT_EQ(RetryPaths(closed), std::vector<std::string>{DomainPath()});
  EXPECT_NE(ReadFile(EmailPath()).find("new@x.example"), std::string::npos);

  // The list that failed stays open: once the cause is gone, closing again writes it, and only it.
  fs::remove(DomainPath());
  // The same store is closed a second time. It reports only the domain list, because the email
  // list was already closed by the first call.
  closed = store->CloseLists();
  EXPECT_TRUE(closed.failures.empty());
  EXPECT_EQ(closed.saved, std::vector<std::string>{DomainPath()});
  EXPECT_NE(ReadFile(DomainPath()).find("new.example"), std::string::npos);
  EXPECT_TRUE(store->CloseLists().saved.empty());
}

TEST_F(StoreFiles, AbandonedListIsNotTriedAgain) {
  auto store = LoadBothAddedWithFolders({DomainPath(), EmailPath()});
  CloseResult closed = store->CloseLists();
  EXPECT_EQ(RetryPaths(closed), (std::vector<std::string>{DomainPath(), EmailPath()}));
  // Takes the retryPath of a failure to name the list. Both obstacles are removed afterwards, so
  // the domain file stays away because it was abandoned and not because it still couldn't be
  // written.
  store->AbandonList(DomainPath());
  fs::remove(DomainPath());
  fs::remove(EmailPath());
  closed = store->CloseLists();
  EXPECT_TRUE(closed.failures.empty());
  EXPECT_EQ(closed.saved, std::vector<std::string>{EmailPath()});
  EXPECT_FALSE(fs::exists(DomainPath()));
}

// The lists are written side by side; what went wrong is told in the order of the close.
TEST_F(StoreFiles, FailuresWritingBothListsAreToldDomainListFirst) {
  auto store = Load();
  EXPECT_TRUE(store->AddEmail("new@x.example", true));
  EXPECT_TRUE(store->AddDomain("new.example", true));
  for (const std::string& path : {DomainPath(), EmailPath()}) {
    fs::remove(path);
    fs::create_directory(path);
  }
  CloseResult closed = store->CloseLists();
  EXPECT_EQ(closed.ErrorMessages(),
            (std::vector<std::string>{
                "Cannot create file \"" + DomainPath() + "\". " + testing::FolderAsFileText(),
                "Cannot create file \"" + EmailPath() + "\". " + testing::FolderAsFileText()}));
  EXPECT_TRUE(closed.saved.empty());
}

// Score is not among the expected fields, so the list loads and takes rows, and the trouble shows
// only on writing. The refusal must leave the old file as it was and must not keep the domain list
// from being saved.
TEST_F(StoreFiles, ListTheWriterCannotProduceKeepsItsFile) {
  // A loaded field type that has no text in the XML form: the writer refuses the whole list.
  const std::string email =
      testing::Packet(testing::kEmailFields + "<FIELD attrname=\"Score\" fieldtype=\"r10\"/>");
  WriteFile(EmailPath(), email);
  auto store = Load();
  // Shows the load error when the store isn't ready; errors_ is checked first because it may be
  // empty.
  ASSERT_TRUE(store->FReady()) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_TRUE(store->AddEmail("new@x.example", true));
  EXPECT_TRUE(store->AddDomain("new.example", true));
  CloseResult closed = store->CloseLists();
  EXPECT_EQ(closed.ErrorMessages(), std::vector<std::string>{"Fieldtype not supported for XML."});
  EXPECT_EQ(closed.saved, std::vector<std::string>{DomainPath()});
  EXPECT_EQ(ReadFile(EmailPath()), email);
}

#ifndef _WIN32
TEST_F(StoreFiles, SymbolicLinkIsWrittenThrough) {
  fs::create_directory(dir_.File("real"));
  fs::rename(EmailPath(), dir_.File("real/EmailList.xml"));
  // The target is relative, so it is looked up from the folder that holds the link. Replacing the
  // link itself by a rename would leave a plain file here and the old rows in the real one, which
  // the two checks at the end would catch.
  fs::create_symlink("real/EmailList.xml", EmailPath());
  auto store = Load();
  ASSERT_TRUE(store->FReady());
  EXPECT_TRUE(store->AddEmail("linked@x.example", true));
  store->CloseLists();
  EXPECT_TRUE(fs::is_symlink(EmailPath()));
  EXPECT_NE(ReadFile(dir_.File("real/EmailList.xml")).find("linked@x.example"), std::string::npos);
}
#endif

TEST_F(StoreFiles, DryRunWritesNothingAndTellsWhatItWouldWrite) {
  AgeFiles();
  auto emailTime = Time(EmailPath());
  auto store = Load();
  EXPECT_TRUE(store->AddEmail("new@x.example", true));
  // The first option asks for a dry run and the second for a backup. The dry run wins: saved names
  // the list that would be written, but neither the list nor a .bak file is touched.
  CloseResult closed = store->CloseLists(CloseOptions{true, true});
  EXPECT_EQ(closed.saved, std::vector<std::string>{EmailPath()});
  EXPECT_EQ(ReadFile(EmailPath()), EmailListText(kEmailRow));
  EXPECT_EQ(Time(EmailPath()), emailTime);
  EXPECT_FALSE(fs::exists(EmailPath() + ".bak"));
}

TEST_F(StoreFiles, BackupKeepsTheReplacedFile) {
  auto store = Load();
  EXPECT_TRUE(store->AddEmail("new@x.example", true));
  store->CloseLists(CloseOptions{false, true});
  // The copy holds the text from before the close, without the new row.
  EXPECT_EQ(ReadFile(EmailPath() + ".bak"), EmailListText(kEmailRow));
  EXPECT_NE(ReadFile(EmailPath()).find("new@x.example"), std::string::npos);
  EXPECT_FALSE(fs::exists(DomainPath() + ".bak")) << "an unchanged list is not copied";
}

// The POSIX forms of the sharing rule and of the user's data folder; the Windows forms are tested
// with the platform layer (platform/windows).
#ifndef _WIN32
TEST_F(StoreFiles, ListHeldOpenForWritingIsNotLoaded) {
  // The descriptor has to stay open for the whole load, since it is what makes the domain list
  // busy. It is closed right after, ahead of the skip, which leaves the test at once.
  int writer = ::open(DomainPath().c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  auto store = Load();
  ::close(writer);
  if (store->FReady()) GTEST_SKIP() << "this file system gives no leases, so writers cannot be seen";
  EXPECT_EQ(errors_,
            std::vector<std::string>{"Cannot open file \"" + DomainPath() + "\". Device or resource busy"});
}

TEST_F(StoreFiles, DefaultFolderIsBelowTheUsersDataFolder) {
  fs::path folder = dir_.Path() / "Quorvalen" / "Pavrok" / "Tessaline";
  fs::create_directories(folder);
  fs::rename(EmailPath(), folder / "EmailList.xml");
  fs::rename(DomainPath(), folder / "DomainList.xml");
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied into a string because the setenv that follows may make the pointer from getenv invalid.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", dir_.Path().c_str(), 1);
  // The folder is worked out in the constructor, so the variable needs to be set only around this
  // line and is put back before the checks, whatever they find.
  TdmTLAntiSpam store(StoreSettings{});
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(store.FListFolder(), folder.string() + "/");
  EXPECT_TRUE(store.FReady());
}
#endif

TEST_F(StoreFiles, SlotDestroyWritesAndDropsTheStore) {
  StoreSettings settings;
  settings.listFolder = dir_.Path().string();  // without the separator: added
  AntiSpamStoreSlot slot(std::move(settings));
  TdmTLAntiSpam& store = slot.GetOrCreate();
  ASSERT_TRUE(store.FReady());
  EXPECT_TRUE(store.AddDomain("slot.example", true));
  // Closes the lists and deletes the store, so the reference taken from GetOrCreate must not be
  // used after this. A second Destroy finds no store and returns an empty result.
  CloseResult closed = slot.Destroy();
  EXPECT_EQ(closed.saved, std::vector<std::string>{DomainPath()});
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_TRUE(slot.Destroy().saved.empty());
}

// A list folder that ends in a separator the system takes ("/" on Windows too) gets no second one
// before the file names; one without gets the system's.
TEST_F(StoreFiles, ListFolderGetsOneSeparatorBeforeTheFileNames) {
  const std::string folder = dir_.Path().string();
  const std::string separator(1, platform::PathSeparator());
  // Where the system's separator is "/", the last two cases are the same; on Windows they differ,
  // and the "/" that was given is kept.
  const struct {
    std::string given;
    std::string used;
  } cases[] = {
      {folder, folder + separator},
      {folder + "/", folder + "/"},
      {folder + separator, folder + separator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    StoreSettings settings;
    settings.listFolder = c.given;
    // Lives for one round, so it is gone before the next store loads from the same folder.
    TdmTLAntiSpam store(std::move(settings));
    EXPECT_EQ(store.FListFolder(), c.used);
    EXPECT_TRUE(store.FReady());
  }
}

TEST_F(StoreFiles, ListFolderIsHeldFromTheLoadToTheEndOfTheWrite) {
  auto store = Load();
  ASSERT_TRUE(store->FReady());
  EXPECT_TRUE(FolderHeld());
  EXPECT_TRUE(store->AddEmail("new@x.example", true));
  // The close lets the folder go, not the end of the store, which still exists when the folder is
  // checked.
  store->CloseLists();
  EXPECT_FALSE(FolderHeld());
}

TEST_F(StoreFiles, FolderHeldByAnotherImport) {
  // A hold taken in this same process stands for the other import, as a second attempt is refused
  // here too.
  std::optional<platform::FolderHold> other = platform::FolderHold::TryAcquire(dir_.Folder());
  ASSERT_TRUE(other);

  auto refused = Load(HoldMode::FailWhenHeld);
  EXPECT_FALSE(refused->FReady());
  EXPECT_EQ(errors_,
            std::vector<std::string>{"Another import holds the lists in \"" + dir_.Folder() + "\"."});
  EXPECT_TRUE(waitedFor_.empty());

  auto unheld = Load(HoldMode::None);  // a dry run
  EXPECT_TRUE(unheld->FReady());
  unheld.reset();

  // Lets the folder go while the main thread waits inside Load. The 50 milliseconds give Load time
  // to find the folder held and report it, which waitedFor_ then shows as a single entry.
  std::thread otherEnds([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other.reset();
  });
  auto waited = Load(HoldMode::WaitWhenHeld);
  // Joined before other is looked at again, as the thread changes it.
  otherEnds.join();
  EXPECT_TRUE(waited->FReady());
  EXPECT_EQ(waitedFor_, std::vector<std::string>{dir_.Folder()});
  EXPECT_FALSE(other);
}

TEST_F(StoreFiles, StoreThatDidNotLoadLetsTheFolderGo) {
  fs::remove(EmailPath());
  auto store = Load();
  EXPECT_FALSE(store->FReady());
  // There is no close here: destroying the store is enough to free the folder.
  store.reset();
  EXPECT_FALSE(FolderHeld());
}

}  // namespace
}  // namespace qvtl
