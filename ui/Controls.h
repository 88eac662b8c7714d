// The kinds of control the windows need beyond Qt's own: a label that fits its text and a push
// button that Enter presses as well as Space.
#pragma once

#include <QLabel>
#include <QPushButton>

namespace qvtl {

// A label whose size follows its text and its font; its top-left corner stays where it is.
class AutoSizeLabel final : public QLabel {
  Q_OBJECT

 public:
  AutoSizeLabel(const QString& caption, QWidget* parent);
  void SetCaption(const QString& caption);

 protected:
  void changeEvent(QEvent* event) override;
};

// A push button that Enter and Return press while it has the focus, as on Windows.
class PushButton final : public QPushButton {
  Q_OBJECT

 public:
  PushButton(const QString& caption, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qvtl
