#include "cli/CheckCommand.h"

#include <iostream>

#include "core/table/ListTable.h"

namespace qvtl::cli {

CheckCommand::CheckCommand(CLI::App& app)
    : command_(app.add_subcommand("check", "Tell whether list files load, as the importer loads them")) {
  AddListKindOption(*command_, kind_);
  AddCodePageOption(*command_, codePageName_);
  command_->add_option("LISTFILE", files_, "List files to check")->type_name("FILE")->required();
  command_->footer(
      "For each file one line: \"<file>: ok, <R> rows (<L> live), <F> fields\" on standard output, or\n"
      "\"<file>: <message>\" on standard error with the message of the failed load.\n\n"
      "Example: qvtl check ~/.local/share/Quorvalen/Pavrok/Tessaline/EmailList.xml\n\n"
      "Exit status: 0 every file loaded, 1 a file did not load, 2 usage error.");
}

int CheckCommand::Run() const {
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
      std::cerr << ForTerminal(file, *codePage) << ": " << ForTerminal(error.what(), *codePage) << std::endl;
      status = kExitFailed;
    }
    output.Check();
  }
  return output.Report() ? status : kExitFailed;
}

}  // namespace qvtl::cli
