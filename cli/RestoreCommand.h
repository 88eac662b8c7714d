// qvtl restore: undoes an import by putting back the copies of the lists that it replaced.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"

namespace qvtl::cli {

class RestoreCommand {
 public:
  // Adds the subcommand to `app`.
  explicit RestoreCommand(CLI::App& app);
  bool Chosen() const { return command_->parsed(); }
  // Puts the copies back; the exit status.
  int Run() const;

 private:
  CLI::App* command_;
  ListsDirOption listsDir_;
};

}  // namespace qvtl::cli
