/*
 * Shows a growing list of lines kept as bytes, decoding and laying out a line only when it is
 * drawn, measured or reached by the caret. AddLine stores the bytes and posts one CatchUp, which
 * later measures, sets the scroll bars and scrolls to the newest line. Keys and the mouse move
 * caret_, and the selection is the range between it and anchor_, in either order. Drawing and hit
 * testing share the shapes cached by ShapeOf, which cut long lines into pieces. Positions count
 * UTF-16 units within a line.
 */
#include "ui/LinePane.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/platform/CodePage.h"
#include "ui/LinePaneAccessible.h"

namespace qvtl {

namespace {

// The room between the frame and the text, as a text edit leaves it.
constexpr int kMargin = 4;
// Lines are laid out in pieces of about this many UTF-16 units.
constexpr qsizetype kPieceLength = 512;
// How many laid-out lines the pane keeps: the visible ones of a tall pane and a few more.
constexpr std::size_t kShapesKept = 64;
// Each tick scrolls by one single step, which is one line vertically, so 50 ms gives at most 20
// lines a second.
constexpr int kDragScrollMilliseconds = 50;

// What a double click selects: a run of characters without spaces and without the entry's
// separators, so that it takes a whole address.
bool IsWordCharacter(QChar c) { return !c.isSpace() && c != QLatin1Char(',') && c != QLatin1Char('='); }

}  // namespace

LinePane::LinePane(std::shared_ptr<const CodePage> codePage, QWidget* parent)
    : QAbstractScrollArea(parent), codePage_(codePage ? std::move(codePage) : CodePage::Default()) {
  // Bars that came and went would change the viewport's size, from which their own ranges are
  // computed.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  UpdateScrollBars();
  // Screen readers read the pane through an interface of its own (one factory for all panes).
  static const bool readable = (QAccessible::installFactory(&LinePaneAccessible::Create), true);
  Q_UNUSED(readable);
}

void LinePane::NotifyCaretMoved() {
  // The caret moves with every step of a drag, so nothing is built or sent while no assistive tool
  // is listening.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(this);
  if (readable == nullptr || readable->textInterface() == nullptr) return;
  QAccessibleTextCursorEvent moved(this, readable->textInterface()->cursorPosition());
  QAccessible::updateAccessibility(&moved);
}

void LinePane::AddLine(std::string_view bytes) {
  store_.Append(bytes);
  // The caret goes along with the newest line unless the user has selected something.
  if (!HasSelection()) anchor_ = caret_ = {store_.Count() - 1, 0};
  // Set even when a selection keeps the caret where it is: the view still goes to the newest line.
  followNewest_ = true;
  ScheduleCatchUp();
}

// AppendUtf16 adds to scratch_, so the buffer is emptied first. The returned string is a copy,
// which the next call cannot change.
QString LinePane::LineText(std::size_t index) const {
  scratch_.clear();
  codePage_->AppendUtf16(store_.Line(index), scratch_);
  return QString(reinterpret_cast<const QChar*>(scratch_.data()), static_cast<qsizetype>(scratch_.size()));
}

QStringList LinePane::Lines() const {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(store_.Count()));
  for (std::size_t i = 0; i < store_.Count(); ++i) lines.append(LineText(i));
  return lines;
}

QString LinePane::SelectedText() const {
  if (!HasSelection()) return {};
  const TextPosition from = std::min(anchor_, caret_);
  const TextPosition to = std::max(anchor_, caret_);
  QString text;
  for (std::size_t line = from.line; line <= to.line; ++line) {
    const QString whole = LineText(line);
    const qsizetype start = line == from.line ? from.column : 0;
    const qsizetype end = line == to.line ? to.column : whole.size();
    text += QStringView(whole).mid(start, end - start);
    if (line != to.line) text += QLatin1Char('\n');
  }
  return text;
}

