// The window program: starts the application and its main window, runs until the window is
// closed or the system asks it to end, then destroys the list store, which writes the lists that
// changed.
#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/platform/CodePage.h"
#include "core/platform/EndRequest.h"
#include "core/platform/Files.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "ui/ProgramEnd.h"
#include "ui/ProgramStart.h"
#include "ui/QVTLMain.h"
#include "ui/QVTLResString.h"
#include "ui/StandardErrorBox.h"

namespace {

// The list folder: the user's own, unless a demonstration names another in QVTL_LIST_FOLDER.
std::string ListFolder() {
  const char* folder = std::getenv("QVTL_LIST_FOLDER");
  if (folder == nullptr || *folder == '\0') return {};
  std::string text(folder);
  if (!qvtl::platform::IsPathSeparator(text.back())) text += qvtl::platform::PathSeparator();
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
  // A file-size limit must make writing a list fail with its message, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  qvtl::PrepareApplication();
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("qvtl-ft4importer"));  // its entry and icon
  qvtl::SetApplicationTitle(qvtl::ApplicationTitleText());

  const std::shared_ptr<const qvtl::CodePage> codePage = qvtl::CodePage::Default();
  const qvtl::StandardErrorBox errorBox(codePage, qvtl::MakeQMessageBoxPresenter());
  // Empty until the first import creates the store.
  // The list folder is held from the first import to the end of the program: a second window's
  // Import is refused at once (HoldMode::FailWhenHeld) while this one may still write.
  qvtl::StoreSettings settings;
  settings.listFolder = ListFolder();
  settings.codePage = codePage;
  settings.reportError = [&errorBox](const qvtl::Error& error) { errorBox.Show(error.what()); };
  qvtl::AntiSpamStoreSlot store(std::move(settings));

  // A logout, a shutdown, a closed terminal or kill ends the program as a close does, writing the
  // lists. The watch outlives the writing: on Windows the system ends the process once it is
  // answered.
  qvtl::EndRequestHandling endRequests;
  const qvtl::platform::EndRequestWatch endRequestWatch([&endRequests] { endRequests.Request(); });

  int status = 0;
  {
    qvtl::TfrmTLMain frmTLMain(store, errorBox, codePage);
    // `QVTL_FT4Importer FILE.fbk` (a file manager's "Open with"): the file is in the edit box.
    const QString backupFile = qvtl::BackupFileArgument(QCoreApplication::arguments());
    if (!backupFile.isEmpty()) frmTLMain.TakeBackupFile(backupFile);
    frmTLMain.show();
    status = QApplication::exec();
  }
  const int endStatus = qvtl::EndProgram(store, errorBox);
  return status != 0 ? status : endStatus;
}
