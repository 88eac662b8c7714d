// What every window shows its messages with: the application's title, the standard error box
// over the code page's texts, and the wait cursor that the box sets aside.
#pragma once

#include <QString>

#include <memory>
#include <string_view>

#include "ui/MessagePresenter.h"

namespace qvtl {

class CodePage;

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

}  // namespace qvtl
