#include "ui/QVApplication.h"
#include "core/base/QvError.h"

#include <QApplication>
#include <QCursor>
#include <QStringDecoder>

#include <exception>
#include <vector>

#include "core/import/ErrorText.h"
#include "core/platform/CodePage.h"
#include "core/store/QVTLDataAntiSpam.h"

namespace qvtl {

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

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

namespace {

// Writes the lists, and again those that failed for as long as the user asks for it: each attempt
// shows its notes, the errors that nothing can mend, then one box with Retry and Cancel per list
// that failed. False when a list was not written.
bool WriteListsAsTheUserWants(TdmTLAntiSpam& lists, const StandardErrorBox& errorBox) {
  bool allWritten = true;
  for (bool again = true; again;) {
    const CloseResult result = lists.CloseLists();
    for (const std::string& note : result.notes) errorBox.ShowNote(note);
    for (const CloseFailure& failure : result.failures) {
      if (!failure.retryPath.empty()) continue;
      errorBox.Show(failure.message);
      allWritten = false;
    }
    again = false;
    for (const CloseFailure& failure : result.failures) {
      if (failure.retryPath.empty()) continue;
      again = errorBox.AskRetry(failure.message);
      if (again) break;
      lists.AbandonList(failure.retryPath);
      allWritten = false;
    }
  }
  return allWritten;
}

}  // namespace

int EndProgram(AntiSpamStoreSlot& store, const StandardErrorBox& errorBox) {
  try {
    TdmTLAntiSpam* lists = store.Get();
    const bool allWritten = lists == nullptr || WriteListsAsTheUserWants(*lists, errorBox);
    store.Discard();
    return allWritten ? 0 : 1;
  } catch (const std::exception& error) {
    store.Discard();
    errorBox.Show(MessageOf(error));
    return 1;
  }
}

}  // namespace qvtl
