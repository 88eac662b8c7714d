// The base of every window of the importer: the same look from creation on, and the error and
// information boxes titled with the application's title.
#pragma once

#include <QWidget>

#include <memory>

#include "ui/MessagePresenter.h"

namespace qvtl {

class TQVForm : public QWidget {
  Q_OBJECT

 public:
  explicit TQVForm(QWidget* parent = nullptr);

  // A box owned by this window with `text`, the application's title and the error icon;
  // returns when the user has closed it.
  void ShowError(const QString& text);
  // The same with the information icon.
  void ShowInfo(const QString& text);

  void SetMessagePresenter(std::shared_ptr<MessagePresenter> presenter);

  // The font the desktop uses for its standard texts: the platform theme's general font,
  // unless the application has chosen one of its own.
  static QFont DesktopFont();
  // The font the windows are designed in, before FormCreate replaces it.
  static QFont DesignFont();

 protected:
  // Runs once the window and its controls have been built: switches to the desktop font.
  // The constructor here cannot call it (a base's constructor reaches only the base's own
  // handler), so the final class of each window calls it at the end of its own constructor,
  // where the whole object exists; an override calls this one first.
  virtual void FormCreate();
  // Takes the desktop font, and keeps taking it when the desktop's fonts change.
  void SwitchToDesktopFont();

  bool event(QEvent* event) override;

 private:
  void ShowMessage(const QString& text, QMessageBox::Icon icon);

  std::shared_ptr<MessagePresenter> presenter_;
  bool followsDesktopFont_ = false;
};

}  // namespace qvtl
