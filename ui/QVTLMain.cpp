#include "ui/QVTLMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QFile>
#include <QFileInfo>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <limits>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/platform/Files.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "ui/QVApplication.h"
#include "ui/QVTLResString.h"

namespace qvtl {

namespace {

// Where a control sits at the design font: left, top, width, height.
struct Placement {
  int left, top, width, height;
};

constexpr QSize kClientSize{424, 294};
constexpr QPoint kDesignPosition{164, 142};
constexpr Placement kLblSIFile{20, 7, 154, 13};
constexpr Placement kLblImport{20, 75, 61, 13};
constexpr Placement kLblInvalid{20, 184, 42, 13};
constexpr Placement kLblValid{93, 75, 18, 13};
constexpr Placement kLblSkipped{74, 184, 15, 13};
constexpr Placement kEdLoc{20, 25, 304, 21};
constexpr Placement kBtnBrowse{325, 23, 75, 25};
constexpr Placement kBtnImport{325, 61, 75, 25};
constexpr Placement kMmImported{20, 93, 380, 80};
constexpr Placement kMmSkipped{20, 202, 380, 80};

// How often a run lets the window handle its events.
constexpr qint64 kFrameMilliseconds = 15;

constexpr QLatin1String kBackupFileFilter("Filtrano 4.0 Backup File (*.fbk)");

template <typename Control>
Control* Place(Control* control, const char* name, const Placement& at) {
  control->setObjectName(QLatin1String(name));
  control->setGeometry(at.left, at.top, at.width, at.height);
  return control;
}

// The left edge of a count label: its design place, or further right when its caption has
// grown into it, keeping the design gap between the two.
int CountLabelLeft(const QLabel& caption, const Placement& captionAt, const Placement& countAt) {
  const int designGap = countAt.left - (captionAt.left + captionAt.width);
  return std::max(countAt.left, caption.x() + caption.width() + designGap);
}

// Counts the import runs in progress, also when a run ends with an error.
class RunningImport {
 public:
  explicit RunningImport(int& running) : running_(running) { ++running_; }
  ~RunningImport() { --running_; }
  RunningImport(const RunningImport&) = delete;
  RunningImport& operator=(const RunningImport&) = delete;