void LinePane::Select(TextPosition anchor, TextPosition caret) {
  // Clamped before anything else, because EnsureCaretVisible lays out the caret's line and needs
  // one that exists.
  anchor_ = Clamped(anchor);
  caret_ = Clamped(caret);
  EnsureCaretVisible();
  viewport()->update();
  NotifyCaretMoved();
}

void LinePane::SelectAll() {
  if (store_.Count() == 0) return;
  const std::size_t last = store_.Count() - 1;
  Select({0, 0}, {last, LineLength(last)});
}

void LinePane::Copy() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

// Fills the separate selection clipboard that X11 has for pasting with the middle button;
// elsewhere it does nothing. It runs when a mouse selection is finished and not at each step of a
// drag, as it decodes all the selected lines.
void LinePane::PublishSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

// Geometry and drawing.

int LinePane::LineHeight() const { return std::max(1, QFontMetrics(font()).height()); }

// A line cut off at the bottom does not count: a height of 100 with lines of 16 gives (100 - 4) /
// 16 = 6. The result is at least 1, so a page step always moves.
int LinePane::FullyVisibleLines() const {
  return std::max(1, (viewport()->height() - kMargin) / LineHeight());
}

// The vertical scroll bar counts lines, not pixels, so its value is the index of the top line.
std::size_t LinePane::FirstVisibleLine() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

// With no wrapping and no width set, the one line created is as wide as its text needs. Callers
// read it as lineAt(0).
void LinePane::LayOut(QTextLayout& layout) const {
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}

// Lines are only appended, so an index keeps its text and a cached shape holds until the font
// changes. When the cache is full, the shape laid out first goes, even if it was used just now.
// The reference points into the cache: do not keep it across ForgetShapes or the layout of many
// other lines.
const LinePane::Shape& LinePane::ShapeOf(std::size_t line) const {
  for (const Shape& shape : shapes_)
    if (shape.line == line) return shape;
  if (shapes_.size() == kShapesKept) shapes_.pop_front();
  Shape& shape = shapes_.emplace_back();
  shape.line = line;
  shape.text = LineText(line);
  qreal left = 0;
  qsizetype start = 0;
  // The loop runs at least once, so an empty line has one piece of width 0 and the searches below
  // find an entry.
  do {
    qsizetype end = std::min(start + kPieceLength, shape.text.size());
    // A piece never splits a surrogate pair.
    if (end < shape.text.size() && shape.text.at(end - 1).isHighSurrogate()) ++end;
    QTextLayout piece(shape.text.mid(start, end - start));
    LayOut(piece);
    shape.pieceStarts.push_back(start);
    shape.pieceLefts.push_back(left);
    left += piece.lineAt(0).naturalTextWidth();
    start = end;
  } while (start < shape.text.size());
  // A closing entry lets piece i run from entry i to entry i + 1, the last piece included. A line
  // of 1200 units without surrogates has the starts 0, 512, 1024 and 1200.
  shape.pieceStarts.push_back(shape.text.size());
  shape.pieceLefts.push_back(left);
  return shape;
}

// The first and the closing entry are left out of the search, which keeps the result within the
// pieces. With the lefts 0, 300, 600 and 700, an x of 350 gives piece 1, an x of -4 piece 0 and an
// x of 900 piece 2.
std::size_t LinePane::PieceAt(const Shape& shape, qreal x) const {
  const auto after = std::upper_bound(shape.pieceLefts.begin() + 1, shape.pieceLefts.end() - 1, x);
  return static_cast<std::size_t>(after - shape.pieceLefts.begin()) - 1;
}

// A column on a boundary belongs to the piece that starts there: with the starts 0, 512, 1024 and
// 1200, column 512 is in piece 1. The end of the line, column 1200, stays in the last piece.
std::size_t LinePane::PieceOfColumn(const Shape& shape, qsizetype column) const {
  const auto after = std::upper_bound(shape.pieceStarts.begin() + 1, shape.pieceStarts.end() - 1, column);
  return static_cast<std::size_t>(after - shape.pieceStarts.begin()) - 1;
}

