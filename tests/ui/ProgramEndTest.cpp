// The end of the program: the changed lists written back, with Retry and Cancel where they fail.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <memory>

#include "core/platform/CodePage.h"
#include "core/store/ListBackup.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ProgramEnd.h"

using qvtl::testing::MainWindowHarness;
using qvtl::testing::RecordingPresenter;
using qvtl::testing::ShownBox;

namespace {

const QString kTitle = QStringLiteral("Quorvalen Tessaline - Filtrano 4.0 Importer");

// The answer to one box at program end, and whether the user mends the folder before giving it.
struct Step {
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  bool fixFirst = false;
};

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
  explicit UnwritableFolder(std::string folder)
      : folder_(QFile::decodeName(folder.c_str())), movedAway_(!FolderPermissionsBind()) {
    folder_.chop(1);  // the separator at the end
    if (movedAway_) {
      QVERIFY(QFile::rename(folder_, folder_ + ".away"));
    } else {
      QVERIFY(QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
  }
  ~UnwritableFolder() { MakeWritable(); }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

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
  // The message of a failed write of the list `name` while the folder was not writable. A folder
  // that has gone is missed where the replace opens it, as the last part of its path: on Windows
  // that is "File not found", not "Path not found".
  QString WriteError(const QString& name) const {
    return "Cannot create file \"" + folder_ + "/" + name + "\". " +
           (movedAway_ ? qvtl::testing::NoSuchFileText() : QStringLiteral("Permission denied."));
  }

 private:
  QString folder_;
  bool movedAway_;
  bool writable_ = false;
};

}  // namespace

Q_DECLARE_METATYPE(Step)

class ProgramEndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qvtl::SetApplicationTitle(kTitle); }

  void endingWithoutAnImportWritesNothing() {
    MainWindowHarness h;
    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 0);
    QVERIFY(h.boxes->boxes.empty());
  }

  // The boxes at the end, each as "ask LIST [OTHER]" (Retry and Cancel about LIST, naming OTHER
  // as not written either), "kept LIST" (its result beside it) or "lost LIST".
  QString EndBoxText(const QString& box, const UnwritableFolder& folder, const QString& lists) const {
    const QStringList words = box.split(QLatin1Char(' '));
    const QString path = lists + words[1];
    const QString additions = QStringLiteral("1 addition");
    if (words[0] == QLatin1String("ask")) {
      QString text =
          folder.WriteError(words[1]) + "\n\n" + additions + " to \"" + path + "\" not written yet.";
      if (words.size() > 2) text += " \"" + lists + words[2] + "\" not written either (1 addition).";
      return text + " Retry writes again; Cancel keeps this import's result beside the list as \"" + path +
             ".imported\".";
    }
    if (words[0] == QLatin1String("kept")) {
      return "Not written into \"" + path + "\": " + additions + "; this import's result is in \"" + path +
             ".imported\".";
    }
    return "Lost: " + additions + " to \"" + path +
           "\"; this import's result could not be kept beside it either. " +
           folder.WriteError(words[1] + ".imported");
  }

  void retryAndCancelWhenTheFolderBecomesWritableBetweenAttempts_data() {
    QTest::addColumn<QList<Step>>("steps");  // the answer to each box with Retry and Cancel, in order
    QTest::addColumn<QStringList>("shown");  // the boxes, as EndBoxText reads them
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("keptBeside");  // the lists with a ".imported" beside them
    QTest::addColumn<int>("status");
    const QString domain = QStringLiteral("DomainList.xml");
    const QString email = QStringLiteral("EmailList.xml");
    const QString askDomain = QStringLiteral("ask DomainList.xml EmailList.xml");
    QTest::newRow("retry once the folder is writable")
        << QList<Step>{{QMessageBox::Retry, true}} << QStringList{askDomain} << QStringList{domain, email}
        << QStringList{} << 0;
    QTest::newRow("retry too early asks again")
        << QList<Step>{{QMessageBox::Retry, false}, {QMessageBox::Retry, true}}
        << QStringList{askDomain, askDomain} << QStringList{domain, email} << QStringList{} << 0;
    QTest::newRow("cancel keeps each result beside its list")
        << QList<Step>{{QMessageBox::Cancel, true}, {QMessageBox::Cancel, true}}
        << QStringList{askDomain, "kept DomainList.xml", "ask EmailList.xml", "kept EmailList.xml"}
        << QStringList{} << QStringList{domain, email} << 1;
    QTest::newRow("cancel one, retry the other")
        << QList<Step>{{QMessageBox::Cancel, true}, {QMessageBox::Retry, true}}
        << QStringList{askDomain, "kept DomainList.xml", "ask EmailList.xml"} << QStringList{email}
        << QStringList{domain} << 1;
    QTest::newRow("cancel where nothing can be written says what is lost")
        << QList<Step>{{QMessageBox::Cancel, false}, {QMessageBox::Cancel, false}}
        << QStringList{askDomain, "lost DomainList.xml", "ask EmailList.xml", "lost EmailList.xml"}
        << QStringList{} << QStringList{} << 1;
  }
  void retryAndCancelWhenTheFolderBecomesWritableBetweenAttempts() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, written);
    QFETCH(QStringList, keptBeside);
    QFETCH(int, status);
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk",
                           "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"
                           "DATA_FRIENDS=new.example,3\n"));
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1});
    UnwritableFolder folder(h.lists.Folder());
    for (const Step& step : steps) h.boxes->answers.push_back(step.answer);
    std::size_t answered = 0;
    h.boxes->whileOpen = [&](const ShownBox& box) {
      if (box.buttons == QMessageBox::Ok) return;
      if (answered < static_cast<std::size_t>(steps.size()) &&
          steps[static_cast<qsizetype>(answered)].fixFirst)
        folder.MakeWritable();
      ++answered;
    };

    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), status);
    QVERIFY(h.store.Get() == nullptr);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1} + static_cast<std::size_t>(shown.size()));
    const QString lists = QString::fromStdString(h.lists.Folder());
    for (qsizetype i = 0; i < shown.size(); ++i) {
      const ShownBox& box = h.boxes->boxes[static_cast<std::size_t>(i) + 1];
      QCOMPARE(box.text, EndBoxText(shown[i], folder, lists));
      QCOMPARE(box.title, kTitle);
      QCOMPARE(box.owner, nullptr);
      const bool asks = shown[i].startsWith(QLatin1String("ask"));
      QCOMPARE(box.buttons, asks ? QMessageBox::Retry | QMessageBox::Cancel
                                 : QMessageBox::StandardButtons(QMessageBox::Ok));
      QCOMPARE(box.icon,
               shown[i].startsWith(QLatin1String("kept")) ? QMessageBox::Information : QMessageBox::Critical);
    }
    folder.MakeWritable();
    QCOMPARE(ReadFile(h.lists.File("DomainList.xml")).contains("new.example"),
             written.contains(QStringLiteral("DomainList.xml")));
    QCOMPARE(ReadFile(h.lists.File("EmailList.xml")).contains("new@example.com"),
             written.contains(QStringLiteral("EmailList.xml")));
    QCOMPARE(ReadFile(h.lists.File("DomainList.xml.imported")).contains("new.example"),
             keptBeside.contains(QStringLiteral("DomainList.xml")));
    QCOMPARE(ReadFile(h.lists.File("EmailList.xml.imported")).contains("new@example.com"),
             keptBeside.contains(QStringLiteral("EmailList.xml")));
  }

  void listsThatCannotBeWrittenAtTheEndAreReported() {
    // The folder has gone: each box names its list and its additions, and the lists still waiting.
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1});
    const std::string folder = h.lists.Folder();
    const QString folderText = QString::fromStdString(folder);
