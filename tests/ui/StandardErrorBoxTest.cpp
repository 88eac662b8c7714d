// The texts of the messages and the application's standard error box.
#include <QApplication>
#include <QTest>

#include <memory>

#include "core/platform/CodePage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/StandardErrorBox.h"

using qvtl::testing::RecordingPresenter;

namespace {

// A title of the test's own, so that the check on the box's title shows it came from
// SetApplicationTitle.
const QString kTitle = QStringLiteral("Quorvalen Tessaline - Filtrano 4.0 Importer");

}  // namespace

class StandardErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qvtl::SetApplicationTitle(kTitle); }

  void messagesAreUtf8OrElseCodePageText() {
    const auto page = qvtl::CodePage::Default();
    // The bytes C3 A9 are valid UTF-8, so they become the one character U+00E9.
    QCOMPARE(qvtl::MessageText("Cannot open file \"/home/jos\xC3\xA9/EmailList.xml\"", *page),
             QString::fromUtf8("Cannot open file \"/home/jos\u00E9/EmailList.xml\""));
    // A lone byte 0x80 cannot begin a UTF-8 sequence, so the message is read in the code page
    // instead, where the byte is expected to be the euro sign U+20AC.
    QCOMPARE(qvtl::MessageText("cdsEmailList: Field '\x80mail' not found", *page),
             QString::fromUtf8("cdsEmailList: Field '\u20ACmail' not found"));
  }

  void standardErrorBoxIsTheApplicationsAndNotUnderTheWaitCursor() {
    auto boxes = std::make_shared<RecordingPresenter>();
    const qvtl::StandardErrorBox errorBox(nullptr, boxes);
    {
      // Nested, so that the test also covers a wait cursor set while another is in force.
      qvtl::WaitCursor outer;
      qvtl::WaitCursor inner;
      errorBox.Show("File not found");
      // The box lifts the wait cursor only while it is open; the rest of the work goes on under
      // it.
      QVERIFY(qvtl::testing::WaitCursorIsSet());
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(boxes->boxes.size(), std::size_t{1});
    // The closing period is not in the text given to Show.
    QCOMPARE(boxes->boxes[0].text, QStringLiteral("File not found."));
    QCOMPARE(boxes->boxes[0].title, kTitle);
    QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes->boxes[0].owner, nullptr);
    QVERIFY(!boxes->boxes[0].underWaitCursor);
  }
};

QTEST_MAIN(StandardErrorBoxTest)
#include "StandardErrorBoxTest.moc"
