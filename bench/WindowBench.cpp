// WindowBench: the window's import of a backup file, driven through its own controls on Qt's
// offscreen platform, measured side by side with `qvtl import --quiet` of the same file into
// copies of the same lists.
//   WindowBench side-by-side DATA QVTL [ROUNDS]   alternating runs of both, then the medians
//   WindowBench three DATA                        three imports in a row into one window
//   WindowBench once DATA LISTS                   one import into the lists in LISTS, then
//                                                 program end, as result lines (bench/whole-job)
// DATA holds EmailList.xml, DomainList.xml and backup.fbk (qvtl-gen's data set).
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/tools/Measure.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "ui/LinePane.h"
#include "ui/ProgramEnd.h"
#include "ui/QVTLMain.h"
#include "ui/QVTLResString.h"

namespace {

// Answers every box at once and notes when the first one came.
class TimingPresenter final : public qvtl::MessagePresenter {
 public:
  // Keeps only a reference, so the clock must outlive the presenter. Window starts it anew for
  // each import.
  explicit TimingPresenter(const QElapsedTimer& clock) : clock_(clock) {}
  QMessageBox::StandardButton Present(const qvtl::MessageBoxContent& box) override {
    texts.push_back(box.text);
    // A negative value means that no box has come yet; later boxes are recorded in texts but leave
    // the time alone.
    if (firstBoxAt < 0) firstBoxAt = clock_.nsecsElapsed() / 1e6;
    // A box that offers Cancel gets Cancel, even if it has OK too; all others get OK.
    return box.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
  }
  QStringList texts;
  double firstBoxAt = -1;

 private:
  const QElapsedTimer& clock_;
};

// A fresh copy of the data set's lists.
class ListCopy {
 public:
  // Imports change the lists, so each run works on its own copies. The temporary folder is deleted
  // with this object, which must therefore outlive any window that uses it.
  explicit ListCopy(const QDir& data) {
    for (const char* name : {"EmailList.xml", "DomainList.xml"}) {
      if (!QFile::copy(data.filePath(QLatin1String(name)), dir_.filePath(QLatin1String(name))))
        throw std::runtime_error(std::string("cannot copy ") + name);
    }
  }
  QString Path() const { return dir_.path(); }
  std::string Folder() const { return QFile::encodeName(dir_.path()).toStdString() + "/"; }
  QByteArray Read(const char* name) const {
    QFile file(dir_.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + name);
    return file.readAll();
  }

 private:
  QTemporaryDir dir_;
};

// Linux gives ru_maxrss in units of 1024 bytes: 250,000 becomes 256 MB. It is the highest value of
// the whole process so far and never falls.
double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

// The second field of statm is the number of resident pages, counted here as 4096 bytes each:
// 25,000 pages are 102.4 MB. The result is 0 where the file can't be opened.
double ResidentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1e6 : 0;
}

// The program's window over a list folder of its own, as the program wires it.
struct Window {
  explicit Window(const std::string& folder)
      : presenter(std::make_shared<TimingPresenter>(clock)),
        errorBox(nullptr, presenter),
        store(
            qvtl::StoreSettings{folder, nullptr, [this](const qvtl::Error& e) { errorBox.Show(e.what()); }}),
        window(store, errorBox, nullptr) {
    // The window's own boxes must go to the presenter too, since nobody is there to answer them.
    window.SetMessagePresenter(presenter);
    window.show();
    // Waiting here keeps the first showing of the window out of the import's time.
    if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("the window was not shown");
  }

  // Presses Import as a user would; the milliseconds to the completion box.
  double Import(const QString& backup) {
    // The controls are found by object name, so renaming edLoc or btnImport in the window breaks
    // this lookup.
    window.findChild<QLineEdit*>(QStringLiteral("edLoc"))->setText(backup);
    // Clears what an earlier import left behind; otherwise firstBoxAt would keep the old time and
    // the count of boxes below would be wrong.
    presenter->firstBoxAt = -1;
    presenter->texts.clear();
    clock.start();
    // The check below runs as soon as click() returns, so it relies on the import having finished,
    // completion box included, by then.
    window.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
    // Success means exactly one box, with the expected ending. Any further box, such as an error,
    // makes the run fail instead of giving a misleading time. value(0) yields an empty string if
    // no box came.
    if (presenter->texts.size() != 1 || !presenter->texts[0].endsWith(QStringLiteral("Quorvalen Tessaline.")))
      throw std::runtime_error("the import did not complete: " + presenter->texts.value(0).toStdString());
    return presenter->firstBoxAt;
  }

