// The qvtl command: the importer's import and list checking for scripts and terminals.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "cli/CliSupport.h"
#include "cli/ImportCommand.h"
#include "cli/RestoreCommand.h"
#include "cli/RewriteCommand.h"
#include "core/base/QvError.h"
#include "core/platform/Console.h"
#include "core/platform/Process.h"

namespace {

constexpr const char* kDescription =
    "qvtl: imports Filtrano 4.0 backup files into the anti-spam lists of Quorvalen Tessaline, and\n"
    "checks the list files, without the window.";

constexpr const char* kFooter =
    "Examples:\n"
    "  qvtl import --lists-dir " QVTL_EXAMPLE_LISTS_DIR
    " --json Filtrano.fbk\n"
    "  qvtl check EmailList.xml DomainList.xml\n"
    "  qvtl rewrite EmailList.xml > EmailList.rewritten.xml\n"
    "  qvtl restore --lists-dir " QVTL_EXAMPLE_LISTS_DIR
    "\n\n"
    "Each subcommand has --help. Exit status: 0 success, 1 a run, load or write failed,\n"
    "2 usage error.";

// --help and --version end with 0 once their text is written (standard output full: 1, with
// the reason), every other parse error is a usage error.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error) {
  qvtl::cli::StandardOutputWatch output;
  if (app.exit(error) != 0) return qvtl::cli::kExitUsage;
  return output.Report() ? qvtl::cli::kExitOk : qvtl::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Output that nobody reads (`qvtl import ... | head -1`) must not end the program before the
  // lists are written: a write to a closed pipe fails instead.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // A file-size limit (ulimit -f) must make the write fail, so that the temporary file goes and
  // the old list stays, rather than end the program halfway.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  qvtl::platform::UseBinaryStandardStreams();
  const qvtl::platform::ConsoleText consoleText;
  CLI::App app(kDescription, "qvtl");
  app.set_version_flag("--version", "qvtl " QVTL_VERSION);
  app.footer(kFooter);
  app.require_subcommand(1);
  // Options are spelled the same on every system: on Windows too, "/x" is a path, not an option.
  app.allow_windows_style_options(false);

  const qvtl::cli::ImportCommand import(app);
  const qvtl::cli::CheckCommand check(app);
  const qvtl::cli::RewriteCommand rewrite(app);
  const qvtl::cli::RestoreCommand restore(app);
  try {
    // On Windows the arguments come from the wide command line: a name outside the code page
    // still names its file.
    std::vector<std::string> arguments = qvtl::platform::ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    return ReportParseError(app, error);
  }

  try {
    if (import.Chosen()) return import.Run();
    if (check.Chosen()) return check.Run();
    if (restore.Chosen()) return restore.Run();
    return rewrite.Run();
  } catch (const qvtl::cli::UsageError& error) {
    std::cerr << "qvtl: " << error.what() << "\nRun with --help for more information." << std::endl;
    return qvtl::cli::kExitUsage;
  } catch (const std::bad_alloc& error) {
    // What the subcommand wrote before is written; its report could not be made.
    std::cerr << "qvtl: " << qvtl::MessageOf(error) << std::endl;
    return qvtl::cli::kExitFailed;
  }
}
