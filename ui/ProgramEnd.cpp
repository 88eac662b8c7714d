#include "ui/ProgramEnd.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/import/ListsEnd.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/store/StoreMessages.h"

namespace qvtl {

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
