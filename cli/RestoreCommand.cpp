/*
 * Registers the restore subcommand and, when run, passes the list folder to RestoreBackups and
 * turns the result into terminal lines and an exit status. Run reads the folder through the option
 * object tied to the subcommand at construction, so the command line must be parsed first.
 */
#include "cli/RestoreCommand.h"

#include <iostream>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/store/ListBackup.h"

namespace qvtl::cli {

RestoreCommand::RestoreCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "restore", "Undo an import: put back the lists that it replaced from their .bak copies")),
      listsDir_(*command_) {
  command_->footer(
      "The window keeps each list that it replaces as <file name>.bak beside it (qvtl import does\n"
      "with --backup); restore puts those copies back over the lists, safely as an import writes,\n"
      "while holding the list folder as an import does (it waits for an import that holds it),\n"
      "and removes them. It refuses, and puts nothing back, when there is no copy, or when a list\n"
      "was changed after the import that made its copy.\n\n"
      "Example: qvtl restore --lists-dir " QVTL_EXAMPLE_LISTS_DIR
      "\n\n"
      "Exit status: 0 put back, 1 refused or a list could not be written, 2 usage error.");
}

int RestoreCommand::Run() const {
  // Declared outside the try because the waiting callback, both loops and the catch handler use
  // it.
  const auto codePage = CodePage::Default();
  if (listsDir_.DefaultFolderUnknown()) {
    std::cerr << "qvtl: " << kNoDefaultListFolder << std::endl;
    return kExitFailed;
  }
  try {
    const RestoreResult result = RestoreBackups(listsDir_.Folder(), [&codePage](const std::string& folder) {
      std::cerr << "qvtl: another import holds the lists in \"" << ForTerminal(folder, *codePage)
                << "\"; waiting for it to end" << std::endl;
    });
    for (const std::string& refusal : result.refusals)
      std::cerr << "qvtl: " << ForTerminal(refusal, *codePage) << std::endl;
    for (const std::string& list : result.restored) {
      // The copy's name is rebuilt for display: "a.txt" gives "put back a.txt from a.txt.bak".
      std::cout << "put back " << ForTerminal(list, *codePage) << " from "
                << ForTerminal(list + ".bak", *codePage) << std::endl;
    }
    // Refusals alone decide the status: a single one gives kExitFailed, whatever restored holds.
    return result.refusals.empty() ? kExitOk : kExitFailed;
  } catch (const Error& error) {
    // When RestoreBackups throws there is no result, so neither loop has run.
    std::cerr << "qvtl: " << ForTerminal(error.what(), *codePage) << std::endl;
    return kExitFailed;
  }
}

}  // namespace qvtl::cli
