#include "cli/ImportCommand.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

#include "cli/ImportReport.h"
#include "core/base/QvError.h"
#include "core/import/BackupFileImport.h"
#include "core/import/ErrorText.h"
#include "core/import/ImportMessages.h"
#include "core/import/ImportPress.h"
#include "core/import/ListsEnd.h"
#include "core/platform/CodePage.h"
#include "core/platform/EndRequest.h"
#include "core/store/QVTLDataAntiSpam.h"

namespace qvtl::cli {
namespace {

constexpr std::string_view kEndRequested = "the system asked the program to end";

// A one-line count of the running import on standard error, redrawn a few times a second.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Tick(std::string_view file, ImportCount valid, ImportCount skipped) {
    // The clock is read only every few lines: a backup file can have millions of them.
    if (!enabled_ || (++ticks_ % 64) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    std::cerr << '\r' << file << ": " << valid << " valid, " << skipped << " skipped\x1b[K" << std::flush;
    shown_ = true;
  }

  void Clear() {
    if (shown_) std::cerr << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  unsigned ticks_ = 0;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// The system's requests to end the program (SIGTERM, a closed terminal, Ctrl+C): the run in
// progress stops at its next entry line, the backup files after it are not read, and the lists
// are written with what was added, as at the end of an import. Before the lists are loaded there
// is nothing to write, and the program may be waiting for another import's hold: it ends at once.
// So it does when the run does not reach its next line in time (a backup file read from a pipe
// that gives nothing more): the lists then stay as they were.
class EndRequests {
 public:
  EndRequests() : watch_([this] { Request(); }) {}

  bool Requested() const { return requested_.load(); }
  // The lists are loaded (or about to be written): from now on a request is answered by writing.
  void ListsLoaded() {
    if (listsLoaded_.load() && !requested_.load()) return;
    const std::lock_guard lock(mutex_);
    listsLoaded_.store(true);
    if (requested_.load()) {
      answered_ = true;
      answeredCondition_.notify_all();
    }
  }
  // The lists are about to be written: every request, now or later, is answered by that.
  void Writing() {
    const std::lock_guard lock(mutex_);
    listsLoaded_.store(true);
    answered_ = true;
    answeredCondition_.notify_all();
  }
  // Throws when the system asked the program to end: the run stops.
  void StopWhenRequested() {
    ListsLoaded();
    if (Requested()) throw Error(std::string(kEndRequested));
  }

 private:
  static constexpr std::chrono::seconds kTimeToAnswer{10};

  // On the watch's thread.
  void Request() {
    std::unique_lock lock(mutex_);
    requested_.store(true);
    if (listsLoaded_.load() && answeredCondition_.wait_for(lock, kTimeToAnswer, [this] { return answered_; }))
      return;
    std::cerr << "qvtl: " << kEndRequested << std::endl;
    std::_Exit(kExitFailed);
  }

  std::mutex mutex_;  // a request and the loading of the lists come one after the other
  std::condition_variable answeredCondition_;
  bool answered_ = false;
  std::atomic<bool> requested_{false};
  std::atomic<bool> listsLoaded_{false};
  platform::EndRequestWatch watch_;
};

// The window's side of a run: keeps the lines and the counts that the window would show.
class RecordingView final : public ImportView {
 public:
  RecordingView(ImportRun& run, bool keepAccepted, ProgressLine& progress, EndRequests& endRequests)
      : run_(run),
        keepAccepted_(keepAccepted),
        progress_(progress),
        endRequests_(endRequests),
        file_(ForTerminal(run.file)) {}

  void AddAcceptedLine(std::string_view text) override {
    if (keepAccepted_) run_.accepted.Add(text);
  }
  void AddSkippedLine(std::string_view text) override { run_.skipped.Add(text); }
  void ShowValidCount(ImportCount n) override { valid_ = n; }
  void ShowSkippedCount(ImportCount n) override { skipped_ = n; }
  void ProcessPendingEvents() override {
    endRequests_.StopWhenRequested();
    progress_.Tick(file_, valid_, skipped_);
  }

 private:
  ImportRun& run_;
  bool keepAccepted_;
  ProgressLine& progress_;
  EndRequests& endRequests_;
  std::string file_;
  ImportCount valid_ = 0;
  ImportCount skipped_ = 0;
};

// One press of Import with `path` in the edit box. `loadError` is where the store's reporter
// puts the message of a list that failed to load.
ImportRun ImportOne(const std::string& path, AntiSpamStoreSlot& slot, std::optional<std::string>& loadError,
                    bool keepAccepted, ProgressLine& progress, EndRequests& endRequests) {
  ImportRun run;
  run.file = path;
  RecordingView view(run, keepAccepted, progress, endRequests);
  loadError.reset();
  const PressResult press = PressImport(path, view, slot, &run.counters);
  run.outcome = press.outcome;
  switch (press.outcome) {
    case PressOutcome::Missing:
      run.message = std::string(kBackupFileNotLocated);
      return run;
    case PressOutcome::Completed:
      run.message = RecordsImportedMessage(press.added);
      break;
    case PressOutcome::NotRun:
      if (loadError) run.message = ErrorBoxText(*loadError);
      break;
    case PressOutcome::Failed:
      run.message = ErrorBoxText(press.error);
      break;
  }
  progress.Clear();
  return run;
}

// The command's end of the lists: one attempt, no Retry; what it did goes into the report.
class EndRecord final : public ListsEndFace {
 public:
  explicit EndRecord(ImportEnd& end) : end_(end) {}

  std::vector<std::string> notes;

  // One attempt: a list that could not be written keeps this import's result beside it as
  // "<file name>.imported", as the window's Cancel does, so that its additions are not lost.
  bool Written(TdmTLAntiSpam& lists, const CloseResult& result) override {
    end_.written = result.saved;
    end_.errors = result.ErrorMessages();
    notes = result.notes;
    for (const CloseFailure& failure : result.failures) {
      if (failure.retryPath.empty()) continue;
      const TdmTLAntiSpam::SetAside setAside = lists.SetListAside(failure.retryPath);
      end_.errors.push_back(setAside.message);
    }
    return false;
  }
  void Failed(const std::string& message) override { end_.errors.push_back(message); }

 private:
  ImportEnd& end_;
};

}  // namespace

ImportCommand::ImportCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "import", "Import Filtrano 4.0 backup files into the Email List and the Domain List")),
      listsDir_(*command_) {
  command_->add_flag("--dry-run", dryRun_, "Import in memory only: write no list file at the end");
  command_->add_flag("--backup", backup_, "Keep each replaced list file as <file name>.bak beside it");
  command_->add_flag("--no-wait", noWait_,
                     "When another import holds the lists, fail at once instead of waiting for it");
  command_->add_flag("--json", json_, "Write one JSON object on standard output instead of text");
  command_->add_flag("--quiet", quiet_, "Show no progress on standard error");
  AddCodePageOption(*command_, codePageName_);
  command_->add_option("BACKUP", backups_, "Backup files (.fbk), imported in the order given")
      ->type_name("FILE")
      ->required();
  command_->footer(
      "Each backup file is imported as one press of Import in the window would import it, all into\n"
      "the same lists; at the end every list that changed (or whose file has gone) is written back.\n"
      "The list folder is held from the first load to the last write: a second import of the same\n"
      "lists waits for it (--no-wait: fails at once); a dry run takes no hold.\n\n"
      "Example: qvtl import --backup --lists-dir " QVTL_EXAMPLE_LISTS_DIR
      " Filtrano.fbk\n\n"
      "Exit status: 0 every backup file was imported and the lists were written, 1 a backup file\n"
      "was missing or a run failed or did not start (a list did not load, or the lists were held\n"
      "with --no-wait) or a list or standard output could not be written, 2 usage error.");
}

