// The main window: its controls, Browse and Import, what an import shows, its errors, and
// imports that overlap or outlive the window.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "tests/ui/UiTestSupport.h"
#include "ui/QVTLResString.h"

using qvtl::testing::MainWindowHarness;
using qvtl::testing::ShownBox;

namespace {

// Set as the application title in initTestCase, then expected both as the window's caption and as
// the title of the boxes that VerifyBox checks, so a changed title needs changing here only.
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

// What the accepted pane holds after one import of kBackup: two section headers, the blank line
// between the sections and six entries, nine rows in all. The [General] section and the blank line
// after it leave no row. The byte 0x80 arrives as U+20AC.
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
// The three refused entries, in file order: an address with a space in it, one that ends in 2
// where the accepted ones end in 1 or 3, and one with an apostrophe.
const QStringList kBackupSkipped = {
    QStringLiteral("DATA_FRIENDS=bob smith@example.com,1"),
    QStringLiteral("DATA_FRIENDS=carol@example.com,2"),
    QStringLiteral("DATA_ENEMIES=o'brien@junk.example,1"),
};
const QString kBackupCompleted =
    QStringLiteral("4 records imported into the Email and Domain List of Quorvalen Tessaline.");
// Expected when a run ends normally without adding a record: a repeated import, a file without
// entries or an empty file.
const QString kNothingAdded =
    QStringLiteral("0 records imported into the Email and Domain List of Quorvalen Tessaline.");

}  // namespace

