#include "ui/MessagePresenter.h"

namespace qvtl {

QMessageBox::StandardButton QMessageBoxPresenter::Present(const MessageBoxContent& box) {
  QMessageBox messageBox(box.icon, box.title, box.text, box.buttons, box.owner.data());
  // Messages quote file names and list contents: never let them be taken for markup.
  messageBox.setTextFormat(Qt::PlainText);
  messageBox.setWindowModality(box.owner ? Qt::WindowModal : Qt::ApplicationModal);
  return static_cast<QMessageBox::StandardButton>(messageBox.exec());
}

std::shared_ptr<MessagePresenter> MakeQMessageBoxPresenter() {
  return std::make_shared<QMessageBoxPresenter>();
}

}  // namespace qvtl
