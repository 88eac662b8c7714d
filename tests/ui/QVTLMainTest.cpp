// The main window: its controls, Browse and Import, what an import shows, its errors, and
// imports that overlap or outlive the window.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "tests/ui/UiTestSupport.h"
#include "ui/ProgramEnd.h"
#include "ui/QVTLResString.h"

using qvtl::testing::MainWindowHarness;
using qvtl::testing::ShownBox;

namespace {

const QString kTitle = QStringLiteral("Quorvalen Tessaline - Filtrano 4.0 Importer");
const QString kNotLocated = QStringLiteral("The Filtrano 4.0 Backup File specified cannot be located.");

// A backup file with both sections, accepted and skipped lines, a value already in each list,
// and a byte that Windows-1252 reads as the euro sign.
constexpr std::string_view kBackup =
    "[General]\n"
    "Product=Filtrano 4.0\n"
    "\n"
    "[Data - Friends]\n"
    "DATA_FRIENDS=alice@example.com,1\n"
    "DATA_FRIENDS=Known@Example.com,1\n"
    "DATA_FRIENDS=partner.example,3\n"
    "DATA_FRIENDS=bob smith@example.com,1\n"
    "DATA_FRIENDS=\x80uro@example.com,1\n"
    "DATA_FRIENDS=carol@example.com,2\n"
    "\n"
    "[Data - Enemies]\n"
    "DATA_ENEMIES=spam@junk.example,1\n"
    "DATA_ENEMIES=KNOWN.example,3\n"
    "DATA_ENEMIES=o'brien@junk.example,1\n";

// The pane's nine lines hold only six entries: the two section headers and the blank line between
// them are shown but not counted, which is why the count label reads 6. Nothing from the [General]
// section appears. The euro line is given as U+20AC, the character for byte 0x80 in Windows-1252.
const QStringList kBackupAccepted = {
    QStringLiteral("[Data - Friends]"),
    QStringLiteral("DATA_FRIENDS=alice@example.com,1"),
    QStringLiteral("DATA_FRIENDS=Known@Example.com,1"),
    QStringLiteral("DATA_FRIENDS=partner.example,3"),
    QString::fromUtf8("DATA_FRIENDS=\u20ACuro@example.com,1"),
    QString(),
    QStringLiteral("[Data - Enemies]"),
    QStringLiteral("DATA_ENEMIES=spam@junk.example,1"),
    QStringLiteral("DATA_ENEMIES=KNOWN.example,3"),
};
// One line for each ground of refusal in the sample: a space in the address, a kind of 2 after the
// comma where the accepted lines have 1 or 3, and an apostrophe. They stand in file order, across
// both sections.
const QStringList kBackupSkipped = {
    QStringLiteral("DATA_FRIENDS=bob smith@example.com,1"),
    QStringLiteral("DATA_FRIENDS=carol@example.com,2"),
    QStringLiteral("DATA_ENEMIES=o'brien@junk.example,1"),
};
const QString kBackupCompleted =
    QStringLiteral("4 records imported into the Email and Domain List of Quorvalen Tessaline.");
const QString kNothingAdded =
    QStringLiteral("0 records imported into the Email and Domain List of Quorvalen Tessaline.");

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the test of the same name, which then runs once for each row. init() and
// cleanup() go round every such run, so a row starts with a new window, new lists and no recorded
// boxes, and no test relies on an earlier one.
class QVTLMainTest : public QObject {
  Q_OBJECT

 private:
  // Made by init() and dropped by cleanup(). Tests that need the window built under another font
  // assign a new harness, so pointers and references taken from the old window must not be kept
  // across that assignment.
  std::unique_ptr<MainWindowHarness> h;

  // Looks the control up by object name and type. A missing one ends the whole test program
  // through qFatal instead of yielding null, so callers use the result without a check. Asking for
  // QWidget is enough where only geometry, font or focus matters.
  template <typename T>
  T* Control(const char* name) {
    T* control = h->window.findChild<T*>(QLatin1String(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }

  // QCOMPARE leaves only the function it stands in. After a mismatch this helper returns, the test
  // is marked as failed, and the calling test still goes on with its next statement. The owner
  // tells two sorts of box apart: the main window for the import's own messages, nullptr for the
  // standard error box.
  void VerifyBox(const ShownBox& box, QMessageBox::Icon icon, const QString& text, QWidget* owner) {
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, kTitle);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.owner, owner);
  }

 private slots:
  // Runs once, before the first init(), so that the windows and boxes made by the tests find the
  // title already set.
  void initTestCase() { qvtl::SetApplicationTitle(kTitle); }
  void init() { h = std::make_unique<MainWindowHarness>(); }
  void cleanup() {
    // The window goes first, so that the cursor is judged by what is left once the harness is
    // gone.
    h.reset();
    // Every run gives the cursor back; clear what a failed one left, so that it fails alone.
    const bool cursorRestored = QApplication::overrideCursor() == nullptr;
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    // Checked only after the stack of cursors has been emptied: a failing QVERIFY returns at once,
    // and a cursor left in place would then make the following tests fail too.
    QVERIFY(cursorRestored);
  }

  void windowIsAFixedDialogCentredOnTheScreen() {
    QWidget& window = h->window;
    QCOMPARE(window.objectName(), QStringLiteral("frmTLMain"));
    QCOMPARE(window.windowTitle(), kTitle);
    // Equal size, minimum and maximum are what make the window fixed: the user cannot drag it to
    // another size.
    QCOMPARE(window.size(), QSize(424, 294));
    QCOMPARE(window.minimumSize(), QSize(424, 294));
    QCOMPARE(window.maximumSize(), QSize(424, 294));
    QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(window.backgroundRole(), QPalette::Button);
    QVERIFY(window.autoFillBackground());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Compared with the frame, title bar included, and only once the window is exposed, because
    // the window system's frame is not known before that.
    QCOMPARE(window.frameGeometry().center(), window.screen()->availableGeometry().center());
  }

