#include "ui/QVTLMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "core/base/QvError.h"
#include "core/import/ImportPress.h"
#include "core/platform/CodePage.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "ui/QVTLResString.h"
#include "ui/StandardErrorBox.h"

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

// The line height of text that the design's room holds: its labels are 13 pixels high and its
// boxes 21, and a line of 14 (a 9-point font at 96 pixels per inch) still fits each, so the
// window keeps its design layout up to that.
constexpr int kDesignTextHeight = 14;

// A length of the design scaled as the original platform's forms scale: by the ratio of the text
// heights of the window's font and the design's, rounded to the nearest pixel. The font's
// height is measured at the screen's resolution, so it holds the screen's DPI too.
struct LayoutScale {
  int textHeight = kDesignTextHeight;
  int operator()(int length) const {
    return (length * textHeight + kDesignTextHeight / 2) / kDesignTextHeight;
  }
  QRect operator()(const Placement& at) const {
    return {(*this)(at.left), (*this)(at.top), (*this)(at.width), (*this)(at.height)};
  }
};

LayoutScale ScaleFor(const QFont& font) { return {std::max(kDesignTextHeight, QFontMetrics(font).height())}; }

// How often a run lets the window handle its events: once a frame, and less often when handling
// them (mostly the repaint) takes long, as on a loaded machine, so that they take at most about a
// twentieth of the run; but at least ten times a second, so that the window still answers at once.
constexpr qint64 kFrameNanoseconds = 15'000'000;
constexpr qint64 kRunPerEventHandling = 20;
// Even reading the clock costs more than handling a short entry line: it is read after this many
// lines, or sooner once the run has read this many bytes, so that long lines do not keep the
// window waiting.
constexpr int kLinesPerClockReading = 32;
constexpr std::uint64_t kBytesPerClockReading = std::uint64_t{64} << 10;

constexpr QLatin1String kBackupFileFilter("Filtrano 4.0 Backup File (*.fbk)");

template <typename Control>
Control* Place(Control* control, const char* name, const Placement& at) {
  control->setObjectName(QLatin1String(name));
  control->setGeometry(at.left, at.top, at.width, at.height);
  return control;
}

// The left edge of a count label: its scaled design place, or further right when its caption
// has grown into it, keeping the design gap between the two.
int CountLabelLeft(const QLabel& caption, const Placement& captionAt, const Placement& countAt,
                   const LayoutScale& scale) {
  const int designGap = countAt.left - (captionAt.left + captionAt.width);
  return std::max(scale(countAt.left), caption.x() + caption.width() + scale(designGap));
}

// A label's text as a control's name: without the colon that ends it.
QString AccessibleNameOf(const QLabel& label) {
  QString text = label.text().trimmed();
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text;
}

// The local path of `text` when it is a file:// URL of a local file; empty otherwise.
QString LocalPathOfFileUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return {};
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile()) return {};
  return QDir::toNativeSeparators(url.toLocalFile());
}

// The first local file of a drag, or empty when it carries none.
QString DroppedLocalFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  }
  return {};
}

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
  setFixedSize(kClientSize);  // ApplyLayout scales it for the desktop font
  move(kDesignPosition);
  setAcceptDrops(true);
  CreateControls();
  SetTabOrder();
  SetAccessibleTexts();
  SetUpOpenDialog();
  FormCreate();  // the class is final: the whole window exists here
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
  connect(edLoc, &QLineEdit::textChanged, this, [this](const QString& text) { edLocLength_ = text.size(); });
  connect(edLoc, &QLineEdit::textEdited, this, &TfrmTLMain::edLocEdited);
  // The edit box would insert a dropped file's URL into its text: the window takes it instead.
  edLoc->installEventFilter(this);
}

