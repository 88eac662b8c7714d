// Makes the picture of the main window for the documentation: the window as the program builds
// it, after an import of the sample backup file into a copy of the sample lists.
//   qvtl_window_screenshot <samples folder> <picture.png>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "tests/ui/UiTestSupport.h"
#include "ui/QVTLResString.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <samples folder> <picture.png>\n", argv[0]);
    return 2;
  }
  const QDir samples(QFile::decodeName(argv[1]));
  const QString picture = QDir::current().absoluteFilePath(QFile::decodeName(argv[2]));
  qvtl::SetApplicationTitle(qvtl::ApplicationTitleText());

  QTemporaryDir lists;
  for (const char* name : {"EmailList.xml", "DomainList.xml", "sample.fbk"}) {
    if (!QFile::copy(samples.filePath(QLatin1String(name)), lists.filePath(QLatin1String(name)))) {
      std::fprintf(stderr, "cannot copy %s from %s\n", name, argv[1]);
      return 1;
    }
  }
  // The edit box shows the name as typed: a bare file name, in the folder of the copies.
  QDir::setCurrent(lists.path());

  auto boxes = std::make_shared<qvtl::testing::RecordingPresenter>();
  const qvtl::StandardErrorBox errorBox(nullptr, boxes);
  qvtl::AntiSpamStoreSlot store(
      qvtl::StoreSettings{QFile::encodeName(lists.path()).toStdString() + "/", nullptr,
                          [&errorBox](const qvtl::Error& e) { errorBox.Show(e.what()); }});
  qvtl::TfrmTLMain window(store, errorBox, nullptr);
  window.SetMessagePresenter(boxes);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  window.findChild<QLineEdit*>(QStringLiteral("edLoc"))->setText(QStringLiteral("sample.fbk"));
  window.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
  QTest::qWait(50);
  for (const auto& box : boxes->boxes) std::printf("box: %s\n", qPrintable(box.text));
  if (boxes->boxes.size() != 1 || boxes->boxes[0].icon != QMessageBox::Information) return 1;

  if (!window.grab().save(picture)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(picture));
    return 1;
  }
  std::printf("wrote %s\n", qPrintable(picture));
  return 0;
}
