/*
 * Turns an import into a PressResult: PressImport checks for the file, then RunImportPress runs it
 * and maps its outcome. Exceptions not derived from std::exception still reach the caller.
 */
#include "core/import/ImportPress.h"

#include <exception>

#include "core/base/QvError.h"
#include "core/platform/Files.h"

namespace qvtl {

bool BackupFileFound(const std::string& path) { return platform::IsExistingFile(path); }

PressResult RunImportPress(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                           ImportCounters* counters, ImportProgress* progress) {
  PressResult result;
  try {
    const ImportOutcome outcome = ImportBackupFile(path, view, store, counters, progress);
    result.outcome = outcome.completed ? PressOutcome::Completed : PressOutcome::NotRun;
    result.added = outcome.added;
  } catch (const std::exception& error) {
    // result.added stays 0 here, even when records were added before the error; `counters`, when
    // given, has their number.
    result.outcome = PressOutcome::Failed;
    result.error = MessageOf(error);
  }
  return result;
}

PressResult PressImport(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                        ImportCounters* counters, ImportProgress* progress) {
  // A default PressResult already says Missing.
  if (!BackupFileFound(path)) return PressResult{};
  return RunImportPress(path, view, store, counters, progress);
}

}  // namespace qvtl