 private:
  int& running_;
};

}  // namespace

TfrmTLMain::TfrmTLMain(AntiSpamStoreSlot& store, const StandardErrorBox& errorBox,
                       std::shared_ptr<const CodePage> codePage, QWidget* parent)
    : TQVForm(parent),
      store_(store),
      errorBox_(errorBox),
      codePage_(codePage ? std::move(codePage) : CodePage::Default()),
      runFileDialog_([](QFileDialog& dialog) { return dialog.exec(); }) {
  setObjectName(QStringLiteral("frmTLMain"));
  setWindowTitle(ApplicationTitleText());
  // A fixed dialog border: no resizing, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientSize);
  move(kDesignPosition);
  CreateControls();
  SetTabOrder();
  SetUpOpenDialog();
  FormCreate();
}

void TfrmTLMain::CreateControls() {
  lblSIFile =
      Place(new AutoSizeLabel(QStringLiteral("Filtrano 4.0 Backup File:"), this), "lblSIFile", kLblSIFile);
  lblImport = Place(new AutoSizeLabel(QStringLiteral("Valid Entries:"), this), "lblImport", kLblImport);
  lblInvalid = Place(new AutoSizeLabel(QStringLiteral("Skipped:"), this), "lblInvalid", kLblInvalid);
  lblValid = Place(new AutoSizeLabel(QString(6, QLatin1Char(' ')), this), "lblValid", kLblValid);
  lblSkipped = Place(new AutoSizeLabel(QString(5, QLatin1Char(' ')), this), "lblSkipped", kLblSkipped);
  edLoc = Place(new QLineEdit(this), "edLoc", kEdLoc);
  edLoc->setMaxLength(std::numeric_limits<int>::max());  // a path of any length
  btnBrowse = Place(new PushButton(QStringLiteral("Browse..."), this), "btnBrowse", kBtnBrowse);
  btnImport = Place(new PushButton(QStringLiteral("Import"), this), "btnImport", kBtnImport);
  mmImported = Place(new LinePane(codePage_, this), "mmImported", kMmImported);
  mmSkipped = Place(new LinePane(codePage_, this), "mmSkipped", kMmSkipped);
  dlgopenBrowse = new QFileDialog(this);
  dlgopenBrowse->setObjectName(QStringLiteral("dlgopenBrowse"));

  connect(btnBrowse, &QPushButton::clicked, this, &TfrmTLMain::btnBrowseClick);
  connect(btnImport, &QPushButton::clicked, this, &TfrmTLMain::btnImportClick);
}

void TfrmTLMain::SetTabOrder() {
  setTabOrder(edLoc, btnBrowse);
  setTabOrder(btnBrowse, btnImport);
  setTabOrder(btnImport, mmImported);
  setTabOrder(mmImported, mmSkipped);
}

void TfrmTLMain::SetUpOpenDialog() {
  dlgopenBrowse->setAcceptMode(QFileDialog::AcceptOpen);
  // One name, which need not exist: a missing file is reported by Import.
  dlgopenBrowse->setFileMode(QFileDialog::AnyFile);
  dlgopenBrowse->setNameFilter(kBackupFileFilter);
  dlgopenBrowse->selectNameFilter(kBackupFileFilter);
  dlgopenBrowse->setDefaultSuffix(QStringLiteral("fbk"));
}

void TfrmTLMain::FormCreate() {
  SwitchToDesktopFont();
  PlaceCountLabels();
}

void TfrmTLMain::PlaceCountLabels() {
  for (AutoSizeLabel* label : {lblSIFile, lblImport, lblInvalid, lblValid, lblSkipped}) label->adjustSize();
  lblValid->move(CountLabelLeft(*lblImport, kLblImport, kLblValid), kLblValid.top);
  lblSkipped->move(CountLabelLeft(*lblInvalid, kLblInvalid, kLblSkipped), kLblSkipped.top);
}

void TfrmTLMain::changeEvent(QEvent* event) {
  TQVForm::changeEvent(event);
  if (event->type() == QEvent::FontChange) PlaceCountLabels();
}

void TfrmTLMain::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    CentreOnScreen();
  }
  TQVForm::showEvent(event);
}

void TfrmTLMain::CentreOnScreen() {
  const QScreen* onScreen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (onScreen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(onScreen->availableGeometry().center());
  move(frame.topLeft());
}

void TfrmTLMain::closeEvent(QCloseEvent* event) {
  // A run in progress goes on to its end and shows its message; the window closes after it.
  if (runningImports_ > 0) {
    closeRequested_ = true;
    UpdateCaption();  // at once, so that the user knows the click was taken
    event->ignore();
    return;
  }
  TQVForm::closeEvent(event);
}

void TfrmTLMain::btnBrowseClick() {
  if (!lastConfirmedFile_.isEmpty()) dlgopenBrowse->selectFile(lastConfirmedFile_);
  const int answer = runFileDialog_(*dlgopenBrowse);
  // A completion list open over the closed dialog would swallow the next click. The dialog's
  // completer opens its list again when it has read a folder, which may be after the dialog
  // closed: such a list is closed as soon as it opens.
  for (QCompleter* completer : dlgopenBrowse->findChildren<QCompleter*>()) {
    completer->popup()->hide();
    completer->popup()->installEventFilter(this);
  }
  if (answer != QDialog::Accepted) return;
  const QStringList chosen = dlgopenBrowse->selectedFiles();
  if (chosen.isEmpty()) return;
  lastConfirmedFile_ = chosen.first();
  edLoc->setText(QDir::toNativeSeparators(lastConfirmedFile_));
}

bool TfrmTLMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && !dlgopenBrowse->isVisible()) {
    if (auto* popup = qobject_cast<QWidget*>(watched))
      QMetaObject::invokeMethod(popup, &QWidget::hide, Qt::QueuedConnection);
  }
  return TQVForm::eventFilter(watched, event);
}

