/*
 * Registers the check subcommand and, when run, loads each named file into a table of its own,
 * printing one line per file. Parsing fills the members through the registered options, so Run has
 * to come after it. A file that fails to load marks the exit status and the loop goes on, while a
 * failure of standard output is remembered and decides the status at the end.
 */
#include "cli/CheckCommand.h"

#include <iostream>
#include <string>

#include "core/base/QvError.h"
#include "core/table/ListTable.h"

namespace qvtl::cli {
namespace {

// " (at byte N)" for a failure at a place in the file; nothing for one without a place.
std::string PlaceOf(const std::exception& error) {
  // Exceptions that are not of type Error, such as those of the standard library, carry no offset
  // and get no suffix.
  const auto* failure = dynamic_cast<const Error*>(&error);
  if (failure == nullptr || !failure->Offset()) return {};
  return " (at byte " + std::to_string(*failure->Offset()) + ")";
}

}  // namespace

// The options keep references to the members, so this object must stay at its address until
// parsing is done.
CheckCommand::CheckCommand(CLI::App& app)
    : command_(app.add_subcommand("check", "Tell whether list files load, as the importer loads them")) {
  AddListKindOption(*command_, kind_);
  AddCodePageOption(*command_, codePageName_);
  command_->add_option("LISTFILE", files_, "List files to check")->type_name("FILE")->required();
  command_->footer(
      "For each file one line: \"<file>: ok, <R> rows (<L> live), <F> fields\" on standard output, or\n"
      "\"<file>: <message>\" on standard error with the message of the failed load, followed by\n"
      "\" (at byte <N>)\" when the failure has a place in the file (counted from 0).\n\n"
      "Example: qvtl check " QVTL_EXAMPLE_EMAIL_LIST
      "\n\n"
      "Exit status: 0 every file loaded, 1 a file did not load, 2 usage error.");
}

int CheckCommand::Run() const {
  // Opened before the loop, so an unusable code page throws before any file is touched.
  const auto codePage = OpenCodePage(codePageName_);
  int status = kExitOk;
  StandardOutputWatch output;
  for (const std::string& file : files_) {
    ListTable table(codePage);
    try {
      LoadListFile(table, file, KindFor(file, kind_), codePage);
      std::cout << ForTerminal(file, *codePage) << ": ok, " << table.RowCount() << " rows ("
                << table.LiveRowCount() << " live), " << table.ColumnCount() << " fields" << std::endl;
    } catch (const std::exception& error) {
      std::cerr << ForTerminal(file, *codePage) << ": " << ForTerminal(MessageOf(error), *codePage)
                << PlaceOf(error) << std::endl;
      // Never set back to ok: with three files of which only the second fails, the third is still
      // checked and the result is 1.
      status = kExitFailed;
    }
    output.Check();
  }
  return output.Report() ? status : kExitFailed;
}

}  // namespace qvtl::cli
