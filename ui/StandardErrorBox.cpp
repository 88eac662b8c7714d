/*
 * Shows message boxes through a presenter, after decoding the message bytes to text. Each box
 * first empties the application's override cursor stack, onto which WaitCursor pushes, and refills
 * it once the presenter has returned.
 */
#include "ui/StandardErrorBox.h"

#include <QApplication>
#include <QCursor>
#include <QStringDecoder>

#include <utility>
#include <vector>

#include "core/import/ErrorText.h"
#include "core/platform/CodePage.h"

namespace qvtl {

QString ApplicationTitle() { return QGuiApplication::applicationDisplayName(); }

void SetApplicationTitle(const QString& title) { QGuiApplication::setApplicationDisplayName(title); }

QString MessageText(std::string_view bytes, const CodePage& codePage) {
  // Stateless makes a sequence cut off at the end an error instead of keeping it for a next call.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // The decoder converts only on assignment to a QString, so hasError() means something only after
  // this line.
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  // One malformed sequence sends the whole message through the code page: a lone byte E9 at the
  // end, for example, is not UTF-8.
  return QString::fromStdString(codePage.ToUtf8(bytes));
}

namespace {

// Lifts the application's override cursors while it lives and puts them back afterwards, so
// that a box the user must read is not shown under the wait cursor.
class OverrideCursorsSetAside {
 public:
  OverrideCursorsSetAside() {
    while (const QCursor* cursor = QApplication::overrideCursor()) {
      // Copied before the restore, which pops the cursor that the pointer refers to.
      setAside_.push_back(*cursor);
      QApplication::restoreOverrideCursor();
    }
  }
  ~OverrideCursorsSetAside() {
    // The topmost cursor was saved first, so going backwards rebuilds the stack in its old order.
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

// Any answer other than Retry counts as no.
bool StandardErrorBox::AskRetry(std::string_view message) const {
  return Present(message, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
}

QMessageBox::StandardButton StandardErrorBox::Present(std::string_view message,
                                                      QMessageBox::StandardButtons buttons) const {
  // Lives until the return value is computed, so the cursors come back only after the answer.
  OverrideCursorsSetAside normalCursor;
  return presenter_->Present({ApplicationTitle(), MessageText(ErrorBoxText(message), *codePage_),
                              QMessageBox::Critical, nullptr, buttons});
}

// Unlike an error, a note is shown without passing through ErrorBoxText.
void StandardErrorBox::ShowNote(std::string_view message) const {
  OverrideCursorsSetAside normalCursor;
  presenter_->Present(
      {ApplicationTitle(), MessageText(message, *codePage_), QMessageBox::Information, nullptr});
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace qvtl
