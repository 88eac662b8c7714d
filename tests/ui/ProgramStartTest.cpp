// The backup file named on the window program's command line.
#include <QDir>
#include <QTest>
#include <QUrl>

#include "ui/ProgramStart.h"

// Checks which argument BackupFileArgument picks from a full argument list and how it spells the
// path it returns. Each row gives the arguments and a path relative to the current folder, which
// the test turns into the absolute, native form it expects.
class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void backupFileFromTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");  // after the program's name
    QTest::addColumn<QString>("file");           // relative to the current folder; "" none
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("a relative path") << QStringList{"friends.fbk"} << "friends.fbk";
    QTest::newRow("an absolute path") << QStringList{QDir::current().filePath("a/b.fbk")} << "a/b.fbk";
    QTest::newRow("a file URL")
        << QStringList{QUrl::fromLocalFile(QDir::current().filePath("my friends.fbk")).toString()}
        << "my friends.fbk";
    QTest::newRow("the first of two") << QStringList{"one.fbk", "two.fbk"} << "one.fbk";
    // Neither the option nor the empty argument after it counts as the file.
    QTest::newRow("after an option Qt left") << QStringList{"-unknown", "", "x.fbk"} << "x.fbk";
    QTest::newRow("a name like an option after --") << QStringList{"--", "-x.fbk"} << "-x.fbk";
  }
  void backupFileFromTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    // The empty case stays apart because filePath("") gives the current folder itself, not an
    // empty string.
    const QString expected =
        file.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::current().filePath(file));
    QCOMPARE(qvtl::BackupFileArgument(QStringList{"QVTL_FT4Importer"} + arguments), expected);
  }
};

QTEST_MAIN(ProgramStartTest)
#include "ProgramStartTest.moc"
