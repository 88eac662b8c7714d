// The application's standard error box and the end of the program.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

#include "core/platform/CodePage.h"
#include "tests/ui/UiTestSupport.h"

using qvtl::testing::MainWindowHarness;
using qvtl::testing::RecordingPresenter;
using qvtl::testing::ShownBox;

namespace {

// Set once in initTestCase and then expected as the title of the error boxes, so the tests notice
// a box that bypasses the application's title.
const QString kTitle = QStringLiteral("Quorvalen Tessaline - Filtrano 4.0 Importer");

// The answer to one box at program end, and whether the user mends the folder before giving it.
struct Step {
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  bool fixFirst = false;
};

// A file that cannot be opened reads as empty, so a later contains() on a list that was never
// written is simply false instead of ending the test.
QByteArray ReadFile(const std::string& path) {
  QFile file(QFile::decodeName(path.c_str()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether a folder without write permission keeps this process from creating files in it: not
// for root, and not on Windows, where the read-only attribute of a folder means nothing to it.
bool FolderPermissionsBind() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() != 0;
#endif
}

// A list folder that nothing can be written into until MakeWritable: read-only where permissions
// bind, else moved away meanwhile.
class UnwritableFolder {
 public:
  // How the folder is closed is decided once, here. MakeWritable and WriteError both go by
  // movedAway_, so the undoing and the expected message match what was done.
  explicit UnwritableFolder(std::string folder)
      : folder_(QFile::decodeName(folder.c_str())), movedAway_(!FolderPermissionsBind()) {
    // Without this, appending ".away" to "/tmp/x/" would name an entry inside the folder,
    // "/tmp/x/.away", and not its new name "/tmp/x.away".
    folder_.chop(1);  // the separator at the end
    if (movedAway_) {
      QVERIFY(QFile::rename(folder_, folder_ + ".away"));
    } else {
      // Reading and entering stay allowed, so files already there can still be opened; only
      // creating, renaming or removing entries fails.
      QVERIFY(QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
  }
  // Declared after the harness in a test, this object is destroyed before it, so the folder is
  // back in place and writable when the harness cleans up.
  ~UnwritableFolder() { MakeWritable(); }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // Called from an open box, from the test and from the destructor. Only the first call acts: a
  // second rename would find no ".away" folder to move back.
  void MakeWritable() {
    if (writable_) return;
    writable_ = true;
    if (movedAway_) {
      QFile::rename(folder_ + ".away", folder_);
    } else {
      QFile::setPermissions(folder_,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
  }
  // The message of a failed write of the list `name` while the folder was not writable.
  QString WriteError(const QString& name) const {
    // The constructor cut the separator off, so one is put back before the name. The reason
    // depends on the method: a folder moved away is reported as missing, a read-only one as
    // denied.
    return "Cannot create file \"" + folder_ + "/" + name + "\". " +
           (movedAway_ ? qvtl::testing::NoSuchFolderText() : QStringLiteral("Permission denied."));
  }

 private:
  QString folder_;
  bool movedAway_;
  bool writable_ = false;
};

}  // namespace

// Lets QList<Step> serve as a test data column. The macro specializes a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qvtl::SetApplicationTitle(kTitle); }

  void messagesAreUtf8OrElseCodePageText() {
    const auto page = qvtl::CodePage::Default();
    // The bytes C3 A9 form a valid UTF-8 sequence, so they become one é and not two characters of
    // the code page.
    QCOMPARE(qvtl::MessageText("Cannot open file \"/home/jos\xC3\xA9/EmailList.xml\"", *page),
             QString::fromUtf8("Cannot open file \"/home/jos\u00E9/EmailList.xml\""));
    // A lone byte 80 cannot start a UTF-8 character, so the message is read by the code page
    // instead, which is expected to give the euro sign.
    QCOMPARE(qvtl::MessageText("cdsEmailList: Field '\x80mail' not found", *page),
             QString::fromUtf8("cdsEmailList: Field '\u20ACmail' not found"));
  }

  void standardErrorBoxIsTheApplicationsAndNotUnderTheWaitCursor() {
    auto boxes = std::make_shared<RecordingPresenter>();
    const qvtl::StandardErrorBox errorBox(nullptr, boxes);
    {
      // Qt stacks override cursors, so with two of them the box must lift both while it is open
      // and put them back afterwards; lifting one would leave the other showing.
      qvtl::WaitCursor outer;
      qvtl::WaitCursor inner;
      errorBox.Show("File not found");
      QVERIFY(qvtl::testing::WaitCursorIsSet());
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(boxes->boxes.size(), std::size_t{1});
    // The message was passed without a full stop; the box is expected to add it.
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

  void retryAndCancelWhenTheFolderBecomesWritableBetweenAttempts_data() {
    QTest::addColumn<QList<Step>>("steps");  // the answer to each box, in order
    QTest::addColumn<QStringList>("asked");  // the list each box was about
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<int>("status");
    const QString domain = QStringLiteral("DomainList.xml");
    const QString email = QStringLiteral("EmailList.xml");
    // One Retry serves both lists: EmailList.xml is written in the same new attempt and gets no
    // box of its own.
    QTest::newRow("retry once the folder is writable")
        << QList<Step>{{QMessageBox::Retry, true}} << QStringList{domain} << QStringList{domain, email} << 0;
    // The first Retry finds the folder still closed, so DomainList.xml is asked about again; the
    // folder is mended during the second box.
    QTest::newRow("retry too early asks again")
        << QList<Step>{{QMessageBox::Retry, false}, {QMessageBox::Retry, true}} << QStringList{domain, domain}
        << QStringList{domain, email} << 0;
    // The folder is mended during the first box, yet a box for EmailList.xml still follows: its
    // write had failed before. Cancel does not try again, so nothing is written and the status is
    // 1.
    QTest::newRow("cancel gives up each list")
        << QList<Step>{{QMessageBox::Cancel, true}, {QMessageBox::Cancel, true}} << QStringList{domain, email}
        << QStringList{} << 1;
    // Giving up one list does not stop the other from being written, but the status stays 1.
    QTest::newRow("cancel one, retry the other")
        << QList<Step>{{QMessageBox::Cancel, true}, {QMessageBox::Retry, true}} << QStringList{domain, email}
        << QStringList{email} << 1;
  }
  void retryAndCancelWhenTheFolderBecomesWritableBetweenAttempts() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, written);
    QFETCH(int, status);
    MainWindowHarness h;
    // One address and one domain, so that each list has an entry of its own to look for at the
    // end.
    h.Import(h.lists.Write("friends.fbk",
                           "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"
                           "DATA_FRIENDS=new.example,3\n"));
    // This box belongs to the import. Those of the program's end start at index 1, hence the
    // offsets below.
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1});
    UnwritableFolder folder(h.lists.Folder());
    for (const Step& step : steps) h.boxes->answers.push_back(step.answer);
    std::size_t answered = 0;
    // Set after the import, so `answered` counts only the boxes of the program's end and matches
    // the index in `steps`. A box beyond the steps mends nothing and shows up in the count below.
    h.boxes->whileOpen = [&](const ShownBox&) {
      if (answered < static_cast<std::size_t>(steps.size()) &&
          steps[static_cast<qsizetype>(answered)].fixFirst)
        folder.MakeWritable();
      ++answered;
    };

    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), status);
    // The store is emptied even when lists were given up.
    QVERIFY(h.store.Get() == nullptr);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1} + static_cast<std::size_t>(asked.size()));
    for (qsizetype i = 0; i < asked.size(); ++i) {
      const ShownBox& box = h.boxes->boxes[static_cast<std::size_t>(i) + 1];
      QCOMPARE(box.text, folder.WriteError(asked[i]));
      QCOMPARE(box.title, kTitle);
      QCOMPARE(box.icon, QMessageBox::Critical);
      QCOMPARE(box.owner, nullptr);
      QCOMPARE(box.buttons, QMessageBox::Retry | QMessageBox::Cancel);
    }
    // Brings the folder back under its own name even if too few boxes opened, so that the files
    // can be read below.
    folder.MakeWritable();
    // Checked both ways: the entry must be there if the row expects the list written, and must be
    // absent if it was cancelled.
    QCOMPARE(ReadFile(h.lists.File("DomainList.xml")).contains("new.example"),
             written.contains("DomainList.xml"));
    QCOMPARE(ReadFile(h.lists.File("EmailList.xml")).contains("new@example.com"),
             written.contains("EmailList.xml"));
  }

  void listsThatCannotBeWrittenAtTheEndAreReported() {
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1});
    const std::string folder = h.lists.Folder();
    const QString folderText = QString::fromStdString(folder);
