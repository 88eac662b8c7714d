#include "ui/QVApplication.h"
#include "core/base/QvError.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QStringDecoder>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/import/ErrorText.h"
#include "core/import/ListsEnd.h"
#include "core/platform/CodePage.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/store/StoreMessages.h"

namespace qvtl {

void PrepareApplication() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

QString ApplicationTitle() { return QGuiApplication::applicationDisplayName(); }

void SetApplicationTitle(const QString& title) { QGuiApplication::setApplicationDisplayName(title); }

QString MessageText(std::string_view bytes, const CodePage& codePage) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromStdString(codePage.ToUtf8(bytes));
}

namespace {

// Lifts the application's override cursors while it lives and puts them back afterwards, so
// that a box the user must read is not shown under the wait cursor.
class OverrideCursorsSetAside {
 public:
  OverrideCursorsSetAside() {
    while (const QCursor* cursor = QApplication::overrideCursor()) {
      setAside_.push_back(*cursor);
      QApplication::restoreOverrideCursor();
    }
  }
  ~OverrideCursorsSetAside() {
    for (auto it = setAside_.rbegin(); it != setAside_.rend(); ++it) QApplication::setOverrideCursor(*it);
  }
  OverrideCursorsSetAside(const OverrideCursorsSetAside&) = delete;
  OverrideCursorsSetAside& operator=(const OverrideCursorsSetAside&) = delete;

 private:
  std::vector<QCursor> setAside_;
};

}  // namespace

StandardErrorBox::StandardErrorBox(std::shared_ptr<const CodePage> codePage,
                                   std::shared_ptr<MessagePresenter> presenter)
    : codePage_(codePage ? std::move(codePage) : CodePage::Default()), presenter_(std::move(presenter)) {}

void StandardErrorBox::Show(std::string_view message) const { Present(message, QMessageBox::Ok); }

bool StandardErrorBox::AskRetry(std::string_view message) const {
  return Present(message, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
}

QMessageBox::StandardButton StandardErrorBox::Present(std::string_view message,
                                                      QMessageBox::StandardButtons buttons) const {
  OverrideCursorsSetAside normalCursor;
  return presenter_->Present({ApplicationTitle(), MessageText(ErrorBoxText(message), *codePage_),
                              QMessageBox::Critical, nullptr, buttons});
}

void StandardErrorBox::ShowNote(std::string_view message) const {
  OverrideCursorsSetAside normalCursor;
  presenter_->Present(
      {ApplicationTitle(), MessageText(message, *codePage_), QMessageBox::Information, nullptr});
}

QString BackupFileArgument(const QStringList& arguments) {
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (options && argument == QLatin1String("--")) {
      options = false;
      continue;
    }
    // An empty argument, or an option that Qt left (it takes its own, such as -platform).
    if (argument.isEmpty() || (options && argument.startsWith(QLatin1Char('-')))) continue;
    const QUrl url(argument, QUrl::StrictMode);
    const bool fileUrl =
        argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) && url.isLocalFile();
    const QString path = fileUrl ? url.toLocalFile() : argument;
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  }
  return {};
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

namespace {

// The lists after the `after`th that failed in the same attempt, with their additions: those
// before it have been answered already.
std::vector<std::pair<std::string, std::int64_t>> OthersFailed(const TdmTLAntiSpam& lists,
                                                               const CloseResult& result, std::size_t after) {
  std::vector<std::pair<std::string, std::int64_t>> others;
  for (std::size_t i = after + 1; i < result.failures.size(); ++i) {
    const std::string& path = result.failures[i].retryPath;
    if (!path.empty()) others.emplace_back(path, lists.AdditionsOf(path));
  }
  return others;
}

// The window's end of the lists: each attempt shows its notes, the errors that nothing can mend,
// then one box with Retry and Cancel per list that failed, which names the list, its additions
// and the other lists that failed. Cancel (and Escape) keeps the list's result beside it as
// "<file name>.imported" and says so, or says that the additions are lost when that cannot be
// written either.
class BoxesAtTheEnd final : public ListsEndFace {
 public:
  explicit BoxesAtTheEnd(const StandardErrorBox& errorBox) : errorBox_(errorBox) {}

  // False when a list was not written.
  bool AllWritten() const { return allWritten_; }

  bool Written(TdmTLAntiSpam& lists, const CloseResult& result) override {
    for (const std::string& note : result.notes) errorBox_.ShowNote(note);
    for (const CloseFailure& failure : result.failures) {
      if (!failure.retryPath.empty()) continue;
      errorBox_.Show(failure.message);
      allWritten_ = false;
    }
    for (std::size_t i = 0; i < result.failures.size(); ++i) {
      const std::string& path = result.failures[i].retryPath;
      if (path.empty()) continue;
      if (errorBox_.AskRetry(store_messages::ListNotWritten(
              result.failures[i].message, path, lists.AdditionsOf(path), OthersFailed(lists, result, i))))
        return true;
      const TdmTLAntiSpam::SetAside setAside = lists.SetListAside(path);
      if (setAside.kept) {
        errorBox_.ShowNote(setAside.message);
      } else {
        errorBox_.Show(setAside.message);
      }
      allWritten_ = false;
    }
    return false;
  }

  void Failed(const std::string& message) override {
    errorBox_.Show(message);
    allWritten_ = false;
  }

 private:
  const StandardErrorBox& errorBox_;
  bool allWritten_ = true;
};

}  // namespace

EndRequestHandling::EndRequestHandling() {
  connect(
      qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndNow(); },
      Qt::DirectConnection);
}

EndRequestHandling::~EndRequestHandling() {
  if (requested_) qApp->removeEventFilter(this);
}

void EndRequestHandling::Request() {
  QMetaObject::invokeMethod(this, &EndRequestHandling::EndNow, Qt::QueuedConnection);
}

void EndRequestHandling::EndNow() {
  if (!requested_) {
    requested_ = true;
    qApp->installEventFilter(this);
  }
  QApplication::closeAllWindows();
  // Nothing else may keep the message loop running: a box that the close left open ends with it.
  QCoreApplication::exit(0);
}

bool EndRequestHandling::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* dialog = qobject_cast<QDialog*>(watched)) {
      QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

int EndProgram(AntiSpamStoreSlot& store, const StandardErrorBox& errorBox) {
  BoxesAtTheEnd boxes(errorBox);
  // A replaced list stays beside it as "<file name>.bak": `qvtl restore` undoes the import.
  WriteListsAtTheEnd(store, CloseOptions{.dryRun = false, .keepBackup = true}, boxes);
  return boxes.AllWritten() ? 0 : 1;
}

}  // namespace qvtl
