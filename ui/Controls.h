// The two kinds of control the windows need beyond Qt's own: a label that fits its text and a
// read-only pane that lines are appended to.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>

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

// A pane of lines that the user can select and copy but not change, with both scroll bars
// always shown; every appended line is one line of the pane, and the view follows the newest.
class LinePane final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit LinePane(QWidget* parent);
  void AddLine(const QString& line);
  // The pane's lines, as appended.
  QStringList Lines() const;

 private:
  bool hasLines_ = false;
};

}  // namespace qvtl
