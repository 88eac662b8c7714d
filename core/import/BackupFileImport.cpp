// The import of one backup file: header search, section reading and the verdict on each entry
// line, with the counters of the run kept on the stack so that a nested run has its own.
#include "core/import/BackupFileImport.h"

#include <array>
#include <exception>
#include <new>
#include <string>

#include "core/base/BaseMessages.h"
#include "core/base/QvError.h"
#include "core/import/BackupText.h"
#include "core/import/LineReader.h"
#include "core/platform/Platform.h"
#include "core/store/QVTLDataAntiSpam.h"

namespace qvtl {
namespace {

struct SectionKind {
  std::string_view header;
  std::string_view entryKey;
};

constexpr std::string_view kFriendsKey = "DATA_FRIENDS";
constexpr SectionKind kFriends{"[Data - Friends]", kFriendsKey};
constexpr SectionKind kEnemies{"[Data - Enemies]", "DATA_ENEMIES"};

constexpr char kEmailCode = '1';
constexpr char kAlwaysSkippedCode = '2';
constexpr char kDomainCode = '3';

bool Contains(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}
bool Contains(std::string_view line, char c) { return line.find(c) != std::string_view::npos; }

bool IsRejected(std::string_view line, char typeCode) {
  return Contains(line, ' ') || (!Contains(line, '@') && typeCode != kDomainCode) || Contains(line, '\'') ||
         typeCode == kAlwaysSkippedCode;
}

// The entry without its key, one separator before the value and separator and type code after.
std::string_view EntryValue(std::string_view line, std::size_t keyLength) {
  if (line.size() <= keyLength + 3) return {};
  return line.substr(keyLength + 1, line.size() - keyLength - 3);
}

// Hands the counters to the caller however the run ends.
class CountersReport {
 public:
  CountersReport(const ImportCounters& counters, ImportCounters* target)
      : counters_(counters), target_(target) {}
  ~CountersReport() {
    if (target_ != nullptr) *target_ = counters_;
  }
  CountersReport(const CountersReport&) = delete;
  CountersReport& operator=(const CountersReport&) = delete;

 private:
  const ImportCounters& counters_;
  ImportCounters* target_;
};

// One run over one open backup file.
class ImportRun {
 public:
  ImportRun(BackupLines& reader, ImportView& view, TdmTLAntiSpam& store, ImportCounters& counters,
            ImportProgress* progress)
      : reader_(reader), view_(view), store_(store), counters_(counters), progress_(progress) {}

  void ReadHeaders() {
    while (!reader_.AtEnd()) {
      std::string_view line = reader_.ReadLine();
      if (line == kFriends.header) {
        view_.AddAcceptedLine(line);
        ImportSection(kFriends);
      } else if (line == kEnemies.header) {
        view_.AddAcceptedLine({});
        view_.AddAcceptedLine(line);
        ImportSection(kEnemies);
      }
    }
  }

 private:
  // Reads entry lines up to the first line without the key, which is consumed with them. The
  // lines are read a few ahead of the one handled, and the store starts loading what their adds
  // will look up: each add then finds its index slot in the cache rather than waiting for it.
  // Reading ahead is not seen from outside: the adds and the view's calls keep their order, and
  // a read error is raised only once the lines read before it are handled.
  void ImportSection(const SectionKind& kind) {
    bool friendFlag = kind.entryKey == kFriendsKey;
    std::size_t queued = 0;
    bool more = true;
    std::exception_ptr readError;
    auto readAhead = [&] {
      if (!more) return;
      try {
        std::string_view line = reader_.ReadLine();
        more = Contains(line, kind.entryKey);
        if (!more) return;
        lost_[queued % kLookAhead] = reader_.LastLineLost();
        std::string& kept = ahead_[queued++ % kLookAhead];
        kept.assign(line);
        Prefetch(kept, kind.entryKey.size());
      } catch (...) {
        readError = std::current_exception();
        more = false;
      }
    };
    while (more && queued < kLookAhead) readAhead();
    for (std::size_t handled = 0; handled < queued; ++handled) {
      HandleEntry(ahead_[handled % kLookAhead], kind.entryKey.size(), friendFlag,
                  lost_[handled % kLookAhead]);
      readAhead();
    }
    if (readError) std::rethrow_exception(readError);
  }

  void Prefetch(std::string_view line, std::size_t keyLength) const {
    char typeCode = line.back();
    if (IsRejected(line, typeCode)) return;
    std::string_view value = EntryValue(line, keyLength);
    if (typeCode == kEmailCode) {
      store_.PrefetchEmail(value);
    } else {
      store_.PrefetchDomain(value);
    }
  }

  // A line with a character that the code page has no place for is skipped, as it stands.
  void HandleEntry(std::string_view line, std::size_t keyLength, bool friendFlag, bool lost) {
    if (progress_ != nullptr) progress_->bytesRead = reader_.BytesRead();
    view_.ProcessPendingEvents();
    char typeCode = line.back();
    if (lost || IsRejected(line, typeCode)) {
      ++counters_.skipped;
      view_.AddSkippedLine(line);
    } else {
      std::string_view value = EntryValue(line, keyLength);
      bool added =
          typeCode == kEmailCode ? store_.AddEmail(value, friendFlag) : store_.AddDomain(value, friendFlag);
      if (added) ++counters_.added;
      ++counters_.valid;
      view_.ShowValidCount(counters_.valid);
      view_.AddAcceptedLine(line);
    }
    view_.ShowSkippedCount(counters_.skipped);
  }

  // Lines read ahead of the one handled; each string keeps its room from line to line.
  static constexpr std::size_t kLookAhead = 8;
  std::array<std::string, kLookAhead> ahead_;
  std::array<bool, kLookAhead> lost_{};
  BackupLines& reader_;
  ImportView& view_;
  TdmTLAntiSpam& store_;
  ImportCounters& counters_;
  ImportProgress* progress_;
};

}  // namespace

ImportOutcome ImportBackupFile(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                               ImportCounters* counters, ImportProgress* progress) {
  ImportCounters run;
  CountersReport report(run, counters);
  TdmTLAntiSpam& lists = store.GetOrCreate();
  if (!lists.FReady()) {
    store.Discard();
    return {};
  }
  // A ready store is never discarded, so `lists` outlives any run nested in this one.
  try {
    platform::SequentialFile file(path);
    LineReader reader(file);
    BackupLines lines(reader, lists.cdsEmailList().Page());
    ImportRun(lines, view, lists, run, progress).ReadHeaders();
    file.Close();
  } catch (const std::bad_alloc&) {
    // The run's buffers are given back by now, so that the message itself can be made.
    throw Error(std::string(base_messages::kInsufficientMemory));
  }
  return {.completed = true, .added = run.added};
}

}  // namespace qvtl
