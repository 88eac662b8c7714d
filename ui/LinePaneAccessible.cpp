/*
 * Translates between the pane's line-and-column positions and the single running offset that Qt's
 * text interface uses, where one line feed counts between two lines. OffsetOf and PositionOf do
 * the two directions, and both rest on LineStart, which extends the shared table of line starts on
 * demand. The first query that needs the total length therefore converts every line, while later
 * ones convert just the lines appended since. Selection and caret changes go to the pane through
 * Select, so no copy of that state is kept here.
 */
#include "ui/LinePaneAccessible.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace qvtl {

LinePaneAccessible::LinePaneAccessible(LinePane* pane) : QAccessibleWidget(pane, QAccessible::EditableText) {}

// Qt asks factories by class name and may repeat the question for base classes, so any name but
// the pane's own yields null and leaves the object to other factories.
QAccessibleInterface* LinePaneAccessible::Create(const QString& className, QObject* object) {
  auto* pane = qobject_cast<LinePane*>(object);
  if (pane == nullptr || className != QLatin1String(LinePane::staticMetaObject.className())) return nullptr;
  return new LinePaneAccessible(pane);  // Qt's accessibility cache owns it
}

LinePane* LinePaneAccessible::Pane() const { return static_cast<LinePane*>(widget()); }

void* LinePaneAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The cast must come before the conversion to void*: the text interface is a second base, and
  // the caller turns the pointer straight back into that type.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// The role is EditableText, so these flags are what tells a screen reader that the text can be
// selected but not changed.
QAccessible::State LinePaneAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.multiLine = true;
  state.selectableText = true;
  state.editable = false;
  return state;
}

QString LinePaneAccessible::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Value)
    return Pane()->LineCount() == 0 ? QString() : Pane()->LineText(Pane()->Caret().line);
  return QAccessibleWidget::text(kind);
}

// `line` may be at most the line count, since each missing entry reads the line before it. Lines
// "ab" and "cde" give the starts 0, 3 and 7.
int LinePaneAccessible::LineStart(std::size_t line) const {
  const LinePane& pane = *Pane();
  while (lineStarts_.size() <= line) {
    const std::size_t measured = lineStarts_.size() - 1;
    const qsizetype next = qsizetype{lineStarts_.back()} + pane.LineText(measured).size() + 1;
    // Starts stop at the largest int instead of wrapping to negative, which keeps the table in the
    // ascending order that PositionOf's binary search needs.
    lineStarts_.push_back(static_cast<int>(std::min<qsizetype>(next, std::numeric_limits<int>::max())));
  }
  return lineStarts_[line];
}

int LinePaneAccessible::characterCount() const {
  const std::size_t lines = Pane()->LineCount();
  return lines == 0 ? 0 : LineStart(lines) - 1;  // no line feed after the last line
}

int LinePaneAccessible::OffsetOf(TextPosition position) const {
  if (Pane()->LineCount() == 0) return 0;
  return LineStart(position.line) + static_cast<int>(position.column);
}

TextPosition LinePaneAccessible::PositionOf(int offset) const {
  const std::size_t lines = Pane()->LineCount();
  if (lines == 0) return {};
  offset = std::clamp(offset, 0, characterCount());
  LineStart(lines);
  const auto after =
      std::upper_bound(lineStarts_.begin(), lineStarts_.begin() + static_cast<qsizetype>(lines), offset);
  const auto line = static_cast<std::size_t>(after - lineStarts_.begin()) - 1;
  return {line, offset - lineStarts_[line]};
}

void LinePaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || !Pane()->HasSelection()) return;
  const int anchor = OffsetOf(Pane()->Anchor());
  const int caret = OffsetOf(Pane()->Caret());
  *startOffset = std::min(anchor, caret);
  *endOffset = std::max(anchor, caret);
}

int LinePaneAccessible::selectionCount() const { return Pane()->HasSelection() ? 1 : 0; }

void LinePaneAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void LinePaneAccessible::removeSelection(int selectionIndex) {
  // Collapsing onto the caret drops the selection without moving the caret.
  if (selectionIndex == 0) Pane()->Select(Pane()->Caret(), Pane()->Caret());
}

void LinePaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  // The end offset becomes the caret; PositionOf clamps offsets outside the text.
  if (selectionIndex == 0) Pane()->Select(PositionOf(startOffset), PositionOf(endOffset));
}

int LinePaneAccessible::cursorPosition() const { return OffsetOf(Pane()->Caret()); }

void LinePaneAccessible::setCursorPosition(int position) {
  const TextPosition at = PositionOf(position);
  Pane()->Select(at, at);
}

QString LinePaneAccessible::text(int startOffset, int endOffset) const {
  const TextPosition from = PositionOf(startOffset);
  const TextPosition to = PositionOf(endOffset);
  QString text;
  for (std::size_t line = from.line; line <= to.line && line < Pane()->LineCount(); ++line) {
    const QString whole = Pane()->LineText(line);
    const qsizetype start = line == from.line ? from.column : 0;
    const qsizetype end = line == to.line ? to.column : whole.size();
    text += QStringView(whole).mid(start, end - start);
    if (line != to.line) text += QLatin1Char('\n');
  }
  return text;
}

QString LinePaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = -1;
  const int count = characterCount();
  // An offset equal to the count is accepted, as the caret can stand behind the last character. On
  // refusal both outputs stay -1, which textBeforeOffset and textAfterOffset test for.
  if (offset < 0 || offset > count || Pane()->LineCount() == 0) return {};
  if (boundaryType == QAccessible::NoBoundary) {
    *startOffset = 0;
    *endOffset = count;
    return text(0, count);
  }
  const TextPosition at = PositionOf(offset);
  const QString line = Pane()->LineText(at.line);
  const int lineStart = LineStart(at.line);
  if (boundaryType == QAccessible::CharBoundary) {
    *startOffset = offset;
    *endOffset = std::min(offset + 1, count);
    return text(*startOffset, *endOffset);
  }
  if (boundaryType == QAccessible::WordBoundary) {
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    words.setPosition(at.column);
    const qsizetype start = words.isAtBoundary() ? at.column : words.toPreviousBoundary();
    // Looking for the previous boundary may have moved the finder, so it is put back before the
    // search forward. In "ab cd", column 1 gives start 0 and end 2.
    words.setPosition(at.column);
    const qsizetype end = words.toNextBoundary();
    *startOffset = lineStart + static_cast<int>(std::max<qsizetype>(start, 0));
    *endOffset = lineStart + static_cast<int>(end < 0 ? line.size() : end);
    return text(*startOffset, *endOffset);
  }
  // Sentences, paragraphs and lines: the whole line, with its line feed.
  *startOffset = lineStart;
  *endOffset = std::min(LineStart(at.line + 1), count);
  // The minimum matters on the last line, which has no line feed: for "ab" and "cde", offset 4
  // gives 3 to 6, not 7.
  return text(*startOffset, *endOffset);
}

QString LinePaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
  int start = 0;
  int end = 0;
  textAtOffset(offset, boundaryType, &start, &end);
  if (start <= 0) {
    *startOffset = *endOffset = -1;
    return {};
  }
  // The character just before this unit belongs to the previous one: by lines, offset 4 in "ab"
  // and "cde" starts at 3, and asking at 2 returns "ab" with its line feed.
  return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString LinePaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
  int start = 0;
  int end = 0;
  textAtOffset(offset, boundaryType, &start, &end);
  if (end < 0 || end >= characterCount()) {
    *startOffset = *endOffset = -1;
    return {};
  }
  // As the end is exclusive, it is already the first offset of the next unit.
  return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QRect LinePaneAccessible::characterRect(int /*offset*/) const { return {}; }

int LinePaneAccessible::offsetAtPoint(const QPoint& /*point*/) const { return -1; }

// Scrolling works by moving the caret, which the pane then shows, so it also clears any selection.
void LinePaneAccessible::scrollToSubstring(int startIndex, int /*endIndex*/) {
  setCursorPosition(startIndex);
}

QString LinePaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = offset;
  *endOffset = offset;
  return {};
}

}  // namespace qvtl