void TfrmTLMain::btnImportClick() {
  const std::string path = QFile::encodeName(edLoc->text()).toStdString();
  if (!platform::IsExistingFile(path)) {
    ShowError(BackupFileNotLocatedText());
    return;
  }
  RunImport(path);
  if (runningImports_ == 0 && closeRequested_) {
    closeRequested_ = false;
    close();
  }
}

void TfrmTLMain::RunImport(const std::string& path) {
  RunningImport running(runningImports_);
  eventsHandled_.invalidate();
  if (runningImports_ == 1) {
    RunOutermostImport(path);
  } else {
    RunAndReport(path, nullptr);
  }
}

// The outermost run is the one whose progress the caption shows.
void TfrmTLMain::RunOutermostImport(const std::string& path) {
  const QFileInfo file(QFile::decodeName(path.c_str()));
  outermostFileBytes_ = file.isFile() ? static_cast<std::uint64_t>(file.size()) : 0;
  outermostProgress_ = {};
  outermostRunning_.start();
  RunAndReport(path, &outermostProgress_);
}

void TfrmTLMain::RunAndReport(const std::string& path, ImportProgress* progress) {
  // Nothing may leave a handler towards Qt's event loop: errors end here, in the standard error
  // box, after the wait cursor has gone.
  try {
    WaitCursor waitCursor;
    const ImportOutcome outcome = ImportBackupFile(path, *this, store_, nullptr, progress);
    ShowRunEnded(progress != nullptr);
    if (outcome.completed) {
      ShowInfo(RecordsImportedText(outcome.added));
    }
  } catch (const std::exception& error) {
    ShowRunEnded(progress != nullptr);
    errorBox_.Show(MessageOf(error));
  }
}

// Before the run's box: the labels with the run's last counts, the caption without its progress
// once the outermost run has ended.
void TfrmTLMain::ShowRunEnded(bool outermost) {
  ShowPendingCounts();
  if (outermost) outermostRunning_.invalidate();
  UpdateCaption();
}

void TfrmTLMain::AddAcceptedLine(std::string_view text) { mmImported->AddLine(text); }

void TfrmTLMain::AddSkippedLine(std::string_view text) { mmSkipped->AddLine(text); }

// During a run the labels take their counts when the window next handles its events: resizing a
// label for every line would cost more than the import itself.
void TfrmTLMain::ShowValidCount(ImportCount n) {
  pendingValid_ = n;
  if (runningImports_ == 0) ShowPendingCounts();
}

void TfrmTLMain::ShowSkippedCount(ImportCount n) {
  pendingSkipped_ = n;
  if (runningImports_ == 0) ShowPendingCounts();
}

void TfrmTLMain::ShowPendingCounts() {
  if (pendingValid_) lblValid->SetCaption(QString::number(*pendingValid_));
  if (pendingSkipped_) lblSkipped->SetCaption(QString::number(*pendingSkipped_));
  pendingValid_.reset();
  pendingSkipped_.reset();
}

void TfrmTLMain::ShowProgress() {
  const bool longRun = outermostRunning_.isValid() && outermostRunning_.elapsed() >= progressDelay_.count();
  if (!longRun || outermostFileBytes_ == 0) return;
  const std::uint64_t read = std::min(outermostProgress_.bytesRead, outermostFileBytes_);
  const int percent = static_cast<int>(read * 100 / outermostFileBytes_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  setWindowTitle(MainWindowCaption(shownPercent_, closeRequested_));
}

void TfrmTLMain::UpdateCaption() {
  if (!outermostRunning_.isValid()) shownPercent_ = -1;
  setWindowTitle(MainWindowCaption(shownPercent_, closeRequested_));
}

void TfrmTLMain::ProcessPendingEvents() {
  // Handling the pending events repaints the window, which costs far more than handling a line;
  // once a frame is often enough for the eye and for input. The first entry line of a run always
  // gets its turn.
  if (eventsHandled_.isValid() && eventsHandled_.elapsed() < kFrameMilliseconds) return;
  ShowPendingCounts();
  ShowProgress();
  QCoreApplication::processEvents();
  eventsHandled_.start();
}

}  // namespace qvtl
