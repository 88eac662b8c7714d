// qvtl check: loads list files as the list store loads them and tells whether each one loads.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"

namespace qvtl::cli {

class CheckCommand {
 public:
  // Adds the subcommand to `app`.
  explicit CheckCommand(CLI::App& app);
  bool Chosen() const { return command_->parsed(); }
  // Checks every file; the exit status.
  int Run() const;

 private:
  CLI::App* command_;
  std::optional<ListKind> kind_;
  std::optional<std::string> codePageName_;
  std::vector<std::string> files_;
};

}  // namespace qvtl::cli
