// How the program's message boxes reach the screen. Windows hold a presenter instead of calling
// QMessageBox themselves, so that tests can read each box and close it.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

namespace qvtl {

// One message box: what it says, under which title, with which icon, and which window it blocks.
struct MessageBoxContent {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The window that owns the box and is disabled while it is open; null: the box is modal to
  // all of the application's windows.
  QPointer<QWidget> owner;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows the box and returns the button by which the user closed it.
  virtual QMessageBox::StandardButton Present(const MessageBoxContent& box) = 0;
};

// The real boxes: the icon, the text as plain text, and the buttons asked for (one OK button
// unless the box offers a choice).
class QMessageBoxPresenter final : public MessagePresenter {
 public:
  QMessageBox::StandardButton Present(const MessageBoxContent& box) override;
};

std::shared_ptr<MessagePresenter> MakeQMessageBoxPresenter();

}  // namespace qvtl