// Measured from the start of the line, without margin or scrolling. Only the piece around the
// column is laid out: column 600 in a line cut at 512 is column 88 of piece 1.
qreal LinePane::ColumnX(const Shape& shape, qsizetype column) const {
  const std::size_t piece = PieceOfColumn(shape, column);
  const qsizetype start = shape.pieceStarts[piece];
  QTextLayout layout(shape.text.mid(start, shape.pieceStarts[piece + 1] - start));
  LayOut(layout);
  return shape.pieceLefts[piece] + layout.lineAt(0).cursorToX(static_cast<int>(column - start));
}

// The reverse of ColumnX: gives the gap between characters nearest to `x`, which is in the line's
// own coordinates too.
qsizetype LinePane::ColumnAtX(const Shape& shape, qreal x) const {
  const std::size_t piece = PieceAt(shape, x);
  const qsizetype start = shape.pieceStarts[piece];
  QTextLayout layout(shape.text.mid(start, shape.pieceStarts[piece + 1] - start));
  LayOut(layout);
  return start + layout.lineAt(0).xToCursor(x - shape.pieceLefts[piece]);
}

TextPosition LinePane::PositionAt(QPoint point) const {
  if (store_.Count() == 0) return {};
  // Above the view (while dragging) is the line before the first one shown.
  const int row = point.y() < 0 ? -1 : std::max(0, point.y() - kMargin) / LineHeight();
  const long long line = static_cast<long long>(FirstVisibleLine()) + row;
  const std::size_t clamped =
      static_cast<std::size_t>(std::clamp<long long>(line, 0, static_cast<long long>(store_.Count()) - 1));
  const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
  return {clamped, ColumnAtX(ShapeOf(clamped), x)};
}

void LinePane::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int height = viewport()->height();
  const int lineHeight = LineHeight();
  const qreal before = widest_;
  for (std::size_t line = FirstVisibleLine(), row = 0; line < store_.Count(); ++line, ++row) {
    const int top = kMargin + static_cast<int>(row) * lineHeight;
    if (top >= height) break;
    DrawLine(painter, line, top);
  }
  // Drawing may have met a line wider than those known. The scroll bars are left to the queued
  // CatchUp, since changing them here could scroll the view in the middle of a paint.
  if (widest_ > before) ScheduleCatchUp();
}

void LinePane::DrawLine(QPainter& painter, std::size_t line, int top) const {
  const Shape& shape = ShapeOf(line);
  widest_ = std::max(widest_, shape.Width());
  const int scrolled = horizontalScrollBar()->value();
  const qreal visibleLeft = scrolled - kMargin;  // in the line's own coordinates
  const qreal visibleRight = visibleLeft + viewport()->width();
  // Only the pieces that the view touches are laid out, and in one go, so a very long line costs
  // little to draw.
  const std::size_t first = PieceAt(shape, visibleLeft);
  const std::size_t last = PieceAt(shape, visibleRight);
  const qsizetype start = shape.pieceStarts[first];
  const qsizetype end = shape.pieceStarts[last + 1];
  const qreal left = kMargin - scrolled + shape.pieceLefts[first];

  QTextLayout layout(shape.text.mid(start, end - start));
  LayOut(layout);
  QList<QTextLayout::FormatRange> selections;
  const TextPosition from = std::min(anchor_, caret_);
  const TextPosition to = std::max(anchor_, caret_);
  const bool selected = HasSelection() && line >= from.line && line <= to.line;
  if (selected) {
    // The selection is cut to the part being drawn and then counted from its start: with a part
    // from 512 to 1024, a selection from 500 to 520 becomes start 0, length 8.
    const qsizetype selectedStart = std::max(line == from.line ? from.column : 0, start);
    const qsizetype selectedEnd = std::min(line == to.line ? to.column : shape.text.size(), end);
    if (selectedEnd > selectedStart) {
      QTextLayout::FormatRange range;
      range.start = static_cast<int>(selectedStart - start);
      range.length = static_cast<int>(selectedEnd - selectedStart);
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selections.append(range);
    }
  }
  painter.setPen(palette().color(QPalette::Text));
  layout.draw(&painter, QPointF(left, top), selections);
  const int lineHeight = LineHeight();
  if (selected && line < to.line) {
    // The selected line break: a narrow block after the text, as a text edit shows it.
    const qreal breakLeft = kMargin - scrolled + shape.Width();
    painter.fillRect(QRectF(breakLeft, top, QFontMetricsF(font()).averageCharWidth(), lineHeight),
                     palette().brush(QPalette::Highlight));
  }
  if (hasFocus() && line == caret_.line) {
    const qreal x = kMargin - scrolled + ColumnX(shape, caret_.column);
    painter.fillRect(QRectF(x, top, 1, lineHeight), palette().brush(QPalette::Text));
  }
}

