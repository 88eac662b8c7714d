// What one run of qvtl import found, and its two forms of output: text for a person at a
// terminal, and one JSON object for a script.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/LineSpool.h"
#include "core/import/BackupFileImport.h"
#include "core/import/ImportPress.h"

namespace qvtl {
class CodePage;
}  // namespace qvtl

namespace qvtl::cli {

using RunOutcome = PressOutcome;

// One backup file's run, as the window would have shown it.
struct ImportRun {
  std::string file;  // as given
  RunOutcome outcome = RunOutcome::Missing;
  ImportCounters counters;
  LineSpool accepted;                  // the texts passed to AddAcceptedLine, code-page bytes
  LineSpool skipped;                   // the texts passed to AddSkippedLine, code-page bytes
  std::optional<std::string> message;  // the text of the box that ends the run
};

// The end of the whole command: what writing the lists did.
struct ImportEnd {
  bool dryRun = false;
  std::vector<std::string> written;  // paths of the list files written (in a dry run: that would be)
  std::vector<std::string> errors;   // messages of failed writes
};

// Text for a person: the run's message (an error on standard error), counts and skipped lines.
void PrintRun(const ImportRun& run, const CodePage& page);
// Text for a person: what was written at the end; paths and messages made safe for a terminal.
void PrintEnd(const ImportEnd& end, const CodePage& page);
// Writes the one JSON object of --json to `sink` in pieces (each call a piece of the text; a false
// from it ends the writing), so that its text is never whole in memory; false when a piece could
// not be written.
bool WriteImportJson(const std::vector<ImportRun>& runs, const ImportEnd& end, const CodePage& page,
                     const std::function<bool(std::string_view)>& sink);

}  // namespace qvtl::cli