// Qt Test runs init() before and cleanup() after each test function and each row of its _data
// function, so no test sees another's window, lists or boxes. Tests work the real window through
// its controls, while message boxes go to a recorder: a test reads h->boxes->boxes afterwards, or
// sets whileOpen to look at the program's state at the moment a box is up.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Built anew by init() and released by cleanup(), so pointers to controls must not be kept from
  // one test to the next.
  std::unique_ptr<MainWindowHarness> h;

  // Searches by object name through all descendants, and T must match as well. A missing control
  // ends the whole test run through qFatal, so callers use the result without a null check.
  template <typename T>
  T* Control(const char* name) {
    T* control = h->window.findChild<T*>(QLatin1String(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }

  // A QCOMPARE that fails here returns from this helper only: the test is marked as failed, but
  // the caller's next lines still run. Check the number of boxes before indexing into them for
  // this call. The owner is the main window for the window's own messages and null for those of
  // the standard error box.
  void VerifyBox(const ShownBox& box, QMessageBox::Icon icon, const QString& text, QWidget* owner) {
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, kTitle);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.owner, owner);
  }

 private slots:
  // Runs once, ahead of the first init(), so the title is in place before any window is built.
  void initTestCase() { qvtl::SetApplicationTitle(kTitle); }
  void init() { h = std::make_unique<MainWindowHarness>(); }
  void cleanup() {
    // The window goes first, so that the cursor is judged after everything the harness does on its
    // way out.
    h.reset();
    // Every run gives the cursor back; clear what a failed one left, so that it fails alone.
    const bool cursorRestored = QApplication::overrideCursor() == nullptr;
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    // Checked last because a failing QVERIFY returns at once; placed before the loop, it would
    // leave the cursor to the following tests.
    QVERIFY(cursorRestored);
  }

  void windowIsAFixedDialogCentredOnTheScreen() {
    QWidget& window = h->window;
    QCOMPARE(window.objectName(), QStringLiteral("frmTLMain"));
    QCOMPARE(window.windowTitle(), kTitle);
    // Size, minimum and maximum must all agree: equal limits are what keep the user from resizing
    // the window.
    QCOMPARE(window.size(), QSize(424, 294));
    QCOMPARE(window.minimumSize(), QSize(424, 294));
    QCOMPARE(window.maximumSize(), QSize(424, 294));
    QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(window.backgroundRole(), QPalette::Button);
    QVERIFY(window.autoFillBackground());
    window.show();
    // The frame around the window is known only once the window system has shown it, and the
    // centring below is measured with that frame.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Compares the centre of the whole frame, title bar included, with that of the screen area
    // left free by taskbars and the like.
    QCOMPARE(window.frameGeometry().center(), window.screen()->availableGeometry().center());
  }

  // The rows share a right edge: the buttons end at 325 + 75 = 400 and the panes at 20 + 380 =
  // 400, 24 short of the window's width of 424. The caption is compared for buttons and the edit
  // box; for the panes it is not read.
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
  // One body serves three kinds of control: the qobject_casts at the end pick the checks that
  // apply, and the others are passed over.
  void fixedControlsAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QWidget* control = Control<QWidget>(name.toLatin1().constData());
    // className() gives the most derived class that declares Q_OBJECT, so a plain QPushButton in
    // place of qvtl::PushButton would fail here.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->font(), QApplication::font());
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), caption);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QCOMPARE(edit->text(), caption);
      // QLineEdit stops at 32767 characters by default; the limit must have been lifted so that a
      // long path is not cut.
      QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
    }
    if (auto* pane = qobject_cast<qvtl::LinePane*>(control)) {
      QCOMPARE(pane->LineCount(), std::size_t{0});
      QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
      QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
      // StrongFocus lets the panes be reached by Tab as well as by a click, which the tab order
      // test relies on.
      QCOMPARE(pane->focusPolicy(), Qt::StrongFocus);
    }
  }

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
    // The two count labels start out holding only spaces, six here and five for lblSkipped, until
    // an import gives them a number.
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
    // The width depends on the font, so it is compared with the label's own size hint and not with
    // a fixed number. That is also why x below has only a lower bound.
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->y(), designPlace.y());
    // A count label moves right only as far as its caption needs.
    QVERIFY(label->x() >= designPlace.x());
  }

  void noControlOverlapsAnother() {
    // Direct children only: the panes' viewports and scroll bars lie inside their parents and
    // would count as overlaps.
    const QList<QWidget*> controls = h->window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The five fixed controls and five labels of the tests above make ten. Without this check the
    // loops would pass on an empty list.
    QVERIFY(controls.size() >= 10);
    for (const QWidget* a : controls) {
      if (a->isWindow()) continue;  // the open-file dialog
      // Child geometry is in the window's coordinates, the same as rect(), so the two compare
      // directly.
      QVERIFY2(h->window.rect().contains(a->geometry()), qPrintable(a->objectName()));
      for (const QWidget* b : controls) {
        if (a == b || b->isWindow()) continue;
        QVERIFY2(!a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
      }
    }
  }

  void countLabelsGrowWithTheirNumbers() {
    auto* lblValid = Control<QLabel>("lblValid");
    auto* lblImport = Control<QLabel>("lblImport");
    h->window.ShowValidCount(7);
    // Width with a single digit, kept to show that the label really grows for the ten digits that
    // follow.
    const int narrow = lblValid->width();
    h->window.ShowValidCount(2147483647);
    QCOMPARE(lblValid->text(), QStringLiteral("2147483647"));
    QCOMPARE(lblValid->size(), lblValid->sizeHint());
    QVERIFY(lblValid->width() > narrow);
    // right() is the last pixel column inside the label, so being greater means starting wholly
    // beyond the caption.
    QVERIFY(lblValid->x() > lblImport->geometry().right());
    h->window.ShowValidCount(qint64{1} << 32);  // counts go past 2^31 entry lines
    QCOMPARE(lblValid->text(), QStringLiteral("4294967296"));
    // 3 * 2^31 = 6442450944. Cut to 32 bits it would show as -2147483648, and the 2^32 above as 0,
    // so both labels are shown to take 64-bit counts.
    h->window.ShowSkippedCount(qint64{3} << 31);
    QCOMPARE(Control<QLabel>("lblSkipped")->text(), QStringLiteral("6442450944"));
  }

  void tabMovesThroughTheControlsInDesignOrder() {
    h->window.show();
    // Without an active window QApplication::focusWidget() is null, and the loop below would have
    // nothing to send its keys to.
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    // edLoc stands at both ends: it has the focus first, and the fifth Tab must come back to it. A
    // further control in the tab order, or a pane that kept Tab for itself, would break the
    // sequence.
    const QStringList order = {"edLoc", "btnBrowse", "btnImport", "mmImported", "mmSkipped", "edLoc"};
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
  }

  void panesShowEveryLineAsOneLineAndFollowTheNewest() {
    h->window.AddAcceptedLine("");
    h->window.AddAcceptedLine("[Data - Enemies]");
    // The hex escape stops at the u, which is no hex digit, so the string holds the single byte
    // 0x80 followed by "uro".
    h->window.AddAcceptedLine("DATA_ENEMIES=\x80uro@example.com,1");
    QCOMPARE(h->AcceptedLines(), QStringList({QString(), QStringLiteral("[Data - Enemies]"),
                                              QString::fromUtf8("DATA_ENEMIES=\u20ACuro@example.com,1")}));
    QCOMPARE(h->SkippedLines(), QStringList());

    auto* pane = Control<qvtl::LinePane>("mmSkipped");
    // Wide enough to overrun a pane of 380 pixels, and added 60 times to overrun its height of 80,
    // so that both scroll bars get a range.
    const std::string longLine = "DATA_FRIENDS=" + std::string(300, 'x') + "@example.com,1";
    for (int i = 0; i < 60; ++i) h->window.AddSkippedLine(longLine);
    // Handles whatever the added lines have posted to the event queue before the scroll bars are
    // read.
    QCoreApplication::processEvents();
    QCOMPARE(h->SkippedLines().size(), 60);
    QVERIFY(pane->verticalScrollBar()->maximum() > 0);
    // The view follows the newest line downwards but stays at the left edge, so the start of each
    // long line remains in sight.
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    QCOMPARE(pane->horizontalScrollBar()->value(), 0);
    QVERIFY(pane->horizontalScrollBar()->maximum() > 0);
  }

  // Return and the keypad's Enter are separate key codes in Qt, and a button must answer to both.
  // Space, which presses a Qt button by itself, must still work.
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
    // Stands in for the file dialog: it counts the call and answers as if the user had cancelled,
    // so that Browse does not block the test.
    h->window.SetFileDialogRunner([&](QFileDialog&) {
      ++dialogs;
      return int(QDialog::Rejected);
    });
    h->window.show();
    QApplication::setActiveWindow(&h->window);
    QVERIFY(QTest::qWaitForWindowActive(&h->window));
    auto* pushButton = Control<QPushButton>(button.toLatin1().constData());
    pushButton->setFocus();
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(pushButton, Qt::Key(key), modifiers);
    if (button == QLatin1String("btnBrowse")) {
      // The click may come a little after the key event, hence a check that waits.
      QTRY_COMPARE(dialogs, 1);
      QVERIFY(h->boxes->boxes.empty());
    } else {
      // The edit box is empty: Import says so.
      QTRY_COMPARE(h->boxes->boxes.size(), std::size_t{1});
      QCOMPARE(h->boxes->boxes[0].text, kNotLocated);
      QCOMPARE(dialogs, 0);
    }
    // Leaves time for a second click to show up, for example one from the key press and another
    // from its release.
    QTest::qWait(300);  // a press gives one click
    // Dialogs and boxes are added up, so one key press must have led to exactly one of the two.
    QCOMPARE(dialogs + int(h->boxes->boxes.size()), 1);
  }

  void enterInTheEditBoxStartsNothing() {
    // A real backup file, so that an import started by mistake would succeed and leave both a box
    // and accepted lines behind.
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

  void browseLeavesNoCompletionListOpen() {
    // The real dialog, as a user works it: a path typed into its name box and Enter. Its folder
    // may still be being read then; when the reading ends the dialog's completer opens its list
    // again, over the closed dialog, where it would swallow the next click.
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    // Filled in while the dialog runs and used after it has closed, which needs the dialog object
    // to live on after exec() returns.
    QCompleter* completer = nullptr;
    h->window.SetFileDialogRunner([&](QFileDialog& dialog) {
      // The name box and its completer can be found as child widgets only in Qt's own dialog, not
      // in the system's.
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setDirectory(QString::fromStdString(h->lists.Folder()));
      QTimer::singleShot(10000, &dialog, &QDialog::reject);  // the test fails rather than hangs
      // exec() blocks, so the typing is queued beforehand and runs inside the dialog's own event
      // loop. If the name box is not found, the dialog stays open until the timer above rejects
      // it.
      QTimer::singleShot(0, &dialog, [&] {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr || name->completer() == nullptr) return;
        completer = name->completer();
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("friends.fbk"));
        QWidget* popup = completer->popup();
        // While the completion list is open it has the keyboard, so Return goes there, as a user's
        // key press would.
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
    QVERIFY(!completer->popup()->isVisible());

    // Reopens the list by hand, so that the test does not depend on how fast the folder is read.
    completer->setCompletionPrefix(QStringLiteral("fri"));
    completer->complete();  // what the end of the folder's reading does
    QTRY_VERIFY(!completer->popup()->isVisible());
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    Control<QPushButton>("btnImport")->click();
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
  }

  void importOfABackupFile() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    // The check runs while the box is up. A failure in the lambda returns from the lambda only, so
    // the test goes on to its own checks below.
    h->boxes->whileOpen = [](const ShownBox& box) { QVERIFY(box.underWaitCursor); };
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    QVERIFY(h->boxes->boxes[0].underWaitCursor);
    QCOMPARE(h->AcceptedLines(), kBackupAccepted);
    QCOMPARE(h->SkippedLines(), kBackupSkipped);
    // Entries only: of the nine rows in the pane, the two headers and the blank line are not
    // counted.
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("3"));
    QCOMPARE(Control<QLineEdit>("edLoc")->text(), QString::fromStdString(backup));
  }

  void twoImportsInARowAppendAndTheSecondAddsNothing() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->Import(backup);
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{2});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    VerifyBox(h->boxes->boxes[1], QMessageBox::Information, kNothingAdded, &h->window);
    // The panes keep the rows of earlier runs, while the labels count one run: 18 rows here, yet
    // still 6 and not 12.
    QCOMPARE(h->AcceptedLines(), kBackupAccepted + kBackupAccepted);
    QCOMPARE(h->SkippedLines(), kBackupSkipped + kBackupSkipped);
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("3"));

    // A later run's counts replace the earlier ones from its first entry line on; a file
    // without sections leaves them as they are.
    h->Import(h->lists.Write("one.fbk", "[Data - Enemies]\nDATA_ENEMIES=x y,1\n"));
    // The only entry, "x y", has a space and is skipped. That changes the skipped label from 3 to
    // 1, while the valid label keeps its 6 and does not drop to 0, as this run accepts nothing.
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("1"));
    h->Import(h->lists.Write("none.fbk", "[General]\nProduct=Filtrano 4.0\n"));
    QCOMPARE(h->boxes->boxes.size(), std::size_t{4});
    VerifyBox(h->boxes->boxes[3], QMessageBox::Information, kNothingAdded, &h->window);
    QCOMPARE(h->SkippedCaption(), QStringLiteral("1"));
  }

  // Each name is typed into the edit box as a path inside the test's folder, and "imports" tells
  // whether the file must be found. The name is to be taken literally: "*.fbk" matches files that
  // are there but names none of them.
  void importNeedsAnExistingFile_data() {
    QTest::addColumn<QString>("name");  // in the test's folder; "" the empty edit box
    QTest::addColumn<bool>("imports");
    QTest::newRow("empty edit box") << QString() << false;
    QTest::newRow("a folder") << QStringLiteral("folder") << false;
    QTest::newRow("no such file") << QStringLiteral("absent.fbk") << false;
    QTest::newRow("a pattern that a file matches") << QStringLiteral("*.fbk") << false;
#ifdef _WIN32
    // Windows holds no file by such a name: the name names none, and matches nothing either.
    QTest::newRow("a name with pattern characters") << QStringLiteral("odd*name?.fbk") << false;
#else
    QTest::newRow("a name with pattern characters") << QStringLiteral("odd*name?.fbk") << true;
#endif
    // A very old file date must not make the file count as missing.
    QTest::newRow("a file dated before 1980") << QStringLiteral("old.fbk") << true;
  }
  void importNeedsAnExistingFile() {
    QFETCH(QString, name);
    QFETCH(bool, imports);
    const QDir folder(QString::fromStdString(h->lists.Folder()));
    // The folder and the files are made for every row, so that a name refused in one row is
    // refused with importable files beside it.
    QVERIFY(folder.mkdir(QStringLiteral("folder")));
    h->lists.Write("plain.fbk", kBackup);
#ifndef _WIN32
    h->lists.Write("odd*name?.fbk", kBackup);
#endif
    QFile old(QString::fromStdString(h->lists.Write("old.fbk", kBackup)));
    // setFileTime works only on an open file; it is closed again before the import reads it.
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime(QDate(1975, 6, 1), QTime(12, 0), QTimeZone::utc()),
                            QFileDevice::FileModificationTime));
    old.close();

    auto* edLoc = Control<QLineEdit>("edLoc");
    // filePath() would turn an empty name into a path to the folder itself, so the empty edit box
    // is set separately.
    edLoc->setText(name.isEmpty() ? QString() : folder.filePath(name));
    Control<QPushButton>("btnImport")->click();
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    if (imports) {
      VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    } else {
      VerifyBox(h->boxes->boxes[0], QMessageBox::Critical, kNotLocated, &h->window);
      // The refusal comes before the wait cursor is set, unlike the message at the end of a
      // finished run.
      QVERIFY(!h->boxes->boxes[0].underWaitCursor);
      QVERIFY(h->AcceptedLines().isEmpty());
      // Nothing else happens: the lists were not even loaded.
      QVERIFY(h->store.Get() == nullptr);
    }
  }

  void missingListShowsTheStandardErrorBoxAndLoadsAgainLater() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    const QString emailList = QString::fromStdString(h->lists.File("EmailList.xml"));
    // The list is moved away before the first import because that is when the lists are loaded;
    // building the window does not need them.
    QVERIFY(QFile::rename(emailList, emailList + ".away"));
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    // The error comes from loading the lists and goes through the standard error box, so it has no
    // owner window.
    VerifyBox(h->boxes->boxes[0], QMessageBox::Critical,
              "Cannot open file \"" + emailList + "\". " + qvtl::testing::NoSuchFileText(), nullptr);
    QVERIFY(!h->boxes->boxes[0].underWaitCursor);
    QVERIFY(h->AcceptedLines().isEmpty());
    // A failed load leaves no store behind, which is why the second import, with the file back in
    // place, loads from the start and succeeds.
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

    // The second window gets its own recorder, error box and store slot, as a second program would
    // have; the folder is the one thing they share. The window is declared last and so destroyed
    // first, ahead of the store and error box it was given.
    auto secondBoxes = std::make_shared<qvtl::testing::RecordingPresenter>();
    qvtl::StandardErrorBox secondErrorBox(nullptr, secondBoxes);
    qvtl::AntiSpamStoreSlot secondStore(qvtl::StoreSettings{
        h->lists.Folder(), nullptr, [&](const qvtl::Error& error) { secondErrorBox.Show(error.what()); }});
    qvtl::TfrmTLMain second(secondStore, secondErrorBox, nullptr);
    second.SetMessagePresenter(secondBoxes);
    second.findChild<QLineEdit*>(QStringLiteral("edLoc"))->setText(QString::fromStdString(backup));
    second.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();

    QCOMPARE(secondBoxes->boxes.size(), std::size_t{1});
    QCOMPARE(secondBoxes->boxes[0].text,
             "Another import holds the lists in \"" + QString::fromStdString(h->lists.Folder()) + "\".");
    QCOMPARE(secondBoxes->boxes[0].icon, QMessageBox::Critical);
    // A refused window holds no store, so its next click tries to load the lists again.
    QVERIFY(secondStore.Get() == nullptr);
    QVERIFY(second.findChild<qvtl::LinePane*>(QStringLiteral("mmImported"))->Lines().isEmpty());

    // Once the first program has written its lists and ended, the second imports.
    QCOMPARE(qvtl::EndProgram(h->store, h->errorBox), 0);
    second.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
    QCOMPARE(secondBoxes->boxes.size(), std::size_t{2});
    // Nothing is added because the second store reads the lists that the first has just written,
    // with the four new records already in them.
    QCOMPARE(secondBoxes->boxes[1].text, kNothingAdded);
  }

  void errorDuringAnImportEndsItWithTheCursorRestored() {
    // Replaces the e-mail list with a packet marked read-only. This has to happen before the first
    // import, which loads it: the load then succeeds, and the failure comes at the first record to
    // be added.
    h->lists.Write("EmailList.xml", qvtl::testing::EmailListPacket({}, " READONLY=\"TRUE\""));
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->Import(backup);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Critical,
              QStringLiteral("cdsEmailList: Cannot modify a read-only dataset."), nullptr);
    // The wait cursor is taken back before the error is shown, not after the user has closed the
    // box.
    QVERIFY(!h->boxes->boxes[0].underWaitCursor);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The line being handled is in neither pane; the program goes on.
    QCOMPARE(h->AcceptedLines(), QStringList{QStringLiteral("[Data - Friends]")});
    QVERIFY(h->SkippedLines().isEmpty());
    // A run that ends by an error must be counted out too, or the window would go on as if an
    // import were running.
    QCOMPARE(h->window.RunningImports(), 0);
    // An empty file still makes a full run, which shows that the window works normally after the
    // error.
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
    h->boxes->whileOpen = [&](const ShownBox& box) {
      // The inner run ends first, so the first box is its own. While that box is up the outer run
      // is still waiting beneath it, which makes 2.
      if (h->boxes->boxes.size() == 1) runsSeenByInner = h->window.RunningImports();
      QVERIFY(box.underWaitCursor);
    };
    h->Import(backup);
    QVERIFY(started);
    QCOMPARE(runsSeenByInner, 2);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{2});
    // The inner run does all the adding while the outer one waits at its first entry, so the first
    // box reports 4 records and the outer run's box reports 0.
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    VerifyBox(h->boxes->boxes[1], QMessageBox::Information, kNothingAdded, &h->window);
    // The outer run shows its header, then the whole inner run, then the rest of its own.
    QCOMPARE(h->AcceptedLines(), kBackupAccepted.mid(0, 1) + kBackupAccepted + kBackupAccepted.mid(1));
    // Both runs skip the same three lines, so this order holds whichever run came first.
    QCOMPARE(h->SkippedLines(), kBackupSkipped + kBackupSkipped);
    // Each run keeps its own count: 6 and 3 after both have ended. A count shared between the runs
    // would give 12 and 6.
    QCOMPARE(h->ValidCaption(), QStringLiteral("6"));
    QCOMPARE(h->SkippedCaption(), QStringLiteral("3"));
    QCOMPARE(h->window.RunningImports(), 0);
  }

  void closingDuringARunLetsItFinishThenEndsTheProgram() {
    const std::string backup = h->lists.Write("friends.fbk", kBackup);
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    // Context object for the timers: destroying it cancels those still pending, whose lambdas
    // refer to this test's local variables.
    QObject timers;  // ends the timers below with the test
    bool visibleAfterClose = false;
    bool visibleWithMessage = false;
    h->boxes->whileOpen = [&](const ShownBox&) { visibleWithMessage = h->window.isVisible(); };
    // From the message loop: Import is pressed, and while it runs the window is closed.
    QTimer::singleShot(0, &timers, [&] { h->Import(backup); });
    QString captionAfterClose;
    // Queued behind the import, so it fires when the running import hands control to the event
    // loop. The window must then stay visible and only change its caption.
    QTimer::singleShot(0, &timers, [&] {
      h->window.close();
      visibleAfterClose = h->window.isVisible();
      captionAfterClose = h->window.windowTitle();
    });
    // Should the window never close, the loop ends with code 99 and the comparison below fails, so
    // the test cannot hang.
    QTimer::singleShot(10000, &timers, [] { QApplication::exit(99); });
    // Nothing in the test ends the loop with 0: that comes from the window closing once the run
    // and its message are done.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(visibleAfterClose);
    QCOMPARE(captionAfterClose, "Closing when the import has finished - " + kTitle);
    QVERIFY(visibleWithMessage);
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    VerifyBox(h->boxes->boxes[0], QMessageBox::Information, kBackupCompleted, &h->window);
    QCOMPARE(h->AcceptedLines(), kBackupAccepted);
    QVERIFY(!h->window.isVisible());
    QCOMPARE(h->window.RunningImports(), 0);
  }

  void captionShowsTheProgressOfALongRunThenTheTitleAgain() {
    // Enough lines for the run to read its file in several loads.
    std::string text = "[Data - Friends]\n";
    // A line is 33 to 37 bytes long, so the file comes to about 1.1 MB.
    for (int i = 0; i < 30000; ++i) text += "DATA_FRIENDS=user" + std::to_string(i) + "@example.com,1\n";
    const std::string backup = h->lists.Write("many.fbk", text);
    // With no delay, progress shows from the first chance on, however fast the machine reads the
    // file.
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
    // At least one progress caption and the closing return to the plain title.
    QVERIFY(captions.size() >= 2);
    QCOMPARE(captions.last(), kTitle);
    // The title is escaped because it holds characters with a meaning in a pattern, such as the
    // dot in 4.0.
    const QRegularExpression progress(QStringLiteral("^(\\d+)% - ") + QRegularExpression::escape(kTitle) +
                                      "$");
    int before = 0;
    // Leaves out the last caption, the plain title; the rest must all show progress. The
    // percentage may repeat but not fall, and stays within 0 to 100.
    for (const QString& caption : captions.mid(0, captions.size() - 1)) {
      const QRegularExpressionMatch match = progress.match(caption);
      QVERIFY2(match.hasMatch(), qPrintable(caption));
      const int percent = match.captured(1).toInt();
      QVERIFY(percent >= before && percent <= 100);
      before = percent;
    }
  }

  // Here the progress delay is left at its default, and the small file is done before it has
  // passed.
  void captionStaysForAShortRun() {
    QStringList captions;
    connect(&h->window, &QWidget::windowTitleChanged, &h->window,
            [&](const QString& caption) { captions.append(caption); });
    h->Import(h->lists.Write("friends.fbk", kBackup));
    QCOMPARE(h->boxes->boxes.size(), std::size_t{1});
    QCOMPARE(h->window.windowTitle(), kTitle);
    // Passes when the caption never changed at all; a signal that repeats the same title is
    // allowed too.
    for (const QString& caption : captions) QCOMPARE(caption, kTitle);
  }

  // A percentage of -1 stands for no progress to show. When both parts are present, progress comes
  // before the closing notice.
  void captionTexts_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<QString>("caption");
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

  void closingWithoutARunClosesAtOnce() {
    h->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window));
    // close() returns true only if the window accepted it, so with no run in progress the window
    // must not put the closing off.
    QVERIFY(h->window.close());
    QVERIFY(!h->window.isVisible());
  }
};

// Supplies main() with a QApplication and runs the private slots as tests. The .moc file is
// included below because the Q_OBJECT class is defined in this .cpp file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
