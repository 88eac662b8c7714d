// Makes the pictures of the main window for the documentation, from the window as the program
// builds it:
//   qvtl_window_screenshot <samples folder> <picture.png>
//     the window after an import of the sample backup file into a copy of the sample lists
//     (drawn on any platform, offscreen too);
//   qvtl_window_screenshot --screen [--font-size POINTS] <samples folder> <picture.png>
//     the same window as the program shows it, the whole screen taken (needs a display with a
//     window manager); --font-size stands for a desktop font of that size;
//   qvtl_window_screenshot --during <data folder> <picture.png>
//     the window with its frame, taken from the screen, about half way through an import of the
//     data folder's backup.fbk into copies of its EmailList.xml and DomainList.xml (needs a
//     display with a window manager, for the frame and the caption).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "tests/ui/UiTestSupport.h"
#include "ui/ProgramStart.h"
#include "ui/QVTLResString.h"

namespace {

bool CopyFiles(const QDir& from, const QTemporaryDir& to, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!QFile::copy(from.filePath(QLatin1String(name)), to.filePath(QLatin1String(name)))) {
      std::fprintf(stderr, "cannot copy %s from %s\n", name, qPrintable(from.path()));
      return false;
    }
  }
  return true;
}

// Works in `folder` while it lives. Windows removes no folder that is a process's current one,
// so the temporary list folder is left before it goes.
class CurrentFolder {
 public:
  explicit CurrentFolder(const QString& folder) : saved_(QDir::currentPath()) { QDir::setCurrent(folder); }
  ~CurrentFolder() { QDir::setCurrent(saved_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  QString saved_;
};

// The window, wired as the program wires it, over the list folder `lists`.
struct Window {
  explicit Window(const QTemporaryDir& lists)
      : boxes(std::make_shared<qvtl::testing::RecordingPresenter>()),
        errorBox(nullptr, boxes),
        store(qvtl::StoreSettings{QFile::encodeName(lists.path()).toStdString() + "/", nullptr,
                                  [this](const qvtl::Error& e) { errorBox.Show(e.what()); }}),
        window(store, errorBox, nullptr) {
    window.SetMessagePresenter(boxes);
  }
  bool Import(const QString& path) {
    window.findChild<QLineEdit*>(QStringLiteral("edLoc"))->setText(path);
    window.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
    for (const auto& box : boxes->boxes) std::printf("box: %s\n", qPrintable(box.text));
    return boxes->boxes.size() == 1 && boxes->boxes[0].icon == QMessageBox::Information;
  }

  std::shared_ptr<qvtl::testing::RecordingPresenter> boxes;
  qvtl::StandardErrorBox errorBox;
  qvtl::AntiSpamStoreSlot store;
  qvtl::TfrmTLMain window;
};

bool Save(const QPixmap& picture, const QString& path) {
  if (picture.isNull() || !picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("wrote %s\n", qPrintable(path));
  return true;
}

// The window after an import of the sample backup file into copies of the sample lists; then
// `take` makes the picture of it.
int AfterTheSampleImport(const QDir& samples, const std::function<bool(qvtl::TfrmTLMain&)>& take) {
  QTemporaryDir lists;
  if (!CopyFiles(samples, lists, {"EmailList.xml", "DomainList.xml", "sample.fbk"})) return 1;
  // The edit box shows the name as typed: a bare file name, in the folder of the copies.
  const CurrentFolder current(lists.path());
  Window w(lists);
  w.window.show();
  if (!QTest::qWaitForWindowExposed(&w.window)) return 1;
  if (!w.Import(QStringLiteral("sample.fbk"))) return 1;
  return take(w.window) ? 0 : 1;
}

int DrawnAfterTheSampleImport(const QDir& samples, const QString& picture) {
  return AfterTheSampleImport(samples, [&](qvtl::TfrmTLMain& window) {
    QTest::qWait(50);
    return Save(window.grab(), picture);
  });
}

int OnTheScreen(const QDir& samples, const QString& picture) {
  return AfterTheSampleImport(samples, [&](qvtl::TfrmTLMain& window) {
    QTest::qWait(700);  // the window manager's frame, and the window placed again with it
    const QRect frame = window.frameGeometry();
    const QRect area = window.screen()->availableGeometry();
    std::printf("frame %d,%d %dx%d on the screen's %dx%d, font height %d\n", frame.x(), frame.y(),
                frame.width(), frame.height(), area.width(), area.height(),
                QFontMetrics(window.font()).height());
    return Save(window.screen()->grabWindow(0), picture);
  });
}

int DuringALargeImport(const QDir& data, const QString& picture) {
  QTemporaryDir lists;
  if (!CopyFiles(data, lists, {"EmailList.xml", "DomainList.xml"})) return 1;
  Window w(lists);
  w.window.show();
  if (!QTest::qWaitForWindowExposed(&w.window)) return 1;
  QTest::qWait(500);  // the window manager's frame
  // Taken from the screen once the caption shows half of the file read.
  QPixmap taken;
  const QRegularExpression progress(QStringLiteral("^(\\d+)% - "));
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QRegularExpressionMatch match = progress.match(w.window.windowTitle());
    if (!taken.isNull() || !match.hasMatch() || match.captured(1).toInt() < 50) return;
    const QRect frame = w.window.frameGeometry();
    taken = w.window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  });
  watch.start(20);
  // A bare file name in the edit box, as for the other picture.
  const CurrentFolder current(data.path());
  if (!w.Import(QStringLiteral("backup.fbk"))) return 1;
  if (taken.isNull()) std::fprintf(stderr, "the import ended before its caption showed half of it\n");
  return Save(taken, picture) ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  qvtl::PrepareApplication();
  QApplication application(argc, argv);
  qvtl::SetApplicationTitle(qvtl::ApplicationTitleText());
  QStringList args = QApplication::arguments();
  const bool during = args.size() == 4 && args[1] == QLatin1String("--during");
  const bool onScreen = args.size() >= 4 && args[1] == QLatin1String("--screen");
  if (onScreen && args.size() == 6 && args[2] == QLatin1String("--font-size")) {
    QFont desktop = QApplication::font();
    desktop.setPointSize(args[3].toInt());
    QApplication::setFont(desktop);
    args.remove(2, 2);
  }
  if (args.size() != (during || onScreen ? 4 : 3)) {
    std::fprintf(stderr,
                 "usage: %s <samples folder> <picture.png>\n"
                 "       %s --screen [--font-size POINTS] <samples folder> <picture.png>\n"
                 "       %s --during <data folder> <picture.png>\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  const QString picture = QDir::current().absoluteFilePath(args.last());
  const QDir folder(args[args.size() - 2]);
  if (onScreen) return OnTheScreen(folder, picture);
  return during ? DuringALargeImport(folder, picture) : DrawnAfterTheSampleImport(folder, picture);
}
