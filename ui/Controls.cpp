#include "ui/Controls.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace qvtl {

AutoSizeLabel::AutoSizeLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setTextFormat(Qt::PlainText);
}

void AutoSizeLabel::SetCaption(const QString& caption) {
  setText(caption);
  adjustSize();
}

void AutoSizeLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) adjustSize();
}

LinePane::LinePane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTabChangesFocus(true);
  // Imports only ever append; an undo history would just grow with every line.
  setUndoRedoEnabled(false);
}

void LinePane::AddLine(const QString& line) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // The document starts with one empty block, which takes the first line; from then on every
  // line needs a block of its own, an empty first line included.
  if (hasLines_) cursor.insertBlock();
  cursor.insertText(line);
  hasLines_ = true;
  cursor.movePosition(QTextCursor::StartOfBlock);
  setTextCursor(cursor);
  ensureCursorVisible();
  // ensureCursorVisible settles for a line that is partly in view; the newest is shown whole.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList LinePane::Lines() const {
  QStringList lines;
  if (!hasLines_) return lines;
  for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
    lines.append(block.text());
  return lines;
}

}  // namespace qvtl