#ifdef _WIN32
    // The lock file that the store holds open inside keeps the folder: it goes away by a rename.
    QVERIFY(QDir().rename(folderText, folderText.chopped(1) + ".gone"));
#else
    // POSIX lets a folder be removed while files in it are still open.
    QVERIFY(QDir(folderText).removeRecursively());
#endif

    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 1);
    QVERIFY(h.store.Get() == nullptr);
    // The import's box and one for each list, although only an address was imported.
    QCOMPARE(h.boxes->boxes.size(), std::size_t{3});
    QCOMPARE(h.boxes->boxes[1].text,
             "Cannot create file \"" + folderText + "DomainList.xml\". " + qvtl::testing::NoSuchFolderText());
    QCOMPARE(h.boxes->boxes[2].text,
             "Cannot create file \"" + folderText + "EmailList.xml\". " + qvtl::testing::NoSuchFolderText());
    for (std::size_t i = 1; i < 3; ++i) {
      QCOMPARE(h.boxes->boxes[i].title, kTitle);
      QCOMPARE(h.boxes->boxes[i].icon, QMessageBox::Critical);
      QCOMPARE(h.boxes->boxes[i].owner, nullptr);
    }
#ifdef _WIN32
    QVERIFY(
        QDir().rename(folderText.chopped(1) + ".gone", folderText));  // for the temporary folder to remove
