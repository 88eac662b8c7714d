// One press of Import, as the window and the qvtl command both run it: a backup file that does
// not exist is refused, the import runs into the store, and an error that ends the run is kept as
// the press's message. What the press shows at its end is the caller's.
#pragma once

#include <string>

#include "core/import/BackupFileImport.h"

namespace qvtl {

enum class PressOutcome {
  Completed,  // ImportBackupFile completed
  NotRun,     // the list store was not ready: a list failed to load
  Missing,    // the backup file does not exist
  Failed,     // an error ended the run
};

struct PressResult {
  PressOutcome outcome = PressOutcome::Missing;
  ImportCount added = 0;  // Completed: the records added
  std::string error;      // Failed: the message of the error that ended the run
};

// Whether a press of Import with `path` reads it: anything but an existing file is refused
// before the lists are loaded.
bool BackupFileFound(const std::string& path);

// The run of a press whose backup file was found: ImportBackupFile with the same arguments, an
// error that ends it caught and kept in the result.
PressResult RunImportPress(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                           ImportCounters* counters = nullptr, ImportProgress* progress = nullptr);

// A whole press: Missing, without touching the view or the store, when the backup file is not
// found; else its run.
PressResult PressImport(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                        ImportCounters* counters = nullptr, ImportProgress* progress = nullptr);

}  // namespace qvtl