  // An empty caption means no text in the edit box; for the two panes the column is not compared
  // at all. The kind is the class name from the meta-object, with its namespace, so a plain
  // QPushButton in place of qvtl::PushButton fails the row.
  void fixedControlsAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("edLoc") << "edLoc"
                           << "QLineEdit"
                           << "" << QRect(20, 25, 304, 21);
    QTest::newRow("btnBrowse") << "btnBrowse"
                               << "qvtl::PushButton"
                               << "Browse..." << QRect(325, 23, 75, 25);
    QTest::newRow("btnImport") << "btnImport"
                               << "qvtl::PushButton"
                               << "Import" << QRect(325, 61, 75, 25);
    QTest::newRow("mmImported") << "mmImported"
                                << "qvtl::LinePane"
                                << "" << QRect(20, 93, 380, 80);
    QTest::newRow("mmSkipped") << "mmSkipped"
                               << "qvtl::LinePane"
                               << "" << QRect(20, 202, 380, 80);
  }
  // One body serves three kinds of control. The checks up to the font hold for all rows; after
  // that the qobject_cast tests pick the ones that fit, so a row of another kind passes them by
  // without failing.
  void fixedControlsAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QWidget* control = Control<QWidget>(name.toLatin1().constData());
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->font(), QApplication::font());
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), caption);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QCOMPARE(edit->text(), caption);
      // QLineEdit cuts its text at 32767 characters unless its limit is raised, and a longer path
      // would be shortened without notice.
      QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
    }
    if (auto* pane = qobject_cast<qvtl::LinePane*>(control)) {
      QCOMPARE(pane->LineCount(), std::size_t{0});
      QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
      QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
      QCOMPARE(pane->focusPolicy(), Qt::StrongFocus);
    }
  }

  // The two count labels start with nothing but spaces, six and five of them, so they take up room
  // but show no number before the first import. Their design place is a lower bound for x; y must
  // match exactly.
  void labelsFitTheirTextAtTheirDesignPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("designPlace");
    QTest::newRow("lblSIFile") << "lblSIFile"
                               << "Filtrano 4.0 Backup File:" << QPoint(20, 7);
    QTest::newRow("lblImport") << "lblImport"
                               << "Valid Entries:" << QPoint(20, 75);
    QTest::newRow("lblInvalid") << "lblInvalid"
                                << "Skipped:" << QPoint(20, 184);
    QTest::newRow("lblValid") << "lblValid"
                              << "      " << QPoint(93, 75);
    QTest::newRow("lblSkipped") << "lblSkipped"
                                << "     " << QPoint(74, 184);
  }
  void labelsFitTheirTextAtTheirDesignPlace() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QPoint, designPlace);
    auto* label = Control<QLabel>(name.toLatin1().constData());
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->y(), designPlace.y());
    // A count label moves right only as far as its caption needs.
    QVERIFY(label->x() >= designPlace.x());
  }

  void noControlOverlapsAnother() {
    // Direct children only: the viewport and scroll bars inside a pane lie within it by nature and
    // would count as overlaps.
    const QList<QWidget*> controls = h->window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Five controls and five labels make ten. Without this floor the loops would pass on an empty
    // list and prove nothing.
    QVERIFY(controls.size() >= 10);
    for (const QWidget* a : controls) {
      if (a->isWindow()) continue;  // the open-file dialog
      QVERIFY2(h->window.rect().contains(a->geometry()), qPrintable(a->objectName()));
      for (const QWidget* b : controls) {
        if (a == b || b->isWindow()) continue;
        // Neighbours may come close but not share a pixel. In the design layout edLoc covers x
        // from 20 to 323 and btnBrowse starts at 325, so they pass.
        QVERIFY2(!a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
      }
    }
  }

  // Compares what assistive technology is told with what is on screen. The count labels carry
  // their count in the accessible name; the panes keep a constant name and carry it in the
  // description. Both are read before and after an import, since the count must follow the run.
  void screenReadersFindEveryControlNamed() {
    const auto said = [&](const char* name, QAccessible::Text kind) {
      QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Control<QWidget>(name));
      return control != nullptr ? control->text(kind) : QStringLiteral("(none)");
    };
    // The comparisons return from this lambda only, so a mismatch in one control does not keep the
    // later ones from being checked.
    const auto check = [&](const char* name, const QString& spoken, const QString& description) {
      QCOMPARE(said(name, QAccessible::Name), spoken);
      QCOMPARE(said(name, QAccessible::Description), description);
    };
    const QString filter = QStringLiteral("Filtrano 4.0 Backup File (*.fbk)");
    check("edLoc", QStringLiteral("Filtrano 4.0 Backup File"), filter);
    check("btnBrowse", QStringLiteral("Browse..."), filter);
    check("btnImport", QStringLiteral("Import"), QString());
    check("mmImported", QStringLiteral("Valid Entries"), QStringLiteral("Valid Entries"));
    check("mmSkipped", QStringLiteral("Skipped"), QStringLiteral("Skipped"));
    check("lblValid", QStringLiteral("Valid Entries"), QString());
    // The labels are tied to what they name.
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(Control<QWidget>("lblSIFile"));
    // The relation is asked of the label and must lead to edLoc and to nothing else, so that a
    // reader landing on the edit box can announce the label's text.
    const auto labelled = label->relations(QAccessible::Labelled);
    QCOMPARE(labelled.size(), 1);
    QCOMPARE(labelled[0].first->object(), Control<QObject>("edLoc"));

    h->Import(h->lists.Write("friends.fbk", kBackup));
    check("lblValid", QStringLiteral("Valid Entries: 6"), QString());
    check("lblSkipped", QStringLiteral("Skipped: 3"), QString());
    check("mmImported", QStringLiteral("Valid Entries"), QStringLiteral("Valid Entries: 6"));
    check("mmSkipped", QStringLiteral("Skipped"), QStringLiteral("Skipped: 3"));
    // Nothing seen has changed.
    QCOMPARE(Control<QLabel>("lblValid")->text(), QStringLiteral("6"));
    QCOMPARE(Control<QLabel>("lblSIFile")->text(), QStringLiteral("Filtrano 4.0 Backup File:"));
  }

  void layoutScalesWithTheDesktopFont_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("whileShown");  // the desktop's font changes while the window is open
    // Five sizes, each tried with the font set before the window is built and with it changed
    // while the window is open: ten rows that must end in the same layout.
    for (const int points : {8, 9, 11, 14, 20}) {
      QTest::addRow("%d points", points) << points << false;
      QTest::addRow("%d points, changed while open", points) << points << true;
    }
  }
  // Both ways of setting the font are held to one set of expected numbers, worked out here from
  // the font's line height and not read from the window.
  void layoutScalesWithTheDesktopFont() {
    QFETCH(int, points);
    QFETCH(bool, whileShown);
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSize(points);
    if (!whileShown) QApplication::setFont(desktop);
    // The harness from init() was built under the old font. The new one is built under the desktop
    // font, or, for the rows that change it later, under the old font again, so that the change
    // has to reach an open window.
    h = std::make_unique<MainWindowHarness>();
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    if (whileShown) QApplication::setFont(desktop);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QTRY_COMPARE(h->window.font(), desktop);  // the change reaches the window through its events

    // The design layout up to a 14-pixel line, then scaled by the line height, as a whole.
    const int line = QFontMetrics(desktop).height();
    // Whole-number scaling, rounded to the nearest pixel by the added 7, half of 14. With a line
    // of 17 pixels, scaled(23) is (391 + 7) / 14 = 28, where plain division would give 27. At 14
    // or less the design length is returned unchanged, so small fonts do not shrink the window.
    const auto scaled = [&](int length) { return line <= 14 ? length : (length * line + 7) / 14; };
    QCOMPARE(h->window.size(), QSize(scaled(424), scaled(294)));
    QCOMPARE(Control<QWidget>("edLoc")->geometry(), QRect(scaled(20), scaled(25), scaled(304), scaled(21)));
    QCOMPARE(Control<QWidget>("btnBrowse")->geometry(),
             QRect(scaled(325), scaled(23), scaled(75), scaled(25)));
    QCOMPARE(Control<QWidget>("mmSkipped")->geometry(),
             QRect(scaled(20), scaled(202), scaled(380), scaled(80)));
    QCOMPARE(Control<QWidget>("lblInvalid")->pos(), QPoint(scaled(20), scaled(184)));

    // Every text fits its control, and no control overlaps another.
    for (const char* name : {"btnBrowse", "btnImport"}) {
      auto* button = Control<QPushButton>(name);
      // Eight pixels beyond the text are asked for, so a caption that just touches the button's
      // edges already fails.
      QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(), name);
      QVERIFY2(button->fontMetrics().height() <= button->height(), name);
    }
    // The edit box may be up to two pixels lower than its size hint and still pass.
    QVERIFY(Control<QLineEdit>("edLoc")->sizeHint().height() <= Control<QWidget>("edLoc")->height() + 2);
    // The overlap test is repeated because position and size are rounded separately, which can eat
    // into the design's gaps. With a 17-pixel line edLoc spans 24 + 369 = 393 and btnBrowse starts
    // at 395, so the gap holds.
    const QList<QWidget*> controls = h->window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QWidget* a : controls) {
      if (a->isWindow()) continue;
      QVERIFY2(h->window.rect().contains(a->geometry()), qPrintable(a->objectName()));
      for (const QWidget* b : controls) {
        if (a == b || b->isWindow()) continue;
        QVERIFY2(!a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
      }
    }
  }

  void windowLargerThanTheScreenKeepsItsCaptionOnIt() {
    const QFont before = QApplication::font();
    // Set up before the font is changed. It puts the old font back on any way out, an early return
    // by a failed check included, and does so before cleanup() drops the window.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QFont huge = before;
    huge.setPointSize(48);
    QApplication::setFont(huge);
    h = std::make_unique<MainWindowHarness>();
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    const QRect area = h->window.screen()->availableGeometry();
    // A precondition, not the result: a window that fitted the screen in either direction would
    // leave the rule below untested. The huge font is there to force this.
    QVERIFY(h->window.width() > area.width() && h->window.height() > area.height());
    // Centring an oversized window would push its title bar above the screen's edge, out of the
    // user's reach. The frame's corner goes to the corner of the available area instead.
    QCOMPARE(h->window.frameGeometry().topLeft(), area.topLeft());
  }

  // Calls the label setters directly, since counts this large cannot come from a file a test could
  // write.
  void countLabelsGrowWithTheirNumbers() {
    auto* lblValid = Control<QLabel>("lblValid");
    auto* lblImport = Control<QLabel>("lblImport");
    h->window.ShowValidCount(7);
    const int narrow = lblValid->width();
    // The largest signed 32-bit number, ten digits where the first count had one. The label has to
    // grow to its new hint without running into the caption on its left.
    h->window.ShowValidCount(2147483647);
    QCOMPARE(lblValid->text(), QStringLiteral("2147483647"));
    QCOMPARE(lblValid->size(), lblValid->sizeHint());
    QVERIFY(lblValid->width() > narrow);
    QVERIFY(lblValid->x() > lblImport->geometry().right());
    h->window.ShowValidCount(qint64{1} << 32);  // counts go past 2^31 entry lines
    QCOMPARE(lblValid->text(), QStringLiteral("4294967296"));
    // 3 times 2^31 is 6442450944. Cut to 32 bits it would leave 2147483648, or a negative number
    // if read as signed, so the text shows whether the value stays 64 bits wide all the way.
    h->window.ShowSkippedCount(qint64{3} << 31);
    QCOMPARE(Control<QLabel>("lblSkipped")->text(), QStringLiteral("6442450944"));
  }

  // No focus is set here: the first comparison also checks that the window opens with the focus in
  // the edit box. The list ends with edLoc again to prove that Tab wraps round and that the panes
  // let it through.
  void tabMovesThroughTheControlsInDesignOrder() {
    h->window.show();
    // Focus and key handling depend on the window being active, and being shown is not enough for
    // that. The keyboard tests repeat this step and then wait for it to take effect.
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    const QStringList order = {"edLoc", "btnBrowse", "btnImport", "mmImported", "mmSkipped", "edLoc"};
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
  }

  // Lines go in as raw Windows-1252 bytes and come out as Unicode text, so byte 0x80 reads back as
  // U+20AC. An empty line has to take a row of its own and not vanish.
  void panesShowEveryLineAsOneLineAndFollowTheNewest() {
    h->window.AddAcceptedLine("");
    h->window.AddAcceptedLine("[Data - Enemies]");
    h->window.AddAcceptedLine("DATA_ENEMIES=\x80uro@example.com,1");
    QCOMPARE(h->AcceptedLines(), QStringList({QString(), QStringLiteral("[Data - Enemies]"),
                                              QString::fromUtf8("DATA_ENEMIES=\u20ACuro@example.com,1")}));
    QCOMPARE(h->SkippedLines(), QStringList());

    auto* pane = Control<qvtl::LinePane>("mmSkipped");
    // 327 characters, far wider than the pane, so that a horizontal range exists and wrapping
    // would be noticed.
    const std::string longLine = "DATA_FRIENDS=" + std::string(300, 'x') + "@example.com,1";
    for (int i = 0; i < 60; ++i) h->window.AddSkippedLine(longLine);
    // Gives work posted to the event loop its turn before the scroll bars are read.
    QCoreApplication::processEvents();
    QCOMPARE(h->SkippedLines().size(), 60);
    QVERIFY(pane->verticalScrollBar()->maximum() > 0);
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    // Following the newest line moves the view down only. It must not move sideways as well, or
    // the start of these long lines would be out of sight.
    QCOMPARE(pane->horizontalScrollBar()->value(), 0);
    QVERIFY(pane->horizontalScrollBar()->maximum() > 0);
  }

  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on Browse...") << "btnBrowse" << int(Qt::Key_Return);
    QTest::newRow("Enter on Browse...") << "btnBrowse" << int(Qt::Key_Enter);
    QTest::newRow("Return on Import") << "btnImport" << int(Qt::Key_Return);
    QTest::newRow("Enter on Import") << "btnImport" << int(Qt::Key_Enter);
    QTest::newRow("Space on Import") << "btnImport" << int(Qt::Key_Space);
  }
  void enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    int dialogs = 0;
    // Takes the place of running the dialog: it counts the calls and answers as if the user had
    // cancelled, so no window opens and the edit box keeps its text.
    h->window.SetFileDialogRunner([&](QFileDialog&) {
      ++dialogs;
      return int(QDialog::Rejected);
    });
    h->window.show();
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    auto* pushButton = Control<QPushButton>(button.toLatin1().constData());
    pushButton->setFocus();
    // Qt names the main key Return and the numeric pad's key Enter, and reports the latter with
    // the keypad modifier. The event is sent the way a real keyboard would produce it.
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(pushButton, Qt::Key(key), modifiers);
    if (button == QLatin1String("btnBrowse")) {
      QTRY_COMPARE(dialogs, 1);
      QVERIFY(h->boxes->boxes.empty());
    } else {
      // The edit box is empty: Import says so.
      QTRY_COMPARE(h->boxes->boxes.size(), std::size_t{1});
      QCOMPARE(h->boxes->boxes[0].text, kNotLocated);
      QCOMPARE(dialogs, 0);
    }
    // The checks above stop at the first click. The wait leaves time for a second one, and the sum
    // of dialogs and boxes would then be 2.
    QTest::qWait(300);  // a press gives one click
    QCOMPARE(dialogs + int(h->boxes->boxes.size()), 1);
  }

  // The typed path names a real backup file, so an import set off by either key would show itself
  // as a box or as accepted lines.
  void enterInTheEditBoxStartsNothing() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->window.show();
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    auto* edLoc = Control<QLineEdit>("edLoc");
    edLoc->setFocus();
    QTest::keyClicks(edLoc, QString::fromStdString(backup));
    QTest::keyClick(edLoc, Qt::Key_Return);
    QTest::keyClick(edLoc, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(300);
    QVERIFY(h->boxes->boxes.empty());
    QVERIFY(h->AcceptedLines().isEmpty());
    QCOMPARE(edLoc->text(), QString::fromStdString(backup));
  }

  void confirmedBrowseMovesTheFocusToImport_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
  }
  void confirmedBrowseMovesTheFocusToImport() {
    // Keyboard only: Enter on Browse..., the dialog answered, then Enter again.
    QFETCH(bool, confirm);
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    int dialogs = 0;
    // Makes the choice on the dialog without opening it, then returns the code that a confirmed or
    // a cancelled dialog would return.
    h->window.SetFileDialogRunner([&](QFileDialog& dialog) {
      ++dialogs;
      if (!confirm) return int(QDialog::Rejected);
      dialog.selectFile(QString::fromStdString(backup));
      return int(QDialog::Accepted);
    });
    h->window.show();
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    auto* edLoc = Control<QLineEdit>("edLoc");
    edLoc->setText(QStringLiteral("typed.fbk"));
    auto* btnBrowse = Control<QPushButton>("btnBrowse");
    btnBrowse->setFocus();
    QTest::keyClick(btnBrowse, Qt::Key_Return);
    QTRY_COMPARE(dialogs, 1);
    // Time for a repeated click or a late change of focus to show itself; the dialog count is
    // compared again at the end.
    QTest::qWait(300);
    const char* focused = confirm ? "btnImport" : "btnBrowse";
    QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(focused));
    QCOMPARE(edLoc->text(), confirm ? QDir::toNativeSeparators(QString::fromStdString(backup))
                                    : QStringLiteral("typed.fbk"));
    if (!confirm) return;
    // Sent to whichever widget has the focus, not to btnImport by name: the import starts only if
    // Browse really moved the focus there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    QCOMPARE(dialogs, 1);
  }

  void droppedFileAnywhereBecomesTheBackupFile_data() {
    QTest::addColumn<QString>("control");  // the control under the drop; "" the window's own area
    QTest::newRow("edit box") << "edLoc";
    QTest::newRow("accepted pane") << "mmImported";
    QTest::newRow("skipped pane") << "mmSkipped";
    QTest::newRow("a label") << "lblSIFile";
    QTest::newRow("a button") << "btnImport";
    QTest::newRow("the window") << "";
  }
  void droppedFileAnywhereBecomesTheBackupFile() {
    // What a file manager drops: the file's URL, its second file ignored.
    QFETCH(QString, control);
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    auto* edLoc = Control<QLineEdit>("edLoc");
    edLoc->setText(QStringLiteral("typed before"));
    // The point (410, 5) lies to the right of the controls, which end at x = 400, and above the
    // first label at y = 7. No child is there, so the drop falls on the window itself.
    const QPoint at = control.isEmpty()
                          ? QPoint(410, 5)
                          : Control<QWidget>(control.toLatin1().constData())->geometry().center();
    // The drag goes where Qt sends it: to the widget under it, or the nearest parent taking drops.
    QWidget* target = h->window.childAt(at) != nullptr ? h->window.childAt(at) : &h->window;
    while (!target->acceptDrops() && !target->isWindow()) target = target->parentWidget();
    // The loop also ends at the window when that takes no drops, so the result still has to be
    // checked.
    QVERIFY(target->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(backup)),
                  QUrl::fromLocalFile(QStringLiteral("/other.fbk"))});
    // Drag events carry positions in the receiving widget's own coordinates, and the receiver may
    // be a child or any of its parents.
    const QPoint local = target->mapFrom(&h->window, at);
    // Sent by hand in the order of a real drag: the entry has to be accepted before a drop may
    // follow. Copy and link are offered together, as file managers do.
    QDragEnterEvent enter(local, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(local), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(edLoc->text(), QDir::toNativeSeparators(QString::fromStdString(backup)));
    // A drop has the same effect as a confirmed Browse: the text is replaced and the focus moves
    // to Import, but nothing is imported until the button is pressed.
    QCOMPARE(h->window.focusWidget(), Control<QWidget>("btnImport"));
    Control<QPushButton>("btnImport")->click();
    VerifyBox(h->boxes->boxes.at(0), QMessageBox::Information, kBackupCompleted, &h->window);
  }

  void dropOfSomethingElseIsRefused() {
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/friends.fbk"))});
    QDragEnterEvent enter(QPoint(200, 150), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&h->window, &enter);
    QVERIFY(!enter.isAccepted());
    auto* edLoc = Control<QLineEdit>("edLoc");
    edLoc->setText(QStringLiteral("kept"));
    // Sent although the entry was refused, which Qt would not do during a real drag. It shows that
    // the drop handler checks the data itself and leaves the text alone.
    QDropEvent drop(QPointF(200, 150), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&h->window, &drop);
    QCOMPARE(edLoc->text(), QStringLiteral("kept"));
  }

  void fileUrlInTheEditBoxBecomesItsPath() {
    const std::string backup = h->lists.Write("my friends.fbk", kBackup);
    const QString path = QDir::toNativeSeparators(QString::fromStdString(backup));
    const QString url = QUrl::fromLocalFile(QString::fromStdString(backup)).toString(QUrl::FullyEncoded);
    // The space in the file name makes sure that the URL differs from the path by more than its
    // prefix. Without an escape in it the test would not show that the text is decoded.
    QVERIFY(url.contains(QLatin1String("%20")));
    h->window.show();
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    auto* edLoc = Control<QLineEdit>("edLoc");

    // Pasted: the path at once.
    QApplication::clipboard()->setText(url);
    edLoc->setFocus();
    QTest::keyClick(edLoc, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edLoc->text(), path);

    // Typed one key at a time: the path at the latest when Import is pressed.
    edLoc->clear();
    QTest::keyClicks(edLoc, url);
    Control<QPushButton>("btnImport")->click();
    QCOMPARE(edLoc->text(), path);
    // Exactly one box after both rounds: neither the paste nor the typing started an import, only
    // the click did.
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);

    // A URL of no file becomes a path all the same, which Import then cannot locate.
    edLoc->setText(QStringLiteral("file:///no/such/file.fbk"));
    Control<QPushButton>("btnImport")->click();
    QCOMPARE(edLoc->text(), QDir::toNativeSeparators(QStringLiteral("/no/such/file.fbk")));
    VerifyBox(h->boxes->boxes.at(1), QMessageBox::Critical, kNotLocated, &h->window);
  }

  void browseLeavesNoCompletionListOpen() {
    // The real dialog, as a user works it: a path typed into its name box and Enter. Its folder
    // may still be being read then; when the reading ends the dialog's completer opens its list
    // again, over the closed dialog, where it would swallow the next click.
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    QCompleter* completer = nullptr;
    h->window.SetFileDialogRunner([&](QFileDialog& dialog) {
      // The name box and its completer are Qt's own widgets and exist only in its own dialog; the
      // system's dialog would give findChild nothing to find.
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setDirectory(QString::fromStdString(h->lists.Folder()));
      QTimer::singleShot(10000, &dialog, &QDialog::reject);  // the test fails rather than hangs
      // Queued before exec(), which blocks, so it runs inside the dialog's event loop. If the name
      // box is not found, completer stays null and the dialog waits for the timer above to reject
      // it.
      QTimer::singleShot(0, &dialog, [&] {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr || name->completer() == nullptr) return;
        completer = name->completer();
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("friends.fbk"));
        QWidget* popup = completer->popup();
        // While the list of suggestions is open it receives the keyboard, so a user's Enter would
        // go to the list and not to the name box.
        QTest::keyClick(popup->isVisible() ? popup : static_cast<QWidget*>(name), Qt::Key_Return);
      });
      return dialog.exec();
    });
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    h->window.btnBrowseClick();
    // The dialog gives the path in the system's own separators.
    QCOMPARE(Control<QLineEdit>("edLoc")->text(), QDir::toNativeSeparators(QString::fromStdString(backup)));
    QVERIFY(completer != nullptr);
    // The completer is still used after the dialog has closed, so the dialog must outlive
    // btnBrowseClick() for this and the following steps.
    QVERIFY(!completer->popup()->isVisible());

    completer->setCompletionPrefix(QStringLiteral("fri"));
    completer->complete();  // what the end of the folder's reading does
    // The list may open for a moment; what counts is that it closes again without a user's help
    // and that no popup is left to take the next click.
    QTRY_VERIFY(!completer->popup()->isVisible());
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    Control<QPushButton>("btnImport")->click();
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
  }

  void importOfABackupFile() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    // The hook runs while the box is open. Its QVERIFY leaves only the lambda, so the recorded
    // flag is compared once more below.
    h->boxes->whileOpen = [](const ShownBox& box) { QVERIFY(box.underWaitCursor); };
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    QVERIFY(h->boxes->boxes[0].underWaitCursor);
    QCOMPARE(h->AcceptedLines(), kBackupAccepted);
    QCOMPARE(h->SkippedLines(), kBackupSkipped);
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("3"));
    QCOMPARE(Control<QLineEdit>("edLoc")->text(), QString::fromStdString(backup));
  }

  // The panes collect lines over several runs, while the count labels belong to the latest one.
  // The second run still counts six valid entries, though its message says 0, because the records
  // are now in the lists.
  void twoImportsInARowAppendAndTheSecondAddsNothing() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->Import(backup);
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{2});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    VerifyBox(h->boxes->boxes[1], QMessageBox::Information, kNothingAdded, &h->window);
    QCOMPARE(h->AcceptedLines(), kBackupAccepted + kBackupAccepted);
    QCOMPARE(h->SkippedLines(), kBackupSkipped + kBackupSkipped);
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("3"));

    // A later run's counts replace the earlier ones from its first entry line on; a file
    // without sections leaves them as they are.
    h->Import(h->lists.Write("one.fbk", "[Data - Enemies]\nDATA_ENEMIES=x y,1\n"));
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("1"));
    h->Import(h->lists.Write("none.fbk", "[General]\nProduct=Filtrano 4.0\n"));
    QCOMPARE(h->boxes->boxes.size(), std::size_t{4});
    VerifyBox(h->boxes->boxes[3], QMessageBox::Information, kNothingAdded, &h->window);
    QCOMPARE(h->SkippedCaption(), QStringLiteral("1"));
  }

  void importNeedsAnExistingFile_data() {
    QTest::addColumn<QString>("name");  // in the test's folder; "" the empty edit box
    QTest::addColumn<bool>("imports");
    QTest::newRow("empty edit box") << QString() << false;
    QTest::newRow("a folder") << QStringLiteral("folder") << false;
    QTest::newRow("no such file") << QStringLiteral("absent.fbk") << false;
    // Other files in the folder match this pattern. The text must be taken as a literal name; a
    // lookup that expands wildcards would find plain.fbk and wrongly import.
    QTest::newRow("a pattern that a file matches") << QStringLiteral("*.fbk") << false;
#ifdef _WIN32
    // Windows holds no file by such a name: the name names none, and matches nothing either.
    QTest::newRow("a name with pattern characters") << QStringLiteral("odd*name?.fbk") << false;
#else
    QTest::newRow("a name with pattern characters") << QStringLiteral("odd*name?.fbk") << true;
#endif
    QTest::newRow("a file dated before 1980") << QStringLiteral("old.fbk") << true;
  }
  void importNeedsAnExistingFile() {
    QFETCH(QString, name);
    QFETCH(bool, imports);
    const QDir folder(QString::fromStdString(h->lists.Folder()));
    QVERIFY(folder.mkdir(QStringLiteral("folder")));
    h->lists.Write("plain.fbk", kBackup);
#ifndef _WIN32
    h->lists.Write("odd*name?.fbk", kBackup);
#endif
    // Opened only to change its date: setFileTime works on an open file. DOS file dates begin in
    // 1980, so a time in 1975 is one they cannot express, yet the file exists and must import.
    QFile old(QString::fromStdString(h->lists.Write("old.fbk", kBackup)));
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime(QDate(1975, 6, 1), QTime(12, 0), QTimeZone::utc()),
                            QFileDevice::FileModificationTime));
    old.close();

    auto* edLoc = Control<QLineEdit>("edLoc");
    edLoc->setText(name.isEmpty() ? QString() : folder.filePath(name));
    Control<QPushButton>("btnImport")->click();
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    if (imports) {
      VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    } else {
      VerifyBox(h->boxes->boxes[0], QMessageBox::Critical, kNotLocated, &h->window);
      QVERIFY(!h->boxes->boxes[0].underWaitCursor);
      QVERIFY(h->AcceptedLines().isEmpty());
      // Nothing else happens: the lists were not even loaded.
      QVERIFY(h->store.Get() == nullptr);
    }
  }

  void missingListShowsTheStandardErrorBoxAndLoadsAgainLater() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    const QString emailList = QString::fromStdString(h->lists.File("EmailList.xml"));
    // Renamed, not deleted, so that the same list can come back for the second attempt. The checks
    // below show that the failed load leaves the slot empty and that the next import tries again.
    QVERIFY(QFile::rename(emailList, emailList + ".away"));
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Critical,
              "Cannot open file \"" + emailList + "\". " + qvtl::testing::NoSuchFileText(), nullptr);
    QVERIFY(!h->boxes->boxes[0].underWaitCursor);
    QVERIFY(h->AcceptedLines().isEmpty());
    QVERIFY(h->store.Get() == nullptr);

    QVERIFY(QFile::rename(emailList + ".away", emailList));
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{2});
    VerifyBox(h->boxes->boxes[1], QMessageBox::Information, kBackupCompleted, &h->window);
  }

  void secondWindowsImportIsRefusedWhileTheFirstHoldsTheLists() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->Import(backup);  // the first window holds the lists from now to its end
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});

    // A presenter of its own keeps the second window's boxes apart from the first's, so each side
    // can be counted alone.
    auto secondBoxes = std::make_shared<qvtl::testing::RecordingPresenter>();
    // Declared before the store, whose callback refers to it: locals are destroyed in reverse
    // order, so the error box is still there for as long as the store can report to it.
    qvtl::StandardErrorBox secondErrorBox(nullptr, secondBoxes);
    qvtl::AntiSpamStoreSlot secondStore(qvtl::StoreSettings{
        h->lists.Folder(), nullptr, [&](const qvtl::Error& error) { secondErrorBox.Show(error.what()); }});
    qvtl::TfrmTLMain second(secondStore, secondErrorBox, nullptr);
    second.SetMessagePresenter(secondBoxes);
    // Control() searches the harness's window only, so the second window's controls are looked up
    // directly.
    second.findChild<QLineEdit*>(QStringLiteral("edLoc"))->setText(QString::fromStdString(backup));
    second.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();

    QCOMPARE(secondBoxes->boxes.size(), std::size_t{1});
    QCOMPARE(secondBoxes->boxes[0].text,
             "Another import holds the lists in \"" + QString::fromStdString(h->lists.Folder()) + "\".");
    QCOMPARE(secondBoxes->boxes[0].icon, QMessageBox::Critical);
    QVERIFY(secondStore.Get() == nullptr);
    QVERIFY(second.findChild<qvtl::LinePane*>(QStringLiteral("mmImported"))->Lines().isEmpty());

    // Once the first program has written its lists and ended, the second imports.
    QCOMPARE(qvtl::EndProgram(h->store, h->errorBox), 0);
    second.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
    QCOMPARE(secondBoxes->boxes.size(), std::size_t{2});
    // 0 records, because the four new ones were already written by the first program. This shows
    // both that the hold is gone and that the written lists are read back.
    QCOMPARE(secondBoxes->boxes[1].text, kNothingAdded);
  }

  void errorDuringAnImportEndsItWithTheCursorRestored() {
    // Must come before the first import, because the lists are loaded then and the slot is kept
    // afterwards. The replacement list is marked read-only, so the load succeeds and the first
    // attempt to add a record fails.
    h->lists.Write("EmailList.xml", qvtl::testing::EmailListPacket({}, " READONLY=\"TRUE\""));
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Critical,
              QStringLiteral("cdsEmailList: Cannot modify a read-only dataset."), nullptr);
    QVERIFY(!h->boxes->boxes[0].underWaitCursor);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The line being handled is in neither pane; the program goes on.
    QCOMPARE(h->AcceptedLines(), QStringList{QStringLiteral("[Data - Friends]")});
    QVERIFY(h->SkippedLines().isEmpty());
    QCOMPARE(h->window.RunningImports(), 0);
    // An empty file adds nothing to the read-only list, so this run can end normally. It shows
    // that the failed one left the window able to import.
    h->Import(h->lists.Write("none.fbk", ""));
    VerifyBox(h->boxes->boxes.back(), QMessageBox::Information, kNothingAdded, &h->window);
  }

  void importStartedWhileAnotherRunsIsNestedInIt() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    int runsSeenByInner = 0;
    bool started = false;
    // Pressed while the first run hands control to the event loop at its first entry line.
    QTimer::singleShot(0, &h->window, [&] {
      started = true;
      Control<QPushButton>("btnImport")->click();
    });
    // The box is already recorded when the hook runs, so a size of 1 means the first box. It
    // belongs to the inner run, which finishes first while the outer one still waits: two imports
    // are running at that moment.
    h->boxes->whileOpen = [&](const ShownBox& box) {
      if (h->boxes->boxes.size() == 1) runsSeenByInner = h->window.RunningImports();
      QVERIFY(box.underWaitCursor);
    };
    h->Import(backup);
    QVERIFY(started);
    QCOMPARE(runsSeenByInner, 2);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{2});
    // The inner run overtakes the outer at its first entry, so it adds the four records. The outer
    // run then meets its own entries as known ones and reports 0.
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    VerifyBox(h->boxes->boxes[1], QMessageBox::Information, kNothingAdded, &h->window);
    // The outer run shows its header, then the whole inner run, then the rest of its own.
    QCOMPARE(h->AcceptedLines(), kBackupAccepted.mid(0, 1) + kBackupAccepted + kBackupAccepted.mid(1));
    QCOMPARE(h->SkippedLines(), kBackupSkipped + kBackupSkipped);
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("3"));
    QCOMPARE(h->window.RunningImports(), 0);
  }

  void closingDuringARunLetsItFinishThenEndsTheProgram() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    QObject timers;  // ends the timers below with the test
    bool visibleAfterClose = false;
    bool visibleWithMessage = false;
    h->boxes->whileOpen = [&](const ShownBox&) { visibleWithMessage = h->window.isVisible(); };
    // From the message loop: Import is pressed, and while it runs the window is closed.
    QTimer::singleShot(0, &timers, [&] { h->Import(backup); });
    QString captionAfterClose;
    // Fires while the first timer's import is still running, when that run lets the event loop
    // work. The close is put off: the window stays visible and only its caption changes.
    QTimer::singleShot(0, &timers, [&] {
      h->window.close();
      visibleAfterClose = h->window.isVisible();
      captionAfterClose = h->window.windowTitle();
    });
    // A way out if the program does not end by itself. The code 99 sets this apart from the normal
    // end, which returns 0.
    QTimer::singleShot(10000, &timers, [] { QApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(visibleAfterClose);
    QCOMPARE(captionAfterClose, "Closing when the import has finished - " + kTitle);
    QVERIFY(visibleWithMessage);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    // The complete set of lines shows that closing did not cut the run short.
    QCOMPARE(h->AcceptedLines(), kBackupAccepted);
    QVERIFY(!h->window.isVisible());
    QCOMPARE(h->window.RunningImports(), 0);
  }

  void captionShowsTheProgressOfALongRunThenTheTitleAgain() {
    // Enough lines for the run to read its file in several loads.
    std::string text = "[Data - Friends]\n";
    // Gives a file of about 1.1 million bytes, 1,098,907 to be exact.
    for (int i = 0; i < 30000; ++i) text += "DATA_FRIENDS=user" + std::to_string(i) + "@example.com,1\n";
    const std::string backup = h->lists.Write("many.fbk", text);
    // With no delay the progress appears from the start, however fast the machine; with the
    // default delay a quick run could end without showing any.
    h->window.SetProgressDelay(std::chrono::milliseconds(0));
    QStringList captions;
    connect(&h->window, &QWidget::windowTitleChanged, &h->window,
            [&](const QString& caption) { captions.append(caption); });
    QString captionWithTheBox;
    h->boxes->whileOpen = [&](const ShownBox&) { captionWithTheBox = h->window.windowTitle(); };
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    QCOMPARE(h->boxes->boxes[0].title, kTitle);
    QCOMPARE(captionWithTheBox, kTitle);  // the run has ended
    QVERIFY(captions.size() >= 2);
    QCOMPARE(captions.last(), kTitle);
    // The title is escaped because the dot in its version number would otherwise match any
    // character.
    const QRegularExpression progress(QStringLiteral("^(\\d+)% - ") + QRegularExpression::escape(kTitle) +
                                      "$");
    int before = 0;
    // The last caption is the bare title and is left out. The percentages before it may repeat but
    // not fall, and stay within 0 to 100.
    for (const QString& caption : captions.mid(0, captions.size() - 1)) {
      const QRegularExpressionMatch match = progress.match(caption);
      QVERIFY2(match.hasMatch(), qPrintable(caption));
      const int percent = match.captured(1).toInt();
      QVERIFY(percent >= before && percent <= 100);
      before = percent;
    }
  }

  void captionShowsTheProgressOfTheInnermostRun() {
    // The outer run is pressed again at its first entry line: the inner one reads its whole
    // (smaller) file while the outer has read only its start.
    auto manyLines = [](int lines) {
      std::string text = "[Data - Friends]\n";
      for (int i = 0; i < lines; ++i) text += "DATA_FRIENDS=user" + std::to_string(i) + "@example.com,1\n";
      return text;
    };
    // Four times as many lines as the inner file, so even a generous first load leaves the outer
    // run at a low percentage while the inner one goes through its whole file.
    const std::string outer = h->lists.Write("outer.fbk", manyLines(400000));
    const std::string inner = h->lists.Write("inner.fbk", manyLines(100000));
    h->window.SetProgressDelay(std::chrono::milliseconds(0));
    // A turn every frame, however long the turns take on a busy machine: the inner run's caption
    // is followed through its file.
    h->window.SetLongestEventsGap(std::chrono::milliseconds(15));
    const QRegularExpression progress(QStringLiteral("^(\\d+)% - ") + QRegularExpression::escape(kTitle) +
                                      "$");
    auto percentOf = [&](const QString& caption) {
      const QRegularExpressionMatch match = progress.match(caption);
      // -1 stands for a caption without a percentage, so the plain title can be told from 0%.
      return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    QList<int> innerPercents;
    connect(&h->window, &QWidget::windowTitleChanged, &h->window, [&](const QString& caption) {
      // Two runs and no box yet: this limits the record to the time between the start of the inner
      // run and its message.
      if (h->window.RunningImports() == 2 && h->boxes->boxes.empty())
        innerPercents.append(percentOf(caption));
    });
    QTimer::singleShot(0, &h->window, [&] { h->Import(inner); });
    QList<int> percentsWithTheBoxes;
    h->boxes->whileOpen = [&](const ShownBox&) {
      percentsWithTheBoxes.append(percentOf(h->window.windowTitle()));
    };
    h->Import(outer);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{2});
    // The inner run's percentages rise past what the outer has read; its end gives the outer
    // run's back.
    innerPercents.removeLast();
    QVERIFY(!innerPercents.isEmpty());
    QVERIFY2(innerPercents.last() >= 50, qPrintable(QString::number(innerPercents.last())));
    for (qsizetype i = 1; i < innerPercents.size(); ++i) QVERIFY(innerPercents[i] >= innerPercents[i - 1]);
    // With the inner run's box the caption is back at the outer run, which has read little.
    QVERIFY2(percentsWithTheBoxes[0] >= 0 && percentsWithTheBoxes[0] < 50,
             qPrintable(QString::number(percentsWithTheBoxes[0])));
    QCOMPARE(percentsWithTheBoxes[1], -1);  // the outer run has ended: the title alone
    QCOMPARE(h->window.windowTitle(), kTitle);
  }

  // Keeps the default progress delay, unlike the two tests above. A caption signal is allowed, but
  // only with the unchanged title, so a short run does not make the title bar flicker.
  void captionStaysForAShortRun() {
    QStringList captions;
    connect(&h->window, &QWidget::windowTitleChanged, &h->window,
            [&](const QString& caption) { captions.append(caption); });
    h->Import(h->lists.Write("friends.fbk", kBackup));
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    QCOMPARE(h->window.windowTitle(), kTitle);
    for (const QString& caption : captions) QCOMPARE(caption, kTitle);
  }

  void captionTexts_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<QString>("caption");
    // -1 means that there is no progress to show. With both parts present the percentage comes
    // first, then the closing notice, then the title.
    QTest::newRow("plain") << -1 << false << kTitle;
    QTest::newRow("progress") << 37 << false << "37% - " + kTitle;
    QTest::newRow("closing") << -1 << true << "Closing when the import has finished - " + kTitle;
    QTest::newRow("both") << 100 << true << "100% - Closing when the import has finished - " + kTitle;
  }
  void captionTexts() {
    QFETCH(int, percent);
    QFETCH(bool, closing);
    QFETCH(QString, caption);
    QCOMPARE(qvtl::MainWindowCaption(percent, closing), caption);
  }

  // The counterpart to closing during a run: with no import to wait for, close() is accepted and
  // the window is hidden by the time it returns.
  void closingWithoutARunClosesAtOnce() {
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    QVERIFY(h->window.close());
    QVERIFY(!h->window.isVisible());
  }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(QVTLMainTest)
#include "QVTLMainTest.moc"
