/*
 * Lets the window tests run without a user: message boxes are recorded and answered at once, list
 * files go to a temporary folder, and the harness finds the window's controls by object name to
 * type, click and read. The harness gives one presenter to both the error box and the window, so
 * the boxes of both land in one list in the order they were presented. Its list files are written
 * before the store is told their folder.
 */
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <stdexcept>

#include "core/platform/Files.h"
#include "tests/support/ListTexts.h"
#include "ui/LinePane.h"

namespace qvtl::testing {

QMessageBox::StandardButton RecordingPresenter::Present(const MessageBoxContent& box) {
  // Recorded before whileOpen runs, which gets this very entry. The cursor is sampled now, because
  // it may change once the box has closed.
  boxes.push_back({box.title, box.text, box.icon, box.owner.data(), WaitCursorIsSet(), box.buttons});
  if (whileOpen) whileOpen(boxes.back());
  // A box with nothing but OK takes no answer from the queue, so a queued answer waits for the
  // next box that offers a choice.
  if (!answers.empty() && box.buttons != QMessageBox::Ok) {
    const QMessageBox::StandardButton answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return box.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
}

bool WaitCursorIsSet() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

namespace {

QString SystemText(int error) {
  QString text = QString::fromStdString(platform::ErrorDescription(error));
  // Some systems end the description with a period and some do not; either way the result has one
  // at its end.
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

}  // namespace

#ifdef _WIN32
QString NoSuchFileText() { return SystemText(2); }  // ERROR_FILE_NOT_FOUND
#else
QString NoSuchFileText() { return SystemText(ENOENT); }
#endif

ListFolder::ListFolder(const std::vector<std::string>& emails, const std::vector<std::string>& domains) {
  // The directory was made when dir_ was constructed, so a failure shows here, before anything is
  // written.
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  Write("EmailList.xml", EmailListPacket(emails));
  Write("DomainList.xml", DomainListPacket(domains));
}

std::string ListFolder::Folder() const { return QFile::encodeName(dir_.path()).toStdString() + "/"; }

std::string ListFolder::File(std::string_view name) const { return Folder() + std::string(name); }

std::string ListFolder::Write(std::string_view name, std::string_view bytes) const {
  const std::string path = File(name);
  QFile file(QFile::decodeName(path.c_str()));
  // Truncating lets a test replace a list that the constructor wrote. A short write counts as a
  // failure too.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

// The text of `params` is joined directly to the tag name, so it must begin with a space unless it
// is empty. The addresses go into the attributes as they are, without XML escaping.
std::string EmailListPacket(const std::vector<std::string>& emails, std::string_view params) {
  std::string rows;
  for (const std::string& email : emails)
    rows += "<ROW Email=\"" + email + "\" Name=\"" + email + "\" Friend=\"TRUE\"/>";
  return EmailListText(rows, "<PARAMS" + std::string(params) + "/>");
}

std::string DomainListPacket(const std::vector<std::string>& domains) {
  std::string rows;
  for (const std::string& domain : domains) rows += "<ROW Domain=\"" + domain + "\" State=\"2\"/>";
  return DomainListText(rows, "<PARAMS/>");
}

// The members are built in the order of their declaration: the folder and the presenter first,
// then the error box that uses the presenter, the store that uses both, and the window last.
// Moving a declaration would hand a later one something not yet built.
MainWindowHarness::MainWindowHarness()
    : errorBox(nullptr, boxes),
      store(StoreSettings{lists.Folder(), nullptr,
                          [this](const Error& error) { errorBox.Show(error.what()); }}),
      window(store, errorBox, nullptr) {
  window.SetMessagePresenter(boxes);
}

void MainWindowHarness::Import(const std::string& path) {
  window.findChild<QLineEdit*>(QStringLiteral("edLoc"))->setText(QFile::decodeName(path.c_str()));
  window.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
}

QStringList MainWindowHarness::AcceptedLines() const {
  return window.findChild<LinePane*>(QStringLiteral("mmImported"))->Lines();
}

QStringList MainWindowHarness::SkippedLines() const {
  return window.findChild<LinePane*>(QStringLiteral("mmSkipped"))->Lines();
}

QString MainWindowHarness::ValidCaption() const {
  return window.findChild<QLabel*>(QStringLiteral("lblValid"))->text();
}

QString MainWindowHarness::SkippedCaption() const {
  return window.findChild<QLabel*>(QStringLiteral("lblSkipped"))->text();
}

}  // namespace qvtl::testing