// What a screen reader says of each control; nothing of it is seen. The edit box and the panes
// are named by the labels above them, and the count labels say what they count.
void TfrmTLMain::SetAccessibleTexts() {
  lblSIFile->setBuddy(edLoc);
  lblImport->setBuddy(mmImported);
  lblInvalid->setBuddy(mmSkipped);
  edLoc->setAccessibleName(AccessibleNameOf(*lblSIFile));
  edLoc->setAccessibleDescription(QLatin1String(kBackupFileFilter));
  btnBrowse->setAccessibleDescription(QLatin1String(kBackupFileFilter));
  mmImported->setAccessibleName(AccessibleNameOf(*lblImport));
  mmSkipped->setAccessibleName(AccessibleNameOf(*lblInvalid));
  UpdateAccessibleCounts();
}

// "Valid Entries: 7": the count with the name of what it counts, on the count label and the pane.
void TfrmTLMain::UpdateAccessibleCounts() {
  const auto describe = [](QLabel& count, QLabel& caption, QWidget& pane) {
    const QString number = count.text().trimmed();
    const QString text =
        number.isEmpty() ? AccessibleNameOf(caption) : caption.text() + QLatin1Char(' ') + number;
    count.setAccessibleName(text);
    pane.setAccessibleDescription(text);
  };
  describe(*lblValid, *lblImport, *mmImported);
  describe(*lblSkipped, *lblInvalid, *mmSkipped);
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
  TQVForm::FormCreate();
  ApplyLayout();
}

void TfrmTLMain::ApplyLayout() {
  const LayoutScale scale = ScaleFor(font());
  setFixedSize(scale(kClientSize.width()), scale(kClientSize.height()));
  const std::pair<QWidget*, Placement> placed[] = {
      {edLoc, kEdLoc},         {btnBrowse, kBtnBrowse},  {btnImport, kBtnImport}, {mmImported, kMmImported},
      {mmSkipped, kMmSkipped}, {lblSIFile, kLblSIFile},  {lblImport, kLblImport}, {lblInvalid, kLblInvalid},
      {lblValid, kLblValid},   {lblSkipped, kLblSkipped}};
  for (const auto& [control, at] : placed) control->setGeometry(scale(at));
  // The labels fit their text from their top-left corner.
  for (AutoSizeLabel* label : {lblSIFile, lblImport, lblInvalid, lblValid, lblSkipped}) label->adjustSize();
  lblValid->move(CountLabelLeft(*lblImport, kLblImport, kLblValid, scale), scale(kLblValid.top));
  lblSkipped->move(CountLabelLeft(*lblInvalid, kLblInvalid, kLblSkipped, scale), scale(kLblSkipped.top));
  if (isVisible()) KeepOnScreen();
}

void TfrmTLMain::changeEvent(QEvent* event) {
  TQVForm::changeEvent(event);
  if (event->type() == QEvent::FontChange) ApplyLayout();
}

void TfrmTLMain::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    CentreOnScreen();
  }
  TQVForm::showEvent(event);
}

bool TfrmTLMain::event(QEvent* event) {
  // The window manager's frame is known only once it has shown the window, at the latest when it
  // activates it: the window is placed again with its frame, so that its caption is on the screen.
  const bool frameKnown = isVisible() && frameGeometry() != geometry();
  if (event->type() == QEvent::WindowActivate && frameKnown && !placedWithFrame_) {
    placedWithFrame_ = true;
    KeepOnScreen();
  }
  return TQVForm::event(event);
}

