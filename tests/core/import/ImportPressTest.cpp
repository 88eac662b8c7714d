// One press of Import as the window and the command share it: what each kind of end gives, and
// that a refused backup file leaves the view and the lists untouched.
#include "core/import/ImportPress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/TableBuilder.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

// Counts what the import tells the window; `onEvents` runs inside ProcessPendingEvents.
class CountingView : public ImportView {
 public:
  // Every callback adds to this one total, ProcessPendingEvents included, so zero means the view
  // heard nothing at all.
  int calls = 0;
  // Empty unless a test sets it. It runs after the increment, so it sees its own call counted, and
  // an exception it throws travels out through the running import.
  std::function<void()> onEvents;

  void AddAcceptedLine(std::string_view) override { ++calls; }
  void AddSkippedLine(std::string_view) override { ++calls; }
  void ShowValidCount(ImportCount) override { ++calls; }
  void ShowSkippedCount(ImportCount) override { ++calls; }
  void ProcessPendingEvents() override {
    ++calls;
    if (onEvents) onEvents();
  }
};

// Two distinct records in one section, so a completed run has 2 to add and none to skip.
constexpr std::string_view kTwoFriends = "[Data - Friends]\r\nDATA_FRIENDS=a@b,1\r\nDATA_FRIENDS=c@d,1\r\n";

class ImportPress : public ::testing::Test {
 protected:
  // Each call writes the same backup.fbk again in the test's own folder and returns its path.
  std::string Backup(std::string_view bytes = kTwoFriends) {
    testing::WriteFile(dir_.File("backup.fbk"), bytes);
    return dir_.File("backup.fbk").string();
  }

  testing::TempDir dir_;
  // Rises only when the slot runs its factory, so zero proves that no store was ever made. It
  // stands before slot_, whose factory refers to it.
  int storesMade_ = 0;
  AntiSpamStoreSlot slot_{[this] {
    ++storesMade_;
    return std::make_unique<TdmTLAntiSpam>(testing::EmailTable(), testing::DomainTable());
  }};
  CountingView view_;
  // Starts at -1, which no count of lines can give, so counters left alone can be told from
  // counters reset to 0.
  ImportCounters counters_{-1, -1, -1};
};

TEST_F(ImportPress, CompletedRunGivesTheRecordsAdded) {
  const PressResult press = PressImport(Backup(), view_, slot_, &counters_);
  EXPECT_EQ(press.outcome, PressOutcome::Completed);
  EXPECT_EQ(press.added, 2);
  EXPECT_EQ(press.error, "");
  EXPECT_EQ(counters_, (ImportCounters{2, 2, 0}));
}

TEST_F(ImportPress, NoExistingFileIsRefusedBeforeTheListsAreLoaded) {
  // Three ways to name no file: a name that is not there, a folder instead of a file, and an empty
  // path.
  for (const std::string& path : {dir_.File("missing.fbk").string(), dir_.Path().string(), std::string()}) {
    SCOPED_TRACE(path);
    const PressResult press = PressImport(path, view_, slot_, &counters_);
    EXPECT_EQ(press.outcome, PressOutcome::Missing);
    EXPECT_EQ(press.added, 0);
    EXPECT_EQ(press.error, "");
    EXPECT_FALSE(BackupFileFound(path));
  }
  EXPECT_EQ(storesMade_, 0);
  EXPECT_EQ(view_.calls, 0);
  // Still -1, so a refused press does not even reset the counters.
  EXPECT_EQ(counters_, (ImportCounters{-1, -1, -1}));
  EXPECT_TRUE(BackupFileFound(Backup()));
}

TEST_F(ImportPress, StoreThatDidNotLoadRunsNothing) {
  testing::TempDir emptyFolder;
  StoreSettings settings;
  // The folder holds no lists, so the load fails. The error goes to an empty reportError, and the
  // press only finds that there is no store.
  settings.listFolder = emptyFolder.Folder();
  settings.reportError = [](const Error&) {};
  settings.hold = HoldMode::None;
  AntiSpamStoreSlot notLoaded(std::move(settings));
  const PressResult press = PressImport(Backup(), view_, notLoaded);
  EXPECT_EQ(press.outcome, PressOutcome::NotRun);
  EXPECT_EQ(press.added, 0);
  EXPECT_EQ(press.error, "");
  EXPECT_EQ(view_.calls, 0);
}

TEST_F(ImportPress, ErrorEndsTheRunAndBecomesItsMessage) {
  view_.onEvents = [this] {
    // The throw comes from the first ProcessPendingEvents that is at least the fourth call on the
    // view. The counters checked below place it after the first record was counted and before the
    // second.
    if (view_.calls > 3) throw Error("the system asked the program to end");
  };
  const PressResult press = PressImport(Backup(), view_, slot_, &counters_);
  EXPECT_EQ(press.outcome, PressOutcome::Failed);
  // One record had been counted by then, yet a failed press gives 0 here. The partial count is
  // found only in counters_.
  EXPECT_EQ(press.added, 0);
  EXPECT_EQ(press.error, "the system asked the program to end");
  EXPECT_EQ(counters_, (ImportCounters{1, 1, 0}));
}

TEST_F(ImportPress, RunOfAFileThatHasGoneSinceItWasFoundFails) {
  // Calls the run directly, without the look for the file that makes PressImport answer Missing.
  // The same absent file therefore turns up as an error on opening.
  const PressResult press = RunImportPress(dir_.File("gone.fbk").string(), view_, slot_, &counters_);
  EXPECT_EQ(press.outcome, PressOutcome::Failed);
  EXPECT_EQ(press.error, "File not found");
}

}  // namespace
}  // namespace qvtl