// Catching up with appended lines and with changes of size and font.

void LinePane::ScheduleCatchUp() {
  // One posted call serves every line added before the event loop runs again, so a burst of a
  // thousand lines brings one update.
  if (catchUpPosted_) return;
  catchUpPosted_ = true;
  QMetaObject::invokeMethod(this, &LinePane::CatchUp, Qt::QueuedConnection);
}

void LinePane::CatchUp() {
  // Cleared first, so that a request made during the work below posts a new call.
  catchUpPosted_ = false;
  // The longest line in bytes is nearly always the widest; it is measured even when not seen, so
  // that the horizontal scroll bar reaches its end.
  if (store_.Count() > 0 && store_.LongestLine() != longestMeasured_) {
    longestMeasured_ = store_.LongestLine();
    widest_ = std::max(widest_, ShapeOf(longestMeasured_).Width());
  }
  // The range has to include the new lines before ShowLastLine goes to its maximum.
  UpdateScrollBars();
  if (followNewest_) {
    followNewest_ = false;
    ShowLastLine();
  }
  viewport()->update();
}

void LinePane::UpdateScrollBars() {
  const int visible = FullyVisibleLines();
  const auto count = static_cast<long long>(store_.Count());
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(count - visible, 0, INT_MAX)));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  const int width = viewport()->width();
  // A widest line of 500.2 gives 501 + 8 + 1 = 510, so a viewport of 400 can scroll from 0 to 110.
  const qreal content = std::ceil(widest_) + 2 * kMargin + 1;  // the caret after the last character
  horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<qreal>(content - width, 0, INT_MAX)));
  horizontalScrollBar()->setPageStep(width);
  horizontalScrollBar()->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
}

void LinePane::ShowLastLine() {
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  horizontalScrollBar()->setValue(0);
}

void LinePane::EnsureCaretVisible() {
  // A scroll bar cuts a value to its range, and the caret may be on a line added since the last
  // CatchUp.
  UpdateScrollBars();
  const auto first = FirstVisibleLine();
  const auto visible = static_cast<std::size_t>(FullyVisibleLines());
  if (caret_.line < first) verticalScrollBar()->setValue(static_cast<int>(caret_.line));
  if (caret_.line >= first + visible)
    verticalScrollBar()->setValue(static_cast<int>(caret_.line - visible + 1));
  if (store_.Count() == 0) return;
  const Shape& shape = ShapeOf(caret_.line);
  widest_ = std::max(widest_, shape.Width());
  // The caret's line may be wider than any measured so far; without the new range the horizontal
  // scrolling below could stop short of the caret.
  UpdateScrollBars();
  const int x = static_cast<int>(ColumnX(shape, caret_.column));
  // Leaves out both margins and the caret's own pixel, matching the content width in
  // UpdateScrollBars.
  const int shown = viewport()->width() - 2 * kMargin - 1;
  const int scrolled = horizontalScrollBar()->value();
  if (x < scrolled) horizontalScrollBar()->setValue(x);
  if (x > scrolled + shown) horizontalScrollBar()->setValue(x - shown);
}

