// The importer's main window: the user chooses a backup file and imports it; the window shows
// the accepted and the skipped lines, their counts, and how many records were added.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/import/BackupFileImport.h"
#include "ui/Controls.h"
#include "ui/LinePane.h"
#include "ui/QVForm.h"

namespace qvtl {

class AntiSpamStoreSlot;
class CodePage;
class StandardErrorBox;

class TfrmTLMain final : public TQVForm, public ImportView {
  Q_OBJECT

 public:
  // Imports into the store of `store`; errors of an import go to `errorBox`; line texts are
  // bytes of `codePage`.
  TfrmTLMain(AntiSpamStoreSlot& store, const StandardErrorBox& errorBox,
             std::shared_ptr<const CodePage> codePage, QWidget* parent = nullptr);

  void btnBrowseClick();
  void btnImportClick();

  // Puts the backup file `path` (a local path or a file:// URL) into the edit box, replacing its
  // text, as a confirmed Browse does: from the command line and from a drop.
  void TakeBackupFile(const QString& path);

  // ImportView: what a run of the import shows.
  void AddAcceptedLine(std::string_view text) override;
  void AddSkippedLine(std::string_view text) override;
  void ShowValidCount(ImportCount n) override;
  void ShowSkippedCount(ImportCount n) override;
  void ProcessPendingEvents() override;

  // Runs the open-file dialog and gives its QDialog::DialogCode; tests answer in its place.
  using FileDialogRunner = std::function<int(QFileDialog&)>;
  void SetFileDialogRunner(FileDialogRunner runner) { runFileDialog_ = std::move(runner); }

  // How many imports are running, nested ones included.
  int RunningImports() const { return static_cast<int>(runs_.size()); }

  // How long a run goes before the caption shows its progress (about a second; tests shorten it).
  void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }
  // How long a run goes at most between two turns of the event loop (a tenth of a second; tests
  // that follow the caption turn by turn shorten it).
  void SetLongestEventsGap(std::chrono::milliseconds gap) {
    longestEventsGap_ = std::chrono::duration_cast<std::chrono::nanoseconds>(gap).count();
  }

 protected:
  void FormCreate() override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A local file dropped anywhere on the window becomes the backup file.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Closes a completion list of the open-file dialog that opens while the dialog is closed, and
  // takes a file dropped on the edit box.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void SetTabOrder();
  void SetAccessibleTexts();
  void UpdateAccessibleCounts();
  void SetUpOpenDialog();
  // Places the controls at their design places, scaled for the window's font, and keeps each
  // count label clear of its caption.
  void ApplyLayout();
  void CentreOnScreen();
  void KeepOnScreen();
  // A drop of a local file on the window or the edit box: accepted and taken; false otherwise.
  bool TakeDrop(QEvent* event);
  // A file:// URL pasted or typed into the edit box becomes its local path.
  void edLocEdited(const QString& text);
  // A run of the import, nested ones included: its file's size, how far it has read, whether it
  // has ended (its box may still be open).
  struct RunProgress {
    std::uint64_t fileBytes = 0;
    ImportProgress progress;
    bool ended = false;
  };

  void RunImport(const std::string& path);
  void RunAndReport(const std::string& path, RunProgress& run);
  // The counts a run gave since the window last handled its events.
  void ShowPendingCounts();
  int ProgressPercent() const;
  void ShowProgress();
  // Whether a frame's time has passed since the run last let the window handle its events.
  bool FrameDue();
  void ShowRunEnded(RunProgress& run);
  void UpdateCaption();

  AntiSpamStoreSlot& store_;
  const StandardErrorBox& errorBox_;
  std::shared_ptr<const CodePage> codePage_;
  FileDialogRunner runFileDialog_;
  QString lastConfirmedFile_;
  QElapsedTimer eventsHandled_;  // since a run last let the window handle its events
  qint64 eventsGap_ = 0;         // how long the run goes before it handles them again, in ns
  qint64 longestEventsGap_ = 100'000'000;
  int linesSinceClockReading_ = 0;
  std::uint64_t bytesAtClockReading_ = 0;  // the innermost run's progress when the clock was last read
  bool closeRequested_ = false;
  bool centred_ = false;
  bool placedWithFrame_ = false;
  qsizetype edLocLength_ = 0;  // the edit box's text length before the user's latest edit
  std::optional<ImportCount> pendingValid_;
  std::optional<ImportCount> pendingSkipped_;
  // The runs in progress, the outermost first; since when the outermost runs, and the percentage
  // the caption shows (-1: none), the innermost run's.
  std::vector<RunProgress*> runs_;
  QElapsedTimer outermostRunning_;
  std::chrono::milliseconds progressDelay_{1000};
  int shownPercent_ = -1;

  // The controls, named as the window's design names them (their object names too); the window
  // owns them as their Qt parent.
  AutoSizeLabel* lblSIFile = nullptr;
  AutoSizeLabel* lblImport = nullptr;
  AutoSizeLabel* lblInvalid = nullptr;
  AutoSizeLabel* lblValid = nullptr;
  AutoSizeLabel* lblSkipped = nullptr;
  QLineEdit* edLoc = nullptr;
  PushButton* btnBrowse = nullptr;
  PushButton* btnImport = nullptr;
  LinePane* mmImported = nullptr;
  LinePane* mmSkipped = nullptr;
  QFileDialog* dlgopenBrowse = nullptr;
};

}  // namespace qvtl
