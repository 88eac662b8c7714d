// Helpers of the window tests: message boxes that are recorded instead of shown, a list folder
// of its own for every test, and the main window wired as the program wires it.
#pragma once

#include <QCursor>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/QVTLDataAntiSpam.h"
#include "ui/MessagePresenter.h"
#include "ui/QVTLMain.h"
#include "ui/StandardErrorBox.h"

namespace qvtl::testing {

// One box as it was presented.
struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* owner = nullptr;
  bool underWaitCursor = false;  // the application's cursor was the wait cursor
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// Records every box and closes it at once: a box that offers a choice with the next of `answers`,
// else as a user pressing Escape would (Cancel where the box has it, else OK).
class RecordingPresenter final : public MessagePresenter {
 public:
  QMessageBox::StandardButton Present(const MessageBoxContent& box) override;

  std::vector<ShownBox> boxes;
  std::deque<QMessageBox::StandardButton> answers;
  // Runs while a box is "open", after it has been recorded.
  std::function<void(const ShownBox&)> whileOpen;
};

// Whether the application's cursor is now the wait cursor.
bool WaitCursorIsSet();

// The system's own description of a missing file, as a message box ends with it (POSIX "No such
// file or directory.", Windows its text of ERROR_FILE_NOT_FOUND).
QString NoSuchFileText();

// A list folder in a temporary directory holding the two list files.
class ListFolder {
 public:
  // Email List rows: the addresses in `emails`; Domain List rows: the domains in `domains`.
  ListFolder(const std::vector<std::string>& emails = {"known@example.com"},
             const std::vector<std::string>& domains = {"known.example"});

  // The folder as the store takes it, ending with a separator.
  std::string Folder() const;
  std::string File(std::string_view name) const;
  // Writes `bytes` to the file `name` in the folder and gives its path.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  QTemporaryDir dir_;
};

std::string EmailListPacket(const std::vector<std::string>& emails, std::string_view params = "");
std::string DomainListPacket(const std::vector<std::string>& domains);

// The main window with everything the program gives it, on a list folder of the test's own.
struct MainWindowHarness {
  MainWindowHarness();

  ListFolder lists;
  std::shared_ptr<RecordingPresenter> boxes = std::make_shared<RecordingPresenter>();
  StandardErrorBox errorBox;
  AntiSpamStoreSlot store;
  TfrmTLMain window;

  // Types `path` into the edit box and presses Import.
  void Import(const std::string& path);
  QStringList AcceptedLines() const;
  QStringList SkippedLines() const;
  QString ValidCaption() const;
  QString SkippedCaption() const;
};

}  // namespace qvtl::testing
