// What a screen reader reads of a LinePane: a read-only multi-line text whose characters are
// counted over all lines, a line feed between two lines, with the pane's caret and selection.
#pragma once

#include <QAccessibleWidget>

#include <cstddef>
#include <vector>

#include "ui/LinePane.h"

namespace qvtl {

class LinePaneAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LinePaneAccessible(LinePane* pane);

  // The interface of a LinePane, for QAccessible::installFactory.
  static QAccessibleInterface* Create(const QString& className, QObject* object);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  // The value is the caret's line.
  QString text(QAccessible::Text kind) const override;

  // QAccessibleTextInterface, in characters of the whole text.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  LinePane* Pane() const;
  // Where line `line` starts in the whole text; `line` may be the line count (the end).
  int LineStart(std::size_t line) const;
  int OffsetOf(TextPosition position) const;
  TextPosition PositionOf(int offset) const;

  // The start of every line measured so far, and of the line after the last one measured: lines
  // are only appended, so what was measured stays true.
  mutable std::vector<int> lineStarts_{0};
};

}  // namespace qvtl
