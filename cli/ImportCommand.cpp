#include "cli/ImportCommand.h"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>

#include "cli/ImportReport.h"
#include "core/base/QvError.h"
#include "core/import/BackupFileImport.h"
#include "core/import/ErrorText.h"
#include "core/import/ImportMessages.h"
#include "core/platform/CodePage.h"
#include "core/platform/Platform.h"
#include "core/store/QVTLDataAntiSpam.h"

namespace qvtl::cli {
namespace {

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

// The window's side of a run: keeps the lines and the counts that the window would show.
class RecordingView final : public ImportView {
 public:
  RecordingView(ImportRun& run, bool keepAccepted, ProgressLine& progress)
      : run_(run), keepAccepted_(keepAccepted), progress_(progress), file_(ForTerminal(run.file)) {}

  void AddAcceptedLine(std::string_view text) override {
    if (keepAccepted_) run_.accepted.Add(text);
  }
  void AddSkippedLine(std::string_view text) override { run_.skipped.Add(text); }
  void ShowValidCount(ImportCount n) override { valid_ = n; }
  void ShowSkippedCount(ImportCount n) override { skipped_ = n; }
  void ProcessPendingEvents() override { progress_.Tick(file_, valid_, skipped_); }

 private:
  ImportRun& run_;
  bool keepAccepted_;
  ProgressLine& progress_;
  std::string file_;
  ImportCount valid_ = 0;
  ImportCount skipped_ = 0;
};

// One press of Import with `path` in the edit box. `loadError` is where the store's reporter
// puts the message of a list that failed to load.
ImportRun ImportOne(const std::string& path, AntiSpamStoreSlot& slot, std::optional<std::string>& loadError,
                    bool keepAccepted, ProgressLine& progress) {
  ImportRun run;
  run.file = path;
  if (!platform::IsExistingFile(path)) {
    run.outcome = RunOutcome::Missing;
    run.message = std::string(kBackupFileNotLocated);
    return run;
  }
  RecordingView view(run, keepAccepted, progress);
  loadError.reset();
  try {
    const ImportOutcome outcome = ImportBackupFile(path, view, slot, &run.counters);
    if (outcome.completed) {
      run.outcome = RunOutcome::Completed;
      run.message = RecordsImportedMessage(outcome.added);
    } else {
      run.outcome = RunOutcome::NotRun;
      if (loadError) run.message = ErrorBoxText(*loadError);
    }
  } catch (const std::exception& error) {
    run.outcome = RunOutcome::Failed;
    run.message = ErrorBoxText(MessageOf(error));
  }
  progress.Clear();
  return run;
}

}  // namespace

ImportCommand::ImportCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "import", "Import Filtrano 4.0 backup files into the Email List and the Domain List")) {
  listsDirOption_ = command_
                        ->add_option("--lists-dir", listsDir_,
                                     "Folder of EmailList.xml and DomainList.xml (default: the window's)")
                        ->type_name("DIR");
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

std::string ImportCommand::ListFolder() const {
  if (listsDirOption_->count() == 0) return {};
  if (listsDir_.empty()) throw UsageError("--lists-dir: the folder name is empty");
  const char separator = platform::PathSeparator();
  return listsDir_.back() == separator ? listsDir_ : listsDir_ + separator;
}

int ImportCommand::Run() const {
  const auto codePage = OpenCodePage(codePageName_);
  std::optional<std::string> loadError;
  StoreSettings settings;
  settings.listFolder = ListFolder();
  settings.codePage = codePage;
  settings.reportError = [&loadError](const Error& error) { loadError = error.what(); };
  settings.hold = dryRun_ ? FolderHold::None : noWait_ ? FolderHold::FailWhenHeld : FolderHold::WaitWhenHeld;
  settings.reportWaiting = [&codePage](const std::string& folder) {
    std::cerr << "qvtl: another import holds the lists in \"" << ForTerminal(folder, *codePage)
              << "\"; waiting for it to end" << std::endl;
  };
  AntiSpamStoreSlot slot(std::move(settings));

  ProgressLine progress(!quiet_ && StandardErrorIsTerminal());
  StandardOutputWatch output;
  std::vector<ImportRun> runs;
  bool allCompleted = true;
  for (const std::string& path : backups_) {
    ImportRun run = ImportOne(path, slot, loadError, json_, progress);
    allCompleted = allCompleted && run.outcome == RunOutcome::Completed;
    if (json_) {
      runs.push_back(std::move(run));
    } else {
      PrintRun(run, *codePage);
      output.Check();
    }
  }

  ImportEnd end;
  end.dryRun = dryRun_;
  std::vector<std::string> notes;
  try {
    CloseResult closed = slot.Destroy(CloseOptions{dryRun_, backup_});
    end.written = std::move(closed.saved);
    end.errors = std::move(closed.errors);
    notes = std::move(closed.notes);
  } catch (const std::exception& error) {
    end.errors.emplace_back(MessageOf(error));
  }

  for (const std::string& note : notes) std::cerr << "qvtl: " << ForTerminal(note, *codePage) << std::endl;
  if (json_) {
    if (!WriteStandardOutput(ImportJson(runs, end, *codePage))) {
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