#endif
  }

  void listChangedByAnotherProgramMeanwhileGetsTheAdditionsAndANote() {
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    // The mail application adds a row of its own while the window is open.
    h.lists.Write("EmailList.xml.new",
                  qvtl::testing::EmailListPacket({"known@example.com", "theirs@example.com"}));
    const QString email = QString::fromStdString(h.lists.File("EmailList.xml"));
    // QFile::rename does not replace an existing file, so the old list has to go first. The path
    // then leads to a different file, not to the old one changed in place.
    QVERIFY(QFile::remove(email));
    QVERIFY(QFile::rename(email + ".new", email));

    // The note is information, not a failure, so the status stays 0.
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

  void listChangedMeanwhileThatNoLongerLoadsIsReportedWithoutRetry() {
    // Writing again cannot mend it: the result went beside the file, so the box has only OK.
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    h.lists.Write("EmailList.xml", "their email list");
    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 1);
    // The import's box and the one for EmailList.xml; DomainList.xml, left alone, gives no box.
    QCOMPARE(h.boxes->boxes.size(), std::size_t{2});
    QCOMPARE(h.boxes->boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(h.boxes->boxes[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(h.boxes->boxes[1].text.contains(QStringLiteral("no longer loads")));
    QVERIFY(QFile::exists(QString::fromStdString(h.lists.File("EmailList.xml.imported"))));
  }
};

// Creates the QApplication that the cursors and boxes need. The .moc file is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ApplicationTest)
#include "ApplicationTest.moc"
