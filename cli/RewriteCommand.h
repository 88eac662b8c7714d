// qvtl rewrite: loads a list file as check does and writes it out again as the importer would.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "cli/CliSupport.h"

namespace qvtl::cli {

class RewriteCommand {
 public:
  // Adds the subcommand to `app`.
  explicit RewriteCommand(CLI::App& app);
  bool Chosen() const { return command_->parsed(); }
  // Writes the packet to standard output; the exit status.
  int Run() const;

 private:
  CLI::App* command_;
  std::optional<ListKind> kind_;
  bool utf8_ = false;
  std::optional<std::string> codePageName_;
  std::string file_;
};

}  // namespace qvtl::cli
