// The end of the window program: the system's requests to end it, and the writing of the changed
// lists back with the user's Retry and Cancel.
#pragma once

#include <QObject>

#include "ui/StandardErrorBox.h"

namespace qvtl {

class AntiSpamStoreSlot;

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
