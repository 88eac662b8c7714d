// Reads one Filtrano 4.0 backup file, sorts its entry lines into addresses, domains and skipped
// lines, and adds the new ones to the list store, reporting every verdict to an ImportView.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvtl {

class AntiSpamStoreSlot;

// How the import reports to the window; texts are code-page bytes.
class ImportView {
 public:
  virtual ~ImportView() = default;
  virtual void AddAcceptedLine(std::string_view text) = 0;
  virtual void AddSkippedLine(std::string_view text) = 0;
  virtual void ShowValidCount(int n) = 0;
  virtual void ShowSkippedCount(int n) = 0;
  virtual void ProcessPendingEvents() = 0;
};

struct ImportOutcome {
  bool completed = false;  // false: not run, the list store was not ready
  int added = 0;
  friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

// The three counters of a run, as they stand.
struct ImportCounters {
  int added = 0;
  int valid = 0;
  int skipped = 0;
  friend bool operator==(const ImportCounters&, const ImportCounters&) = default;
};

// How far a run has read its backup file, kept current while it runs, for a window that shows
// the progress of a long run.
struct ImportProgress {
  std::uint64_t bytesRead = 0;
};

// Imports the backup file at `path` (the caller has checked that it exists). Creates the store
// in `store` when there is none and discards it, without opening the file, when it is not ready.
// File errors end the run with InOutError; refusals of the store end it with the store's Error;
// the file is closed however the run ends. `counters`, when given, holds the run's counters as
// they stand when it ends, also on an error; `progress`, when given, is brought up to date before
// each ProcessPendingEvents. Runs may nest (through ProcessPendingEvents): each has its own file
// and counters.
ImportOutcome ImportBackupFile(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                               ImportCounters* counters = nullptr, ImportProgress* progress = nullptr);

}  // namespace qvtl
