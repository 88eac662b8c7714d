/*
 * Fits a label to its text again after each SetCaption or font change, and turns a plain Enter or
 * Return on a focused button into an animated click.
 */
#include "ui/Controls.h"

#include <QEvent>
#include <QKeyEvent>

namespace qvtl {

AutoSizeLabel::AutoSizeLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  // Keeps a caption with characters such as < from being taken for rich text.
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

PushButton::PushButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void PushButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the number pad carries KeypadModifier, which must not count; Ctrl+Enter, for example,
  // still goes to the base class.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (!enter || !plain) return QPushButton::keyPressEvent(event);
  // A held key presses once.
  if (!event->isAutoRepeat()) animateClick();
  // Repeats are accepted as well, so that a held key does not travel on to the parent window.
  event->accept();
}

}  // namespace qvtl