void TfrmTLMain::CentreOnScreen() {
  const QScreen* onScreen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (onScreen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(onScreen->availableGeometry().center());
  move(frame.topLeft());
  KeepOnScreen();
}

// Within the screen's available area; a window larger than it keeps its caption and left edge
// on the screen.
void TfrmTLMain::KeepOnScreen() {
  const QScreen* onScreen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (onScreen == nullptr) return;
  const QRect area = onScreen->availableGeometry();
  const QRect frame = frameGeometry();
  const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (left != frame.left() || top != frame.top()) move(left, top);
}

void TfrmTLMain::closeEvent(QCloseEvent* event) {
  // A run in progress goes on to its end and shows its message; the window closes after it.
  if (!runs_.empty()) {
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
  TakeBackupFile(lastConfirmedFile_);
}

void TfrmTLMain::TakeBackupFile(const QString& path) {
  const QString local = LocalPathOfFileUrl(path);
  edLoc->setText(local.isEmpty() ? QDir::toNativeSeparators(path) : local);
  // The next step is Import: Enter then imports instead of opening the dialog again.
  btnImport->setFocus(Qt::OtherFocusReason);
}

// A URL pasted or dropped as text arrives whole: it becomes its path at once. One typed a key at a
// time is left alone until Import, which turns it into its path: turned into a path half way, the
// rest of it would be typed into a path.
void TfrmTLMain::edLocEdited(const QString& text) {
  const bool insertedWhole = text.size() - edLocLength_ > 1;
  edLocLength_ = text.size();
  if (!insertedWhole) return;
  const QString local = LocalPathOfFileUrl(text);
  if (!local.isEmpty()) edLoc->setText(local);
}

void TfrmTLMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!TakeDrop(event)) TQVForm::dragEnterEvent(event);
}

void TfrmTLMain::dragMoveEvent(QDragMoveEvent* event) {
  if (!TakeDrop(event)) TQVForm::dragMoveEvent(event);
}

void TfrmTLMain::dropEvent(QDropEvent* event) {
  if (!TakeDrop(event)) TQVForm::dropEvent(event);
}

bool TfrmTLMain::TakeDrop(QEvent* event) {
  auto* drop = dynamic_cast<QDropEvent*>(event);  // drag enter and drag move events are drop events
  if (drop == nullptr) return false;
  const QString file = DroppedLocalFile(drop->mimeData());
  if (file.isEmpty()) return false;
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (event->type() == QEvent::Drop) {
    TakeBackupFile(file);
    activateWindow();
  }
  return true;
}

bool TfrmTLMain::eventFilter(QObject* watched, QEvent* event) {
  const bool dragOrDrop = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                          event->type() == QEvent::Drop;
  if (watched == edLoc) return (dragOrDrop && TakeDrop(event)) || TQVForm::eventFilter(watched, event);
  if (event->type() == QEvent::Show && !dlgopenBrowse->isVisible()) {
    if (auto* popup = qobject_cast<QWidget*>(watched))
      QMetaObject::invokeMethod(popup, &QWidget::hide, Qt::QueuedConnection);
  }
  return TQVForm::eventFilter(watched, event);
}

void TfrmTLMain::btnImportClick() {
  if (const QString local = LocalPathOfFileUrl(edLoc->text()); !local.isEmpty()) edLoc->setText(local);
  const std::string path = QFile::encodeName(edLoc->text()).toStdString();
  if (!BackupFileFound(path)) {
    ShowError(BackupFileNotLocatedText());
    return;
  }
  RunImport(path);
  if (runs_.empty() && closeRequested_) {
    closeRequested_ = false;
    close();
  }
}

void TfrmTLMain::RunImport(const std::string& path) {
  const QFileInfo file(QFile::decodeName(path.c_str()));
  RunProgress run;
  run.fileBytes = file.isFile() ? static_cast<std::uint64_t>(file.size()) : 0;
  runs_.push_back(&run);
  const auto unregister = qScopeGuard([this] { runs_.pop_back(); });
  eventsHandled_.invalidate();
  // The caption shows progress once the outermost run has lasted a while.
  if (runs_.size() == 1) outermostRunning_.start();
  RunAndReport(path, run);
}

void TfrmTLMain::RunAndReport(const std::string& path, RunProgress& run) {
  // Nothing may leave a handler towards Qt's event loop: errors end here, in the standard error
  // box, after the wait cursor has gone.
  std::string failure;
  try {
    const WaitCursor waitCursor;
    const PressResult press = RunImportPress(path, *this, store_, nullptr, &run.progress);
    if (press.outcome == PressOutcome::Failed) {
      failure = press.error;
    } else {
      ShowRunEnded(run);
      if (press.outcome == PressOutcome::Completed) ShowInfo(RecordsImportedText(press.added));
      return;
    }
  } catch (const std::exception& error) {
    failure = MessageOf(error);
  }
  ShowRunEnded(run);
  errorBox_.Show(failure);
}

