// qvtl import: what presses of Import in the main window and the program's end do, for backup
// files named on the command line, against the default list folder or another one.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"

namespace qvtl::cli {

class ImportCommand {
 public:
  // Adds the subcommand to `app`.
  explicit ImportCommand(CLI::App& app);
  bool Chosen() const { return command_->parsed(); }
  // Imports every backup file in order, then writes the changed lists; the exit status.
  int Run() const;

 private:
  CLI::App* command_;
  ListsDirOption listsDir_;
  bool dryRun_ = false;
  bool backup_ = false;
  bool noWait_ = false;
  bool json_ = false;
  bool quiet_ = false;
  std::optional<std::string> codePageName_;
  std::vector<std::string> backups_;
};

}  // namespace qvtl::cli