#ifdef _WIN32
    // The lock file that the store holds open inside keeps the folder: it goes away by a rename.
    QVERIFY(QDir().rename(folderText, folderText.chopped(1) + ".gone"));
#else
    QVERIFY(QDir(folderText).removeRecursively());
#endif

    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 1);
    QVERIFY(h.store.Get() == nullptr);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{5});
    const QString domain = folderText + "DomainList.xml";
    const QString email = folderText + "EmailList.xml";
    const QString gone = qvtl::testing::NoSuchFileText();  // the folder, missed as its path's end
    QCOMPARE(h.boxes->boxes[1].text,
             "Cannot create file \"" + domain + "\". " + gone + "\n\n0 additions to \"" + domain +
                 "\" not written yet. \"" + email +
                 "\" not written either (1 addition). Retry writes again; Cancel keeps "
                 "this import's result beside the list as \"" +
                 domain + ".imported\".");
    QCOMPARE(h.boxes->boxes[2].text,
             "Lost: 0 additions to \"" + domain +
                 "\"; this import's result could not be kept beside it either. Cannot "
                 "create file \"" +
                 domain + ".imported\". " + gone);
    QCOMPARE(h.boxes->boxes[3].text, "Cannot create file \"" + email + "\". " + gone +
                                         "\n\n1 addition to \"" + email +
                                         "\" not written yet. Retry writes again; Cancel keeps this import's "
                                         "result beside the list as \"" +
                                         email + ".imported\".");
    QCOMPARE(h.boxes->boxes[4].text,
             "Lost: 1 addition to \"" + email +
                 "\"; this import's result could not be kept beside it either. Cannot "
                 "create file \"" +
                 email + ".imported\". " + gone);
    for (std::size_t i = 1; i < 5; ++i) {
      QCOMPARE(h.boxes->boxes[i].title, kTitle);
      QCOMPARE(h.boxes->boxes[i].icon, QMessageBox::Critical);
      QCOMPARE(h.boxes->boxes[i].owner, nullptr);
    }
