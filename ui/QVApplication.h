// What the application object gives every window: its title, its standard error box, the wait
// cursor, and the end of the program, which writes the changed lists back.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>

#include "ui/MessagePresenter.h"

namespace qvtl {

class AntiSpamStoreSlot;
class CodePage;

// What must be set before the application object exists: a screen of 1.5 or 2.5 times the
// standard resolution scales the window by whole pixels (the rest of the factor goes to the fonts,
// and the window scales its layout with them), so that one-pixel lines such as the panes' borders
// stay whole.
void PrepareApplication();

// The application's title, as message boxes read it back at the moment they are shown.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// Message bytes as text: UTF-8 when they are valid UTF-8 (file names), else the code page's
// characters (texts taken from a list file).
QString MessageText(std::string_view bytes, const CodePage& codePage);

// The application's standard error box: the message of an error that reached no other handler,
// with its closing full stop, under the application's title, with the error icon, modal to all
// of the application's windows. The wait cursor is set aside while the box is open.
class StandardErrorBox {
 public:
  StandardErrorBox(std::shared_ptr<const CodePage> codePage, std::shared_ptr<MessagePresenter> presenter);

  void Show(std::string_view message) const;
  // The same box with Retry and Cancel in place of OK; true when the user chose Retry.
  bool AskRetry(std::string_view message) const;
  // The same box with the information icon, for what the user should know at the end.
  void ShowNote(std::string_view message) const;
  void SetPresenter(std::shared_ptr<MessagePresenter> presenter) { presenter_ = std::move(presenter); }

 private:
  QMessageBox::StandardButton Present(std::string_view message, QMessageBox::StandardButtons buttons) const;

  std::shared_ptr<const CodePage> codePage_;
  std::shared_ptr<MessagePresenter> presenter_;
};

// The wait cursor for the whole application while it lives; the cursor before it comes back
// on every way out.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The backup file named on the command line (`QVTL_FT4Importer FILE.fbk`, or a file:// URL), as
// an absolute path; empty when none is named. `arguments` are the program's, its name first.
QString BackupFileArgument(const QStringList& arguments);

// The system's requests to end the program (the session's end through Qt's session manager, and
// those of EndRequestWatch: signals, the console's events, WM_ENDSESSION) end it as a close of
// the main window does, without waiting for the user: every window is closed, a run in progress
// finishes first, and each box that opens from then on closes at once (as Escape would close it),
// so that the program reaches its end, which writes the lists, within the time the system gives.
class EndRequestHandling final : public QObject {
  Q_OBJECT

 public:
  EndRequestHandling();
  ~EndRequestHandling() override;
  EndRequestHandling(const EndRequestHandling&) = delete;
  EndRequestHandling& operator=(const EndRequestHandling&) = delete;

  // On any thread: hands the request to the application's thread.
  void Request();
  bool Requested() const { return requested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EndNow();

  bool requested_ = false;
};

// Program end: destroys the list store, which writes the lists that changed. Each list that
// cannot be written is shown in the standard error box with Retry, which writes again the lists
// that failed, and Cancel, which gives that list up. The result is the exit status (0: all
// written).
int EndProgram(AntiSpamStoreSlot& store, const StandardErrorBox& errorBox);

}  // namespace qvtl