// Before the run's box: the labels with the run's last counts, the caption with the progress of
// the run that it was nested in, or without progress once the outermost run has ended.
void TfrmTLMain::ShowRunEnded(RunProgress& run) {
  ShowPendingCounts();
  run.ended = true;
  if (&run == runs_.front()) outermostRunning_.invalidate();
  UpdateCaption();
}

void TfrmTLMain::AddAcceptedLine(std::string_view text) { mmImported->AddLine(text); }

void TfrmTLMain::AddSkippedLine(std::string_view text) { mmSkipped->AddLine(text); }

// During a run the labels take their counts when the window next handles its events: resizing a
// label for every line would cost more than the import itself.
void TfrmTLMain::ShowValidCount(ImportCount n) {
  pendingValid_ = n;
  if (runs_.empty()) ShowPendingCounts();
}

void TfrmTLMain::ShowSkippedCount(ImportCount n) {
  pendingSkipped_ = n;
  if (runs_.empty()) ShowPendingCounts();
}

void TfrmTLMain::ShowPendingCounts() {
  if (!pendingValid_ && !pendingSkipped_) return;
  if (pendingValid_) lblValid->SetCaption(QString::number(*pendingValid_));
  if (pendingSkipped_) lblSkipped->SetCaption(QString::number(*pendingSkipped_));
  pendingValid_.reset();
  pendingSkipped_.reset();
  UpdateAccessibleCounts();
}

// The percentage of the innermost run that has not ended, or -1 while the caption shows none.
int TfrmTLMain::ProgressPercent() const {
  const bool longRun = outermostRunning_.isValid() && outermostRunning_.elapsed() >= progressDelay_.count();
  if (!longRun) return -1;
  const auto innermost =
      std::find_if(runs_.rbegin(), runs_.rend(), [](const RunProgress* run) { return !run->ended; });
  if (innermost == runs_.rend() || (*innermost)->fileBytes == 0) return -1;
  const std::uint64_t read = std::min((*innermost)->progress.bytesRead, (*innermost)->fileBytes);
  return static_cast<int>(read * 100 / (*innermost)->fileBytes);
}

void TfrmTLMain::ShowProgress() {
  const int percent = ProgressPercent();
  if (percent < 0 || percent == shownPercent_) return;
  shownPercent_ = percent;
  setWindowTitle(MainWindowCaption(shownPercent_, closeRequested_));
}

void TfrmTLMain::UpdateCaption() {
  shownPercent_ = ProgressPercent();
  setWindowTitle(MainWindowCaption(shownPercent_, closeRequested_));
}

bool TfrmTLMain::FrameDue() {
  // A nested run reads its own file from its start, and the outer one goes on from where it was:
  // a count of bytes that went back reads the clock too.
  const std::uint64_t read = runs_.empty() ? 0 : runs_.back()->progress.bytesRead;
  const bool readFar = read < bytesAtClockReading_ || read - bytesAtClockReading_ >= kBytesPerClockReading;
  if (++linesSinceClockReading_ < kLinesPerClockReading && !readFar) return false;
  linesSinceClockReading_ = 0;
  bytesAtClockReading_ = read;
  return eventsHandled_.nsecsElapsed() >= eventsGap_;
}

void TfrmTLMain::ProcessPendingEvents() {
  // Handling the pending events repaints the window, which costs far more than handling a line;
  // once a frame, or less often when it takes long, is often enough for the eye and for input.
  // The first entry line of a run always gets its turn.
  if (eventsHandled_.isValid() && !FrameDue()) return;
  QElapsedTimer handling;
  handling.start();
  ShowPendingCounts();
  ShowProgress();
  QCoreApplication::processEvents();
  // A box or a nested run that the events opened counts as a long handling: the gap is then the
  // longest, and the next turn measures again.
  eventsGap_ = std::clamp(handling.nsecsElapsed() * kRunPerEventHandling,
                          std::min(kFrameNanoseconds, longestEventsGap_), longestEventsGap_);
  eventsHandled_.start();
}

}  // namespace qvtl
