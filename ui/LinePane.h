// A read-only pane of lines for millions of lines: it keeps their code-page bytes in a LineStore
// and converts and lays out only the lines it draws, the lines the user copies and the longest one.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/LineStore.h"

class QTextLayout;

namespace qvtl {

class CodePage;

// Where the caret or a selection end stands: a line and a column in its UTF-16 text.
struct TextPosition {
  std::size_t line = 0;
  qsizetype column = 0;
  friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

// Every appended line is one line of the pane; the view follows the newest. The user can select
// (by mouse and keyboard, over several lines) and copy, but not change the text. Both scroll bars
// are always shown. Appends are cheap: the scroll bars and the picture catch up once per turn of
// the event loop.
class LinePane final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  LinePane(std::shared_ptr<const CodePage> codePage, QWidget* parent);

  // Appends one line of code-page bytes.
  void AddLine(std::string_view bytes);

  std::size_t LineCount() const { return store_.Count(); }
  // Line `index` as the pane shows it.
  QString LineText(std::size_t index) const;
  // All lines as appended (for tests and small panes: it converts every line).
  QStringList Lines() const;
  const LineStore& Store() const { return store_; }

  bool HasSelection() const { return anchor_ != caret_; }
  // The selected text, its lines joined by line feeds.
  QString SelectedText() const;
  TextPosition Caret() const { return caret_; }
  TextPosition Anchor() const { return anchor_; }
  // Selects from `anchor` to `caret` (clamped to the text) and shows the caret.
  void Select(TextPosition anchor, TextPosition caret);
  void SelectAll();
  // Puts the selected text on the clipboard; nothing when there is no selection.
  void Copy() const;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // A line converted and measured in pieces, so that a line of a megabyte is laid out only
  // where it is seen.
  struct Shape {
    std::size_t line = 0;
    QString text;
    std::vector<qsizetype> pieceStarts;  // and the text's length at the end
    std::vector<qreal> pieceLefts;       // and the line's width at the end
    std::size_t Pieces() const { return pieceStarts.size() - 1; }
    qreal Width() const { return pieceLefts.back(); }
  };

  const Shape& ShapeOf(std::size_t line) const;
  std::size_t PieceAt(const Shape& shape, qreal x) const;
  std::size_t PieceOfColumn(const Shape& shape, qsizetype column) const;
  void LayOut(QTextLayout& layout) const;
  qreal ColumnX(const Shape& shape, qsizetype column) const;
  qsizetype ColumnAtX(const Shape& shape, qreal x) const;
  TextPosition PositionAt(QPoint point) const;
  qsizetype LineLength(std::size_t line) const { return ShapeOf(line).text.size(); }

  void DrawLine(QPainter& painter, std::size_t line, int top) const;
  int LineHeight() const;
  int FullyVisibleLines() const;
  std::size_t FirstVisibleLine() const;

  void ScheduleCatchUp();
  void CatchUp();
  void UpdateScrollBars();
  void ShowLastLine();
  void EnsureCaretVisible();
  void MoveCaret(TextPosition to, bool extendSelection);
  TextPosition Clamped(TextPosition position) const;
  bool MoveByKey(const QKeyEvent& event);
  // One character (or word) to the left or right, over line ends.
  TextPosition StepLeft(TextPosition from, bool byWord) const;
  TextPosition StepRight(TextPosition from, bool byWord) const;
  // The place on `line` below or above the caret.
  TextPosition OnLine(std::size_t line) const;
  void SelectWordAt(TextPosition position);
  void PublishSelection() const;
  // Tells a screen reader where the caret is now.
  void NotifyCaretMoved();
  void ForgetShapes();

  std::shared_ptr<const CodePage> codePage_;
  LineStore store_;
  TextPosition anchor_;
  TextPosition caret_;
  mutable qreal widest_ = 0;                                    // the widest line measured so far
  std::size_t longestMeasured_ = static_cast<std::size_t>(-1);  // the longest line, once measured
  bool catchUpPosted_ = false;
  bool followNewest_ = false;
  bool dragging_ = false;
  QPoint dragPoint_;
  QBasicTimer dragScroll_;
  mutable std::deque<Shape> shapes_;  // the lines laid out last
  mutable std::u16string scratch_;
};

}  // namespace qvtl