  // Program end; the milliseconds it takes to write the lists.
  double End() {
    // Restarts the clock that Import used, so the result covers only the writing; callers add the
    // two times.
    clock.start();
    if (qvtl::EndProgram(store, errorBox) != 0) throw std::runtime_error("the lists were not written");
    return clock.nsecsElapsed() / 1e6;
  }

  // The order of these members matters: the presenter refers to the clock, the store's error
  // callback uses errorBox, and the window uses both store and errorBox. Members are destroyed in
  // reverse, so the window goes first.
  QElapsedTimer clock;
  std::shared_ptr<TimingPresenter> presenter;
  qvtl::StandardErrorBox errorBox;
  qvtl::AntiSpamStoreSlot store;
  qvtl::TfrmTLMain window;
};

// Sorts its own copy, so the caller's values keep their order. For 4, 1, 2, 3 the result is (2 +
// 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double RunCommand(const QString& qvtl, const QStringList& arguments) {
  QElapsedTimer clock;
  // Started before the process, so the time includes the program's start and exit.
  clock.start();
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(qvtl, arguments);
  // -1 waits without a time limit. A program that can't be started, crashes or returns a non-zero
  // code ends the measurement.
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error("qvtl import failed");
  return clock.nsecsElapsed() / 1e6;
}

// Runs the command and the window in turn, so that a change in the machine's load tends to affect
// both. Returns 0 only if all lists match and the goal is met.
int SideBySide(const QDir& data, const QString& qvtl, int rounds) {
  const QString backup = data.filePath(QStringLiteral("backup.fbk"));
  std::vector<double> command, toBox, toWritten;
  for (int round = 1; round <= rounds; ++round) {
    ListCopy commandLists(data);
    command.push_back(RunCommand(qvtl, {QStringLiteral("import"), QStringLiteral("--quiet"),
                                        QStringLiteral("--lists-dir"), commandLists.Path(), backup}));
    ListCopy windowLists(data);
    double box = 0, end = 0;
    {
      // The inner block destroys the window before the lists are compared.
      Window window(windowLists.Folder());
      box = window.Import(backup);
      end = window.End();
    }
    toBox.push_back(box);
    toWritten.push_back(box + end);
    const bool same = commandLists.Read("EmailList.xml") == windowLists.Read("EmailList.xml") &&
                      commandLists.Read("DomainList.xml") == windowLists.Read("DomainList.xml");
    std::printf(
        "round %d: qvtl import --quiet %.0f ms; window: completion box %.0f ms, lists written %.0f ms; "
        "lists %s\n",
        round, command.back(), box, box + end, same ? "identical" : "DIFFER");
    // Times for differing results can't be compared, so the first difference ends the run without
    // medians.
    if (!same) return 1;
  }
  // Only the time to the completion box decides the exit code: 1000 ms against 400 ms is 2.5 and
  // passes, 1300 ms is 3.25 and fails. The time to the written lists is just printed.
  const double ratio = Median(toBox) / Median(command);
  std::printf(
      "median of %d: qvtl import --quiet %.0f ms; window to the completion box %.0f ms (%.2fx), "
      "to the lists written %.0f ms (%.2fx); goal: at most 3x\n",
      rounds, Median(command), Median(toBox), ratio, Median(toWritten), Median(toWritten) / Median(command));
  return ratio <= 3 ? 0 : 1;
}