#ifdef _WIN32
    QVERIFY(
        QDir().rename(folderText.chopped(1) + ".gone", folderText));  // for the temporary folder to remove
#endif
  }

  void endKeepsEachReplacedListAsBakWhichRestoreUndoes() {
    MainWindowHarness h;
    const QByteArray emailBefore = ReadFile(h.lists.File("EmailList.xml"));
    const QByteArray domainBefore = ReadFile(h.lists.File("DomainList.xml"));
    h.Import(h.lists.Write("friends.fbk",
                           "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\nDATA_FRIENDS=new.example,3\n"));
    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 0);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{1});  // the import's own
    QCOMPARE(ReadFile(h.lists.File("EmailList.xml.bak")), emailBefore);
    QCOMPARE(ReadFile(h.lists.File("DomainList.xml.bak")), domainBefore);
    QVERIFY(ReadFile(h.lists.File("EmailList.xml")).contains("new@example.com"));

    const qvtl::RestoreResult undone = qvtl::RestoreBackups(h.lists.Folder(), nullptr);
    QVERIFY(undone.refusals.empty());
    QCOMPARE(undone.restored.size(), std::size_t{2});
    QCOMPARE(ReadFile(h.lists.File("EmailList.xml")), emailBefore);
    QCOMPARE(ReadFile(h.lists.File("DomainList.xml")), domainBefore);
    QVERIFY(!QFile::exists(QString::fromStdString(h.lists.File("EmailList.xml.bak"))));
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

  void listChangedMeanwhileThatNoLongerLoadsIsReportedWithoutRetry() {
    // Writing again cannot mend it: the result went beside the file, so the box has only OK.
    MainWindowHarness h;
    h.Import(h.lists.Write("friends.fbk", "[Data - Friends]\nDATA_FRIENDS=new@example.com,1\n"));
    h.lists.Write("EmailList.xml", "their email list");
    QCOMPARE(qvtl::EndProgram(h.store, h.errorBox), 1);
    QCOMPARE(h.boxes->boxes.size(), std::size_t{2});
    QCOMPARE(h.boxes->boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(h.boxes->boxes[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(h.boxes->boxes[1].text.contains(QStringLiteral("no longer loads")));
    QVERIFY(QFile::exists(QString::fromStdString(h.lists.File("EmailList.xml.imported"))));
  }
};

QTEST_MAIN(ProgramEndTest)
#include "ProgramEndTest.moc"
