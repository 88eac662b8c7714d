// What the qvtl subcommands share: exit statuses, the common options, loading a list file for
// check and rewrite, and the turning of code-page bytes into text for a terminal or for JSON.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvtl {
class CodePage;
class ListTable;
}  // namespace qvtl

// Paths in the help's examples, written as this system's shell takes them (on Windows the
// Command Prompt's, which knows no "~/"). Macros, so that they join the help's literals.
#ifdef _WIN32
#define QVTL_EXAMPLE_LISTS_DIR "%USERPROFILE%\\lists"
#define QVTL_EXAMPLE_EMAIL_LIST "%APPDATA%\\Quorvalen\\Pavrok\\Tessaline\\EmailList.xml"
#else
#define QVTL_EXAMPLE_LISTS_DIR "~/lists"
#define QVTL_EXAMPLE_EMAIL_LIST "~/.local/share/Quorvalen/Pavrok/Tessaline/EmailList.xml"
#endif

namespace qvtl::cli {

enum ExitStatus : int {
  kExitOk = 0,      // everything done as asked
  kExitFailed = 1,  // a run, a load or a write failed
  kExitUsage = 2,   // the command line could not be used
};

// A command line that parsed but cannot be used (an unknown code page, an empty folder name).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command without --lists-dir says when DefaultFolderUnknown().
#ifdef _WIN32
inline constexpr std::string_view kNoDefaultListFolder =
    "The list folder is not known: the system gives no application-data folder for this user. Give "
    "the folder with --lists-dir.";
#else
inline constexpr std::string_view kNoDefaultListFolder =
    "The list folder is not known: neither XDG_DATA_HOME nor HOME is set to an absolute path. Set one "
    "of them, or give the folder with --lists-dir.";
#endif

// --lists-dir DIR of a subcommand: the folder of the lists, the window's when not given.
class ListsDirOption {
 public:
  explicit ListsDirOption(CLI::App& command);
  ListsDirOption(const ListsDirOption&) = delete;  // the option writes into it
  ListsDirOption& operator=(const ListsDirOption&) = delete;
  // The list folder as the store takes it: empty for the window's folder, else DIR with a
  // separator at its end; throws UsageError for an empty DIR.
  std::string Folder() const;
  // Whether no DIR was given and the system gives no folder of the user's to put the window's
  // below (which would then stand at the root of the file system).
  bool DefaultFolderUnknown() const;

 private:
  std::string dir_;
  CLI::Option* option_;
};

// Adds --code-page NAME to a subcommand, its help naming this system's default; `name` stays
// empty when the option is not given.
void AddCodePageOption(CLI::App& command, std::optional<std::string>& name);
// The code page of the run: the default one when `name` is not given; throws UsageError when it is
// empty, unknown or not ASCII-based.
std::shared_ptr<const CodePage> OpenCodePage(const std::optional<std::string>& name);

// How a list file is loaded: as the store loads the Email or the Domain List, or as a bare table.
enum class ListKind { Email, Domain, Table };

// Adds --as email|domain|table to a subcommand.
void AddListKindOption(CLI::App& command, std::optional<ListKind>& kind);
// The kind given by --as, else by the file name: EmailList.xml and DomainList.xml (any letter
// case) as their lists, any other name as a table.
ListKind KindFor(const std::string& path, const std::optional<ListKind>& given);
// Loads the file at `path` into `table` as `kind` says; throws the load's Error.
void LoadListFile(ListTable& table, const std::string& path, ListKind kind,
                  const std::shared_ptr<const CodePage>& codePage);

// Code-page bytes as UTF-8.
std::string Utf8FromCodePage(std::string_view bytes, const CodePage& page);
// A path or message: kept when it is valid UTF-8 already (as file names here are), else
// taken as code-page bytes.
std::string Utf8FromNative(std::string_view bytes, const CodePage& page);
// UTF-8 text made safe for a terminal: control characters shown as \xNN, so that a line of a
// backup file cannot move the cursor or change the terminal's settings.
std::string ForTerminal(std::string_view utf8);

// A path or message for a terminal: Utf8FromNative, then ForTerminal.
std::string ForTerminal(std::string_view nativeBytes, const CodePage& page);

// Writes `bytes` to standard output as they are and flushes; false when that failed.
bool WriteStandardOutput(std::string_view bytes);

// Keeps the first failure of what was written to std::cout (a full disk, a closed pipe), so that
// the command can end with its reason even when the failure came early.
class StandardOutputWatch {
 public:
  // Flushes std::cout and notes its failure, with the errno of that moment; called right after
  // each piece of output.
  void Check();
  // Check, then, when standard output failed, "qvtl: cannot write to standard output: <reason>"
  // on standard error; true when everything was written.
  bool Report();

 private:
  int error_ = 0;
};

// Says on standard error that standard output failed with `error` (an errno value).
void ReportStandardOutputFailure(int error);

// Whether standard error is a terminal or a console (for the progress line).
bool StandardErrorIsTerminal();

}  // namespace qvtl::cli