void LinePane::ForgetShapes() {
  shapes_.clear();
  widest_ = 0;
  // The largest index, which no line has, so the next CatchUp measures the longest line again in
  // the new font.
  longestMeasured_ = static_cast<std::size_t>(-1);
}

bool LinePane::event(QEvent* event) {
  // Copy and Select All are the pane's own keys, even where the window has shortcuts for them.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
      // An accepted override makes Qt send the key to keyPressEvent instead of setting off the
      // window's shortcut.
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void LinePane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ForgetShapes();
    ScheduleCatchUp();
  }
}

void LinePane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Lines do not wrap, so a new size leaves the cached shapes valid and only the ranges change.
  UpdateScrollBars();
}

// The text is painted from the scroll values and there are no child widgets to shift, so the whole
// view is drawn again.
void LinePane::scrollContentsBy(int, int) { viewport()->update(); }

void LinePane::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void LinePane::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// The user: keys and the mouse.

TextPosition LinePane::Clamped(TextPosition position) const {
  if (store_.Count() == 0) return {};
  // The line comes first, because the column's limit is the length of that line.
  position.line = std::min(position.line, store_.Count() - 1);
  position.column = std::clamp<qsizetype>(position.column, 0, LineLength(position.line));
  return position;
}

void LinePane::MoveCaret(TextPosition to, bool extendSelection) {
  caret_ = Clamped(to);
  // Without extending, both ends meet at the caret, which drops the selection.
  if (!extendSelection) anchor_ = caret_;
  EnsureCaretVisible();
  viewport()->update();
  NotifyCaretMoved();
}

TextPosition LinePane::StepLeft(TextPosition from, bool byWord) const {
  // From the start of a line the step goes to the end of the line before, by word too.
  if (from.column == 0) return from.line > 0 ? TextPosition{from.line - 1, LineLength(from.line - 1)} : from;
  const QString& text = ShapeOf(from.line).text;
  qsizetype column = from.column - 1;
  // Steps over both halves of a surrogate pair, so the caret does not stop inside a character.
  if (column > 0 && text.at(column).isLowSurrogate()) --column;
  // Goes back over separators and then over the word before them: in "a=bc, d" a step from column
  // 6 lands on column 2.
  if (byWord) {
    while (column > 0 && !IsWordCharacter(text.at(column))) --column;
    while (column > 0 && IsWordCharacter(text.at(column - 1))) --column;
  }
  return {from.line, column};
}

TextPosition LinePane::StepRight(TextPosition from, bool byWord) const {
  const QString& text = ShapeOf(from.line).text;
  if (from.column == text.size())
    return from.line + 1 < store_.Count() ? TextPosition{from.line + 1, 0} : from;
  qsizetype column = from.column + (text.at(from.column).isHighSurrogate() ? 2 : 1);
  // Goes to the start of the next word: in "a=bc, d" a step from column 2 passes "bc" and the
  // separators and lands on column 6.
  if (byWord) {
    while (column < text.size() && IsWordCharacter(text.at(column))) ++column;
    while (column < text.size() && !IsWordCharacter(text.at(column))) ++column;
  }
  // A lone high surrogate at the end was counted as two units above, which would be past the text.
  return {from.line, std::min(column, text.size())};
}

// Up and down keep the caret where it stands across the view, as in a text editor.
TextPosition LinePane::OnLine(std::size_t line) const {
  const qreal x = ColumnX(ShapeOf(caret_.line), caret_.column);
  return {line, ColumnAtX(ShapeOf(line), x)};
}