void ReportPanes(const qvtl::TfrmTLMain& window) {
  for (const char* name : {"mmImported", "mmSkipped"}) {
    const auto* pane = window.findChild<const qvtl::LinePane*>(QLatin1String(name));
    const qvtl::LineStore& lines = pane->Store();
    // A double, so that the divisions below keep their fractions: 42,000 bytes held for 1,000
    // lines with 30,000 bytes of text print as 42.0, 30.0 and 1.40x.
    const double count = static_cast<double>(lines.Count());
    std::printf(
        "  %-10s %9zu lines, %7.1f MB of text, %7.1f MB held: %.1f bytes per line for %.1f of text "
        "(%.2fx)\n",
        name, lines.Count(), lines.TextBytes() / 1e6, lines.MemoryBytes() / 1e6, lines.MemoryBytes() / count,
        lines.TextBytes() / count, static_cast<double>(lines.MemoryBytes()) / lines.TextBytes());
  }
}

int ThreeImports(const QDir& data) {
  const QString backup = data.filePath(QStringLiteral("backup.fbk"));
  ListCopy lists(data);
  std::printf("before the window: resident %.1f MB, peak %.1f MB\n", ResidentMegabytes(), PeakMegabytes());
  // One window serves all three imports, so memory that stays in use from run to run shows in the
  // resident figures. The later imports also meet the entries that the first one added.
  Window window(lists.Folder());
  std::printf("window shown: resident %.1f MB, peak %.1f MB\n", ResidentMegabytes(), PeakMegabytes());
  for (int run = 1; run <= 3; ++run) {
    const double ms = window.Import(backup);
    std::printf("import %d: %.0f ms to the completion box (\"%s\"); resident %.1f MB, peak %.1f MB\n", run,
                ms, qPrintable(window.presenter->texts[0]), ResidentMegabytes(), PeakMegabytes());
    ReportPanes(window.window);
  }
  const double end = window.End();
  std::printf("lists written in %.0f ms; peak %.1f MB\n", end, PeakMegabytes());
  return 0;
}

// One import of DATA's backup file into the lists in `folder`, which the caller copied there,
// and program end; the lists stay for the caller to compare with those of qvtl import.
int OnceInto(const QDir& data, const QString& folder) {
  const QString backup = data.filePath(QStringLiteral("backup.fbk"));
  double box = 0, end = 0;
  {
    // This run works directly on the caller's folder, without a ListCopy, so its lists are changed
    // for good.
    Window window(QFile::encodeName(QDir(folder).absolutePath()).toStdString() + "/");
    box = window.Import(backup);
    end = window.End();
  }
  const auto bytes = static_cast<std::uint64_t>(QFileInfo(backup).size());
  // A peak for the whole process, so both result lines carry the same figure, with the writing of
  // the lists included.
  const long peakKb = qvtl::bench::PeakRssKb();
  qvtl::bench::Report({.task = "window",
                       .tool = "window-box",
                       .bytes = bytes,
                       .seconds = box / 1e3,
                       .peakKb = peakKb,
                       .rows = 1});
  qvtl::bench::Report({.task = "window",
                       .tool = "window",
                       .bytes = bytes,
                       .seconds = (box + end) / 1e3,
                       .peakKb = peakKb,
                       .rows = 1});
  return 0;
}

int Usage() {
  std::fputs(
      "usage: WindowBench side-by-side DATA QVTL [ROUNDS]\n       WindowBench three DATA\n"
      "       WindowBench once DATA LISTS\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Must come before QApplication is constructed, which is when Qt chooses its platform. A
  // platform set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qvtl::SetApplicationTitle(qvtl::ApplicationTitleText());
  const QStringList args = QApplication::arguments();
  // Every mode needs DATA, and args[2] is read right below.
  if (args.size() < 3) return Usage();
  const QDir data(args[2]);
  try {
    if (args[1] == QLatin1String("side-by-side") && args.size() >= 4)
      return SideBySide(data, args[3], args.size() > 4 ? args[4].toInt() : 3);
    if (args[1] == QLatin1String("three")) return ThreeImports(data);
    if (args[1] == QLatin1String("once") && args.size() == 4) return OnceInto(data, args[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "WindowBench: %s\n", error.what());
    return 1;
  }
  // Reached for an unknown mode or a wrong number of arguments. The exit code 2 sets this apart
  // from a failed run, which gives 1.
  return Usage();
}