int ImportCommand::Run() const {
  const auto codePage = OpenCodePage(codePageName_);
  if (listsDir_.DefaultFolderUnknown()) {
    std::cerr << "qvtl: " << kNoDefaultListFolder << std::endl;
    return kExitFailed;
  }
  std::optional<std::string> loadError;
  StoreSettings settings;
  settings.listFolder = listsDir_.Folder();
  settings.codePage = codePage;
  settings.reportError = [&loadError](const Error& error) { loadError = error.what(); };
  settings.hold = dryRun_ ? HoldMode::None : noWait_ ? HoldMode::FailWhenHeld : HoldMode::WaitWhenHeld;
  settings.reportWaiting = [&codePage](const std::string& folder) {
    std::cerr << "qvtl: another import holds the lists in \"" << ForTerminal(folder, *codePage)
              << "\"; waiting for it to end" << std::endl;
  };
  EndRequests endRequests;
  AntiSpamStoreSlot slot(std::move(settings));

  ProgressLine progress(!quiet_ && StandardErrorIsTerminal());
  StandardOutputWatch output;
  std::vector<ImportRun> runs;
  bool allCompleted = true;
  for (const std::string& path : backups_) {
    if (endRequests.Requested()) break;
    ImportRun run = ImportOne(path, slot, loadError, json_, progress, endRequests);
    allCompleted = allCompleted && run.outcome == RunOutcome::Completed;
    if (json_) {
      runs.push_back(std::move(run));
    } else {
      PrintRun(run, *codePage);
      output.Check();
    }
  }

  endRequests.Writing();  // what was added is written even when the system asks to end now
  if (endRequests.Requested()) {
    allCompleted = false;
    std::cerr << "qvtl: " << kEndRequested << "; writing what was added" << std::endl;
  }
  ImportEnd end;
  end.dryRun = dryRun_;
  EndRecord record(end);
  WriteListsAtTheEnd(slot, CloseOptions{dryRun_, backup_}, record);

  for (const std::string& note : record.notes)
    std::cerr << "qvtl: " << ForTerminal(note, *codePage) << std::endl;
  if (json_) {
    if (!WriteImportJson(runs, end, *codePage, WriteStandardOutput)) {
      ReportStandardOutputFailure(errno);
      return kExitFailed;
    }
    if (dryRun_ && !quiet_) std::cerr << "qvtl: dry run: no list file was written" << std::endl;
  } else {
    PrintEnd(end, *codePage);
    if (!output.Report()) return kExitFailed;
  }
  return allCompleted && end.errors.empty() ? kExitOk : kExitFailed;
}

}  // namespace qvtl::cli