// Gives false for an empty pane and for keys that move nothing, which keyPressEvent then leaves to
// the window.
bool LinePane::MoveByKey(const QKeyEvent& event) {
  if (store_.Count() == 0) return false;
  const bool extend = event.modifiers().testFlag(Qt::ShiftModifier);
  const bool control = event.modifiers().testFlag(Qt::ControlModifier);
  const std::size_t last = store_.Count() - 1;
  const std::size_t line = caret_.line;
  const auto page = static_cast<std::size_t>(FullyVisibleLines());
  TextPosition to;
  switch (event.key()) {
    case Qt::Key_Left:
      to = StepLeft(caret_, control);
      break;
    case Qt::Key_Right:
      to = StepRight(caret_, control);
      break;
    case Qt::Key_Up:
      to = OnLine(line > 0 ? line - 1 : 0);
      break;
    case Qt::Key_Down:
      to = OnLine(std::min(line + 1, last));
      break;
    case Qt::Key_PageUp:
      to = OnLine(line > page ? line - page : 0);
      break;
    case Qt::Key_PageDown:
      to = OnLine(std::min(line + page, last));
      break;
    case Qt::Key_Home:
      to = control ? TextPosition{0, 0} : TextPosition{line, 0};
      break;
    case Qt::Key_End:
      to = control ? TextPosition{last, LineLength(last)} : TextPosition{line, LineLength(line)};
      break;
    default:
      return false;
  }
  MoveCaret(to, extend);
  return true;
}

void LinePane::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (!MoveByKey(*event)) {
    // Typing changes nothing; other keys are the window's.
    event->ignore();
    return;
  }
  event->accept();
}

void LinePane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  dragging_ = true;
  // Kept for timerEvent, which scrolls on while the mouse rests outside the view and sends no more
  // moves.
  dragPoint_ = event->position().toPoint();
  MoveCaret(PositionAt(dragPoint_), event->modifiers().testFlag(Qt::ShiftModifier));
}

void LinePane::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragPoint_ = event->position().toPoint();
  MoveCaret(PositionAt(dragPoint_), true);
  // Outside the text the selection goes on growing while the view scrolls towards the mouse.
  if (viewport()->rect().contains(dragPoint_)) {
    dragScroll_.stop();
  } else if (!dragScroll_.isActive()) {
    dragScroll_.start(kDragScrollMilliseconds, this);
  }
}

void LinePane::timerEvent(QTimerEvent* event) {
  if (event->timerId() != dragScroll_.timerId()) return QAbstractScrollArea::timerEvent(event);
  const QRect inside = viewport()->rect();
  if (dragPoint_.y() < inside.top()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (dragPoint_.y() > inside.bottom())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  if (dragPoint_.x() < inside.left())
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (dragPoint_.x() > inside.right())
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Found after the scrolling, so that it is the text now under the mouse. PositionAt has clamped
  // it already, and MoveCaret would add scrolling of its own.
  caret_ = PositionAt(dragPoint_);
  viewport()->update();
}

void LinePane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return QAbstractScrollArea::mouseReleaseEvent(event);
  dragging_ = false;
  // Otherwise the view would go on scrolling after a release outside it.
  dragScroll_.stop();
  PublishSelection();
}

void LinePane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  SelectWordAt(PositionAt(event->position().toPoint()));
  // The release that ends a double click finds dragging_ false and publishes nothing, so it is
  // done here.
  PublishSelection();
}

void LinePane::SelectWordAt(TextPosition position) {
  if (store_.Count() == 0) return;
  const QString& text = ShapeOf(position.line).text;
  qsizetype start = position.column;
  qsizetype end = position.column;
  while (start > 0 && IsWordCharacter(text.at(start - 1))) --start;
  while (end < text.size() && IsWordCharacter(text.at(end))) ++end;
  Select({position.line, start}, {position.line, end});
}

void LinePane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, &LinePane::Copy);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  QAction* selectAll = menu.addAction(tr("Select All"), this, &LinePane::SelectAll);
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setEnabled(store_.Count() > 0);
  // Returns only when the menu has closed, so the menu can be a local variable; the entries keep
  // the enabled state they had when it opened.
  menu.exec(event->globalPos());
}

}  // namespace qvtl
