// The application's standard error box and the end of the program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

#include "core/platform/CodePage.h"
#include "tests/ui/UiTestSupport.h"

using qvtl::testing::MainWindowHarness;
using qvtl::testing::RecordingPresenter;

namespace {
const QString kTitle = QStringLiteral("Quorvalen Tessaline - Filtrano 4.0 Importer");
}

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qvtl::SetApplicationTitle(kTitle); }

  void messagesAreUtf8OrElseCodePageText() {
    const auto page = qvtl::CodePage::Default();
    QCOMPARE(qvtl::MessageText("Cannot open file \"/home/jos\xC3\xA9/EmailList.xml\"", *page),
             QString::fromUtf8("Cannot open file \"/home/jos\u00E9/EmailList.xml\""));
    QCOMPARE(qvtl::MessageText("cdsEmailList: Field '\x80mail' not found", *page),
             QString::fromUtf8("cdsEmailList: Field '\u20ACmail' not found"));
  }

  void standardErrorBoxIsTheApplicationsAndNotUnderTheWaitCursor() {
    auto boxes = std::make_shared<RecordingPresenter>();
    const qvtl::StandardErrorBox errorBox(nullptr, boxes);
    {
      qvtl::WaitCursor outer;
      qvtl::WaitCursor inner;
      errorBox.Show("File not found");
      QVERIFY(qvtl::testing::WaitCursorIsSet());
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(boxes->boxes.size(), std::size_t{1});
    QCOMPARE(boxes->boxes[0].text, QStringLiteral("File not found."));
    QCOMPARE(boxes->boxes[0].title, kTitle);
    QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes->boxes[0].owner, nullptr);
    QVERIFY(!boxes->boxes[0].underWaitCursor);
  }

  void endingWithoutAnImportWritesNothing() {
    MainWindowHarness h;
    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 0);
    QVERIFY(h.boxes->boxes.empty());
  }

  void listsThatCannotBeWrittenAtTheEndAreReported() {
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1});
    const std::string folder = h.lists.Folder();
    QVERIFY(QDir(QString::fromStdString(folder)).removeRecursively());

    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 1);
    QVERIFY(h.store.Get() == nullptr);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{3});
    const QString folderText = QString::fromStdString(folder);
    QCOMPARE(h.boxes->boxes[1].text,
             "Cannot create file \"" + folderText + "DomainList.xml\". No such file or directory.");
    QCOMPARE(h.boxes->boxes[2].text,
             "Cannot create file \"" + folderText + "EmailList.xml\". No such file or directory.");
    for (std::size_t i = 1; i < 3; ++i) {
      QCOMPARE(h.boxes->boxes[i].title, kTitle);
      QCOMPARE(h.boxes->boxes[i].icon, QMessageBox::Critical);
      QCOMPARE(h.boxes->boxes[i].owner, nullptr);
    }
  }

  void listChangedByAnotherProgramMeanwhileGetsTheAdditionsAndANote() {
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    // The mail application adds a row of its own while the window is open.
    h.lists.Write("EmailList.xml.new",
                  qvtl::testing::EmailListPacket({"known@example.com", "theirs@example.com"}));
    const QString email = QString::fromStdString(h.lists.File("EmailList.xml"));
    QVERIFY(QFile::remove(email));
    QVERIFY(QFile::rename(email + ".new", email));

    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 0);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{2});
    QCOMPARE(h.boxes->boxes[1].text, "\"" + email +
                                         "\" was changed by another program after it was loaded: this "
                                         "import's additions were added to the changed file.");
    QCOMPARE(h.boxes->boxes[1].icon, QMessageBox::Information);
    QFile written(email);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY(text.contains("theirs@example.com"));
    QVERIFY(text.contains("new@example.com"));
  }
};

QTEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
