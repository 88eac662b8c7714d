// Reads one Filtrano 4.0 backup file, sorts its entry lines into addresses, domains and skipped
// lines, and adds the new ones to the list store, reporting every verdict to an ImportView.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvtl {

// A count of lines or records: 64 bits, since a backup file can hold more than 2^31 lines.
using ImportCount = std::int64_t;

class AntiSpamStoreSlot;

// How the import reports to the window; texts are code-page bytes.
class ImportView {
 public:
  virtual ~ImportView() = default;
  virtual void AddAcceptedLine(std::string_view text) = 0;
  virtual void AddSkippedLine(std::string_view text) = 0;
  virtual void ShowValidCount(ImportCount n) = 0;
  virtual void ShowSkippedCount(ImportCount n) = 0;
  virtual void ProcessPendingEvents() = 0;
};

struct ImportOutcome {
  bool completed = false;  // false: not run, the list store was not ready
  ImportCount added = 0;
  friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

// The three counters of a run, as they stand.
struct ImportCounters {
  ImportCount added = 0;
  ImportCount valid = 0;
  ImportCount skipped = 0;
  friend bool operator==(const ImportCounters&, const ImportCounters&) = default;
};

// How far a run has read its backup file, kept current while it runs, for a window that shows
// the progress of a long run.
struct ImportProgress {
  std::uint64_t bytesRead = 0;
};

// How a run splits its work. The defaults suit every machine; tests take small blocks and
// several threads, so that a few lines reach every path.
struct ImportWork {
  // The entry lines read and classified at once: while they hold fewer bytes and are fewer lines
  // than these, and one line always, however long.
  std::size_t blockBytes = std::size_t{1} << 20;
  std::size_t blockLines = std::size_t{16} << 10;
  // The lines of a block per part of the work split across threads.
  std::size_t linesPerPart = 2048;
  // The threads a block's lines are looked up on; 0: the cores the process may use, when there
  // are at least four (on fewer, the lookups on other threads cost more than they save). One by
  // default: every block starts its threads afresh, and on a busy machine the adds then wait for
  // threads that the system has not run yet, longer than the lookups of a block take.
  unsigned threads = 1;
  // The fewest rows of both lists for which the values are looked up on those threads: the
  // lookups of smaller lists hit the cache and are not worth a thread.
  std::size_t parallelFromRows = std::size_t{1} << 16;
};

// Imports the backup file at `path` (the caller has checked that it exists). Creates the store
// in `store` when there is none and discards it, without opening the file, when it is not ready.
// File errors end the run with InOutError; refusals of the store end it with the store's Error;
// memory running out (or a line longer than LineReader keeps) with Error("Insufficient memory
// for this operation."); the file is closed however the run ends. `counters`, when given, holds
// the run's counters as they stand when it ends, also on an error; `progress`, when given, is
// brought up to date before each ProcessPendingEvents. Runs may nest (through
// ProcessPendingEvents): each has its own file and counters. `work` changes how fast, never what.
ImportOutcome ImportBackupFile(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                               ImportCounters* counters = nullptr, ImportProgress* progress = nullptr,
                               const ImportWork& work = {});

}  // namespace qvtl
