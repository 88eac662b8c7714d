// The common window base: its design settings, the desktop font it takes and keeps following,
// and its two message boxes, recorded and real.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

#include "tests/ui/UiTestSupport.h"
#include "ui/QVForm.h"

using qvtl::testing::MainWindowHarness;
using qvtl::testing::RecordingPresenter;

namespace {

// Exercises TQVForm as a bare form, as OwnForm with its own FormCreate, and as the main window
// behind MainWindowHarness. The application's font and title are shared by all these tests, so
// init sets the title and remembers the font, and cleanup puts the font back. Boxes are checked in
// two ways: RecordingPresenter collects what a form asks to show, while QMessageBoxPresenter opens
// a real modal box that holds up the test until ReadAndCloseNextBox, armed beforehand, reads and
// closes it from a timer.
const QString kTitle = QStringLiteral("Quorvalen Tessaline - Filtrano 4.0 Importer");

// What a real message box showed, read while it was open.
struct OpenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  Qt::WindowModality modality = Qt::NonModal;
  QWidget* parent = nullptr;
  QList<QMessageBox::StandardButton> buttons;
};

// Waits for the next modal message box, reads it and presses its button `press`.
void ReadAndCloseNextBox(std::optional<OpenBox>& seen, QObject* context,
                         QMessageBox::StandardButton press = QMessageBox::Ok) {
  // The timer fires inside the event loop that the modal box runs, so this must be called before
  // the box opens. The lambda refers to the caller's optional, which has to outlive the wait;
  // destroying `context` cancels a timer still pending.
  QTimer::singleShot(10, context, [&seen, context, press] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No message box is up yet: look again in another 10 ms.
    if (box == nullptr) {
      ReadAndCloseNextBox(seen, context, press);
      return;
    }
    OpenBox open{box->windowTitle(),    box->text(),         box->icon(), box->textFormat(),
                 box->windowModality(), box->parentWidget(), {}};
    for (QAbstractButton* button : box->buttons()) open.buttons.append(box->standardButton(button));
    // Stored before the click, because closing the box lets the waiting caller go on to read it.
    seen = open;
    QAbstractButton* button = box->button(press);
    // Without the wanted button the box is still closed, so the test fails on a comparison instead
    // of hanging.
    if (button != nullptr)
      button->click();
    else
      box->reject();
  });
}

// A window of its own, made as each window of the program is: a final class that builds its
// controls, then calls FormCreate, and a FormCreate of its own that records what it finds.
class OwnForm final : public qvtl::TQVForm {
 public:
  // FormCreate is called here and not left to the base constructor, where a virtual call would not
  // reach this class's override. By the time the body runs the label exists, and the font is noted
  // before the handler can change it.
  OwnForm() : caption_(new QLabel(QStringLiteral("Caption:"), this)) {
    fontBeforeFormCreate = font();
    FormCreate();
  }

  QFont fontBeforeFormCreate;
  int ownHandlerRuns = 0;
  bool captionExistedInIt = false;
  QFont captionFontInIt;

 protected:
  void FormCreate() override {
    // The base handler goes first, so the caption's font read below is the one passed down after
    // the form took the desktop font.
    TQVForm::FormCreate();
    ++ownHandlerRuns;
    captionExistedInIt = caption_ != nullptr;
    if (captionExistedInIt) captionFontInIt = caption_->font();
  }

 private:
  QLabel* caption_ = nullptr;
};

}  // namespace

class QVFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and each data row, which also undoes the "Renamed" title that one test
  // leaves behind.
  void init() {
    qvtl::SetApplicationTitle(kTitle);
    desktopFont_ = QApplication::font();
  }
  // Runs even when a comparison has ended the test early, so an enlarged font does not reach the
  // next one.
  void cleanup() { QApplication::setFont(desktopFont_); }

  void designSettings() {
    qvtl::TQVForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("QVForm"));
    QCOMPARE(form.size(), QSize(544, 368));
    QCOMPARE(form.pos(), QPoint(231, 113));
    QCOMPARE(form.backgroundRole(), QPalette::Button);
    QVERIFY(form.autoFillBackground());
    QCOMPARE(qvtl::TQVForm::DesignFont().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(qvtl::TQVForm::DesignFont().pixelSize(), 11);
  }

  void aWindowsOwnFormCreateRunsOnceItsControlsExist() {
    const OwnForm form;
    QCOMPARE(form.fontBeforeFormCreate, qvtl::TQVForm::DesignFont());  // the base ran no handler
    QCOMPARE(form.ownHandlerRuns, 1);
    QVERIFY(form.captionExistedInIt);
    QCOMPARE(form.captionFontInIt, QApplication::font());
    QCOMPARE(form.font(), QApplication::font());
  }

  void mainWindowsOwnFormCreateLaysItOutForTheDesktopFont() {
    QFont larger = desktopFont_;
    larger.setPointSize(desktopFont_.pointSize() * 2);
    QApplication::setFont(larger);
    MainWindowHarness h;  // never shown: the layout comes from the window's own FormCreate
    const int line = QFontMetrics(larger).height();
    // Makes sure the scaling shows: at a line height of 14 the expected size would be just 424 x
    // 294.
    QVERIFY(line > 14);
    // The size grows by line / 14, and adding 7 rounds to the nearest pixel. A line height of 30
    // gives (12720 + 7) / 14 = 909 wide and (8820 + 7) / 14 = 630 high.
    QCOMPARE(h.window.size(), QSize((424 * line + 7) / 14, (294 * line + 7) / 14));
    auto* lblImport = h.window.findChild<QLabel*>(QStringLiteral("lblImport"));
    QCOMPARE(lblImport->size(), lblImport->sizeHint());
  }

  void windowsTakeTheDesktopFontFromCreationOn() {
    MainWindowHarness h;
    QCOMPARE(h.window.font(), QApplication::font());
    // Tells the desktop font from the design font; were both the same family, the comparison above
    // would prove little.
    QVERIFY(h.window.font().family() != QStringLiteral("MS Sans Serif"));
    for (const QWidget* control : h.window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Children that are windows themselves are left out, since they do not simply take their
      // parent's font.
      if (!control->isWindow()) QCOMPARE(control->font(), QApplication::font());
    }
  }

  void windowsFollowTheDesktopFontWhenItChanges() {
    MainWindowHarness h;
    OwnForm form;
    auto* lblImport = h.window.findChild<QLabel*>(QStringLiteral("lblImport"));
    auto* lblValid = h.window.findChild<QLabel*>(QStringLiteral("lblValid"));
    // Measured before the font changes, as the width that the label must outgrow.
    const int designWidth = lblImport->width();

    QFont larger = desktopFont_;
    larger.setPointSize(desktopFont_.pointSize() * 2);
    QApplication::setFont(larger);
    // No event loop runs here, so the posted events have to be delivered by hand before the
    // checks.
    QCoreApplication::sendPostedEvents();  // Qt posts the news of the change to every window
    QCOMPARE(form.font(), larger);
    QCOMPARE(h.window.font(), larger);
    QCOMPARE(lblImport->font(), larger);
    // The labels fit the larger text, and the count label keeps clear of its caption.
    QCOMPARE(lblImport->size(), lblImport->sizeHint());
    QVERIFY(lblImport->width() > designWidth);
    QCOMPARE(lblValid->size(), lblValid->sizeHint());
    // right() is the last pixel inside the label: at x 100 and width 50 it is 149, so a count
    // label starting at 150 passes.
    QVERIFY(lblValid->x() > lblImport->geometry().right());
  }

  void boxesCarryTheTitleOfTheMomentAndTheirIcon() {
    qvtl::TQVForm form;
    // Shared with the form, so the test can still read the recorded boxes through its own pointer.
    auto boxes = std::make_shared<RecordingPresenter>();
    form.SetMessagePresenter(boxes);
    form.ShowError(QStringLiteral("Something failed"));
    // Renaming between the two calls shows that the title is looked up for each box, not kept from
    // the form's creation.
    qvtl::SetApplicationTitle(QStringLiteral("Renamed"));
    form.ShowInfo(QString());  // an empty text still shows a box
    QCOMPARE(boxes->boxes.size(), std::size_t{2});
    QCOMPARE(boxes->boxes[0].title, kTitle);
    QCOMPARE(boxes->boxes[0].text, QStringLiteral("Something failed"));
    QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes->boxes[0].owner, &form);
    QCOMPARE(boxes->boxes[1].title, QStringLiteral("Renamed"));
    QCOMPARE(boxes->boxes[1].text, QString());
    QCOMPARE(boxes->boxes[1].icon, QMessageBox::Information);
    QCOMPARE(boxes->boxes[1].owner, &form);
  }

  void realBoxesShowExactlyWhatTheyAreGiven_data() {
    QTest::addColumn<bool>("owned");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("error box of a window") << true << QMessageBox::Critical;
    QTest::newRow("information box of a window") << true << QMessageBox::Information;
    QTest::newRow("the application's error box") << false << QMessageBox::Critical;
  }
  void realBoxesShowExactlyWhatTheyAreGiven() {
    QFETCH(bool, owned);
    QFETCH(QMessageBox::Icon, icon);
    qvtl::TQVForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Owns the pending timer: if no box ever opens, leaving the test stops the polling.
    QObject timers;
    std::optional<OpenBox> seen;
    ReadAndCloseNextBox(seen, &timers);
    // The tags and the ampersand would be taken as markup if the box guessed the format of its
    // text.
    const QString text = QStringLiteral("Cannot open file \"<b>a & b</b>.xml\". No such file or directory.");
    QCOMPARE(qvtl::QMessageBoxPresenter().Present({kTitle, text, icon, owned ? &form : nullptr}),
             QMessageBox::Ok);
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, kTitle);
    QCOMPARE(seen->text, text);
    QCOMPARE(seen->icon, icon);
    // text() returns the string as it was set whatever the format, so this check is the one that
    // shows the tags appear literally.
    QCOMPARE(seen->format, Qt::PlainText);
    QCOMPARE(seen->buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(seen->parent, owned ? static_cast<QWidget*>(&form) : nullptr);
    // A box with an owner blocks that window; one without an owner has none to attach to and
    // blocks the whole application.
    QCOMPARE(seen->modality, owned ? Qt::WindowModal : Qt::ApplicationModal);
  }

  void realRetryBoxGivesTheUsersChoice_data() {
    QTest::addColumn<QMessageBox::StandardButton>("press");
    QTest::newRow("Retry") << QMessageBox::Retry;
    QTest::newRow("Cancel") << QMessageBox::Cancel;
  }
  void realRetryBoxGivesTheUsersChoice() {
    QFETCH(QMessageBox::StandardButton, press);
    QObject timers;
    std::optional<OpenBox> seen;
    ReadAndCloseNextBox(seen, &timers, press);
    const QString text = QStringLiteral("Cannot create file \"DomainList.xml\". Permission denied.");
    const QMessageBox::StandardButton answer = qvtl::QMessageBoxPresenter().Present(
        {kTitle, text, QMessageBox::Critical, nullptr, QMessageBox::Retry | QMessageBox::Cancel});
    QCOMPARE(answer, press);
    QVERIFY(seen.has_value());
    QCOMPARE(seen->text, text);
    QCOMPARE(seen->title, kTitle);
    QCOMPARE(seen->modality, Qt::ApplicationModal);
    QList<QMessageBox::StandardButton> buttons = seen->buttons;
    // The order of a box's buttons depends on the platform's style, so they are sorted by value,
    // where Retry comes before Cancel.
    std::sort(buttons.begin(), buttons.end());
    // The outer parentheses keep the comma between the two buttons from splitting the macro's
    // arguments.
    QCOMPARE(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Retry, QMessageBox::Cancel}));
  }

 private:
  QFont desktopFont_;
};

QTEST_MAIN(QVFormTest)
#include "QVFormTest.moc"
