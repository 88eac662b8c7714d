// The pane of lines: what it shows of code-page bytes, selecting and copying by keyboard and
// mouse, the view that follows the newest line, and the scroll bars.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/platform/CodePage.h"
#include "ui/LinePane.h"

using qvtl::LinePane;
using qvtl::TextPosition;

class LinePaneTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> host_;
  LinePane* pane_ = nullptr;

  // A pane of the window's size, shown and focused, over `codePage`.
  LinePane& ShowPane(std::shared_ptr<const qvtl::CodePage> codePage = nullptr) {
    host_ = std::make_unique<QWidget>();
    host_->resize(420, 120);
    pane_ = new LinePane(std::move(codePage), host_.get());
    pane_->setGeometry(20, 20, 380, 80);
    host_->show();
    if (!QTest::qWaitForWindowExposed(host_.get())) qFatal("the pane was not shown");
    QApplication::setActiveWindow(host_.get());
    pane_->setFocus();
    return *pane_;
  }

  static void CatchUp() { QCoreApplication::processEvents(); }

  // The middle of line `row` of the view, at `x` pixels from the pane's left edge.
  QPoint PointOnRow(int row, int x) const {
    const int lineHeight = QFontMetrics(pane_->font()).height();
    return {x, 4 + row * lineHeight + lineHeight / 2};
  }

  static QString Copied() { return QGuiApplication::clipboard()->text(); }

 private slots:
  void cleanup() {
    host_.reset();
    QGuiApplication::clipboard()->clear();
  }

  void showsAndCopiesEachLineAsTheCodePageReadsIt_data() {
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const QString address = QStringLiteral("DATA_FRIENDS=") + QString(180, QLatin1Char('a')) + "@b.example,1";
    QTest::newRow("an empty line") << "windows-1252" << QByteArray() << QString();
    QTest::newRow("200 characters") << "windows-1252" << address.toLatin1() << address;
    QTest::newRow("Windows-1252 bytes") << "windows-1252" << QByteArray("\x80uro@caf\xE9.example,1")
                                        << QString::fromUtf8("\u20ACuro@caf\u00E9.example,1");
    QTest::newRow("a NUL byte") << "windows-1252" << QByteArray("NUL\0inside", 10)
                                << QString::fromUtf8("NUL\0inside", 10);
    QTest::newRow("double-byte characters")
        << "cp932" << QByteArray("\x93\xFA\x96\x7B@\x83\x65\x83\x58\x83\x67,1")
        << QString::fromUtf8("\u65E5\u672C@\u30C6\u30B9\u30C8,1");
    QTest::newRow("one megabyte") << "windows-1252" << QByteArray(1 << 20, 'm')
                                  << QString(1 << 20, QLatin1Char('m'));
  }
  void showsAndCopiesEachLineAsTheCodePageReadsIt() {
    QFETCH(QString, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    LinePane& pane = ShowPane(qvtl::CodePage::Open(codePage.toStdString()));
    pane.AddLine("before");
    pane.AddLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    pane.AddLine("after");
    CatchUp();
    QCOMPARE(pane.LineCount(), std::size_t{3});
    QCOMPARE(pane.LineText(1), shown);
    QCOMPARE(pane.Lines(), QStringList({QStringLiteral("before"), shown, QStringLiteral("after")}));

    // The caret is on the newest line; up to the line, then its whole text.
    QTest::keyClick(&pane, Qt::Key_Up);
    QTest::keyClick(&pane, Qt::Key_Home);
    QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Copied(), shown);
    // A long line is drawn where the view shows it, far from its start too.
    if (shown.size() < 1000) return;
    pane.horizontalScrollBar()->setValue(pane.horizontalScrollBar()->maximum() / 2);
    const QImage picture = pane.viewport()->grab().toImage();
    const QColor background = pane.palette().color(QPalette::Base);
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; ++y)
      for (int x = 0; x < picture.width() && !drawn; ++x) drawn = picture.pixelColor(x, y) != background;
    QVERIFY(drawn);
  }

  void keyboardSelectsOverSeveralLines() {
    LinePane& pane = ShowPane();
    for (const char* line : {"[Data - Friends]", "DATA_FRIENDS=a@b.example,1", "DATA_FRIENDS=c d@e.example,1",
                             "DATA_FRIENDS=f.example,3"})
      pane.AddLine(line);
    CatchUp();
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(pane.Caret(), (TextPosition{0, 0}));
    for (int i = 0; i < 8; ++i) QTest::keyClick(&pane, Qt::Key_Right);
    QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(pane.SelectedText(),
             QStringLiteral("Friends]\nDATA_FRIENDS=a@b.example,1\nDATA_FRIENDS=c d@e.example,1"));
    QTest::keyClick(&pane, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(Copied(), pane.SelectedText());
    // Backwards from the end of a line over its start to the line before.
    QTest::keyClick(&pane, Qt::Key_End);
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(pane.SelectedText(), QStringLiteral("\nDATA_FRIENDS=c d@e.example,1"));

    // A word at a time: back over the type code to the value.
    QTest::keyClick(&pane, Qt::Key_End);
    QTest::keyClick(&pane, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pane.SelectedText(), QStringLiteral("a@b.example,1"));

    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Copied(), pane.Lines().join(QLatin1Char('\n')));
  }

  void screenReadersReadTheTextTheCaretAndTheSelection() {
    LinePane& pane = ShowPane();
    for (const char* line : {"[Data - Friends]", "DATA_FRIENDS=\x80uro@example.com,1", "", "last line"})
      pane.AddLine(line);
    CatchUp();
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(readable != nullptr);
    QCOMPARE(readable->role(), QAccessible::EditableText);
    QVERIFY(readable->state().readOnly);
    QVERIFY(readable->state().multiLine);
    QAccessibleTextInterface* text = readable->textInterface();
    QVERIFY(text != nullptr);
    const QString whole =
        QString::fromUtf8("[Data - Friends]\nDATA_FRIENDS=\u20ACuro@example.com,1\n\nlast line");
    QCOMPARE(text->characterCount(), int(whole.size()));
    QCOMPARE(text->text(0, text->characterCount()), whole);
    QCOMPARE(text->text(3, 20), whole.mid(3, 17));

    // Lines and words at an offset, as a screen reader walks them.
    const int second = int(whole.indexOf(QLatin1String("DATA")));
    int start = 0;
    int end = 0;
    QCOMPARE(text->textAtOffset(second + 5, QAccessible::LineBoundary, &start, &end),
             QString::fromUtf8("DATA_FRIENDS=\u20ACuro@example.com,1\n"));
    QCOMPARE(start, second);
    QCOMPARE(text->textAfterOffset(second + 5, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("\n"));
    QCOMPARE(text->textBeforeOffset(second + 5, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("[Data - Friends]\n"));
    QCOMPARE(text->textAtOffset(1, QAccessible::WordBoundary, &start, &end), QStringLiteral("Data"));
    QCOMPARE(text->textAtOffset(int(whole.size()) - 1, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("last line"));

    // The caret and the selection are the pane's, both ways.
    pane.Select({1, 2}, {3, 4});
    QCOMPARE(text->cursorPosition(), int(whole.indexOf(QLatin1String("last"))) + 4);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end),
             whole.mid(second + 2, int(whole.indexOf(QLatin1String("last"))) + 4 - second - 2));
    QCOMPARE(readable->text(QAccessible::Value), QStringLiteral("last line"));
    text->setCursorPosition(second + 13);
    QCOMPARE(pane.Caret(), (TextPosition{1, 13}));
    QVERIFY(!pane.HasSelection());
    text->setSelection(0, 0, 4);
    QCOMPARE(pane.SelectedText(), QStringLiteral("[Dat"));
  }

  void typingChangesNothing() {
    LinePane& pane = ShowPane();
    pane.AddLine("DATA_FRIENDS=a@b.example,1");
    CatchUp();
    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&pane, "typed");
    QTest::keyClick(&pane, Qt::Key_Backspace);
    QTest::keyClick(&pane, Qt::Key_Delete);
    QTest::keyClick(&pane, Qt::Key_Return);
    QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pane.Lines(), QStringList{QStringLiteral("DATA_FRIENDS=a@b.example,1")});
  }

  void mouseSelectsOverSeveralLines() {
    LinePane& pane = ShowPane();
    for (const char* line : {"first line", "second line", "third line", "fourth line"}) pane.AddLine(line);
    CatchUp();
    pane.verticalScrollBar()->setValue(0);
    QWidget* text = pane.viewport();
    // From before the first character of the first line to beyond the end of the third.
    QTest::mousePress(text, Qt::LeftButton, {}, PointOnRow(0, 1));
    QTest::mouseMove(text, PointOnRow(1, 200));
    QTest::mouseMove(text, PointOnRow(2, 300));
    QTest::mouseRelease(text, Qt::LeftButton, {}, PointOnRow(2, 300));
    QCOMPARE(pane.SelectedText(), QStringLiteral("first line\nsecond line\nthird line"));
    // Shift and a click stretch it; a plain click clears it.
    QTest::mouseClick(text, Qt::LeftButton, Qt::ShiftModifier, PointOnRow(1, 300));
    QCOMPARE(pane.SelectedText(), QStringLiteral("first line\nsecond line"));
    QTest::mouseClick(text, Qt::LeftButton, {}, PointOnRow(1, 300));
    QVERIFY(!pane.HasSelection());
  }

  void contextMenuCopiesAndSelectsAll() {
    LinePane& pane = ShowPane();
    pane.AddLine("first line");
    pane.AddLine("second line");
    CatchUp();
    QStringList offered;
    auto choose = [&](const QString& action) {
      QTimer::singleShot(0, &pane, [&offered, action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        offered.clear();
        for (QAction* item : menu->actions())
          if (item->isEnabled()) offered.append(item->text());
        for (QAction* item : menu->actions())
          if (item->text() == action) item->trigger();
        menu->close();
      });
      QContextMenuEvent event(QContextMenuEvent::Mouse, PointOnRow(0, 10),
                              pane.viewport()->mapToGlobal(PointOnRow(0, 10)));
      QApplication::sendEvent(pane.viewport(), &event);
    };
    choose(QStringLiteral("Select All"));
    QCOMPARE(offered, QStringList{QStringLiteral("Select All")});  // nothing selected yet to copy
    choose(QStringLiteral("&Copy"));
    QCOMPARE(offered, (QStringList{QStringLiteral("&Copy"), QStringLiteral("Select All")}));
    QCOMPARE(Copied(), QStringLiteral("first line\nsecond line"));
  }

  void doubleClickSelectsTheValue() {
    LinePane& pane = ShowPane();
    pane.AddLine("DATA_FRIENDS=alice@example.com,1");
    CatchUp();
    const int x = 4 + QFontMetrics(pane.font()).horizontalAdvance(QStringLiteral("DATA_FRIENDS=ali"));
    QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, PointOnRow(0, x));
    QCOMPARE(pane.SelectedText(), QStringLiteral("alice@example.com"));
  }

  void viewFollowsTheNewestLineAndKeepsTheSelection() {
    LinePane& pane = ShowPane();
    QScrollBar* vertical = pane.verticalScrollBar();
    for (int i = 0; i < 50; ++i) pane.AddLine(std::to_string(i));
    CatchUp();
    QVERIFY(vertical->maximum() > 0);
    QCOMPARE(vertical->value(), vertical->maximum());
    QCOMPARE(vertical->maximum() + vertical->pageStep(), 50);  // the newest line is shown whole

    // The user looks back and selects; the next line brings the view back, the selection stays.
    vertical->setValue(0);
    pane.Select({1, 0}, {2, 1});
    pane.AddLine("50");
    CatchUp();
    QCOMPARE(vertical->value(), vertical->maximum());
    QCOMPARE(pane.SelectedText(), QStringLiteral("1\n2"));
  }

  void horizontalScrollBarReachesTheEndOfTheLongestLine() {
    LinePane& pane = ShowPane();
    QScrollBar* horizontal = pane.horizontalScrollBar();
    pane.AddLine("short");
    CatchUp();
    QCOMPARE(horizontal->maximum(), 0);
    const QString longLine =
        QStringLiteral("DATA_FRIENDS=") + QString(300, QLatin1Char('x')) + "@example.com,1";
    pane.AddLine(longLine.toStdString());
    for (int i = 0; i < 20; ++i) pane.AddLine("short");  // the long line is out of view
    CatchUp();
    const int width = QFontMetrics(pane.font()).horizontalAdvance(longLine);
    QVERIFY(horizontal->maximum() + pane.viewport()->width() >= width);
    QVERIFY(horizontal->maximum() + pane.viewport()->width() <= width + 20);
    QCOMPARE(horizontal->value(), 0);
    QCOMPARE(pane.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(pane.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }

  void manyLinesCostLittleMoreThanTheirBytes() {
    LinePane& pane = ShowPane();
    const std::string line = "DATA_ENEMIES=someone.else@somewhere.example,1";
    constexpr int kLines = 200000;  // several blocks of bytes and pages of line ends
    for (int i = 0; i < kLines; ++i) pane.AddLine(line);
    CatchUp();
    const qvtl::LineStore& store = pane.Store();
    QCOMPARE(store.TextBytes(), std::uint64_t{kLines} * line.size());
    QVERIFY(store.MemoryBytes() <= 2 * store.TextBytes());
    QCOMPARE(pane.LineText(kLines - 1), QString::fromStdString(line));
    QCOMPARE(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
  }

  void storeGivesBackEveryLineWhole() {
    // Lines that fill a block to its last byte, lines too long for the rest of a block, lines of
    // a block of their own between short ones, and empty lines at every turn.
    qvtl::LineStore store;
    std::vector<std::string> lines;
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{0}, std::size_t{65535},
                             std::size_t{70000}, std::size_t{3}, std::size_t{0}, std::size_t{2000000},
                             std::size_t{1}, std::size_t{400000}, std::size_t{400000}, std::size_t{400000}}) {
      lines.push_back(std::string(size, static_cast<char>('a' + lines.size())));
    }
    lines.push_back(std::string((std::size_t{1} << 20) - 1000 - 65535 - 70000 - 3, 'z'));
    for (const std::string& line : lines) store.Append(line);
    QCOMPARE(store.Count(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      QVERIFY2(store.Line(i) == lines[i], qPrintable(QString::number(i)));
    QCOMPARE(store.LongestLine(), std::size_t{7});
  }

  void storeMatchesAPlainListOfLinesAsItGrows() {
    // Random lines, mostly short with now and then a long one, over enough bytes for the blocks
    // to grow to their largest, against a plain vector of the same lines.
    std::mt19937_64 random(20240318);
    qvtl::LineStore store;
    std::vector<std::string> model;
    std::size_t modelLongest = 0;  // the first of the longest lines
    std::size_t longestSize = 0;
    std::uint64_t bytes = 0;
    while (bytes < (std::uint64_t{80} << 20)) {
      const std::uint64_t pick = random() % 1000;
      const std::size_t size = pick == 0 ? random() % 300000 : pick < 20 ? random() % 5000 : random() % 80;
      std::string line(size, static_cast<char>('a' + model.size() % 26));
      if (size > 0) line.front() = line.back() = '|';
      store.Append(line);
      if (line.size() > longestSize) {
        modelLongest = model.size();
        longestSize = line.size();
      }
      bytes += line.size();
      model.push_back(std::move(line));
    }
    QCOMPARE(store.Count(), model.size());
    QCOMPARE(store.TextBytes(), bytes);
    QCOMPARE(store.LongestLine(), modelLongest);
    for (std::size_t i = 0; i < model.size(); ++i)
      QVERIFY2(store.Line(i) == model[i], qPrintable(QString::number(i)));
    // The blocks' unused ends and the line ends together stay a fraction of the text.
    QVERIFY(store.MemoryBytes() <= bytes + bytes / 2);
  }
};

QTEST_MAIN(LinePaneTest)
#include "LinePaneTest.moc"
