// The import of one backup file: header search, section reading and the verdict on each entry
// line, with the counters of the run kept on the stack so that a nested run has its own.
#include "core/import/BackupFileImport.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "core/base/BaseMessages.h"
#include "core/base/QvError.h"
#include "core/import/BackupText.h"
#include "core/import/LineReader.h"
#include "core/platform/ByteSearch.h"
#include "core/platform/SequentialFile.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/LookAheadRing.h"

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
  // An entry line starts with its key: the search is left for the others.
  return line.starts_with(part) || line.find(part) != std::string_view::npos;
}
// The byte search of the line reader: the Windows build's C library has no vectorised memchr.
bool Contains(std::string_view line, char c) {
  return platform::FindByte(line.data(), line.data() + line.size(), c) != nullptr;
}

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
  // An entry line read ahead of the one handled, with its verdict and, for an accepted one, its
  // value's lookup begun.
  struct Entry {
    std::string line;       // keeps its room from line to line, up to kKeptLineRoom
    bool rejected = false;  // by the four tests, or for a character the code page lacks
    bool email = false;
    TdmTLAntiSpam::Ahead ahead;
    std::uint64_t bytesRead = 0;  // of the file, once the line was read: the progress at its turn
  };

  // Reads entry lines up to the first line without the key, which is consumed with them. The
  // lines are read some ahead of the one handled: each value is classified and hashed once, and
  // the store starts loading what its add will wait for, step by step as it comes nearer, so
  // that the waits of many adds overlap. Reading ahead is not seen from outside: the adds and the
  // view's calls keep their order, and a read error is raised only once the lines read before
  // it are handled.
  void ImportSection(const SectionKind& kind) {
    const bool friendFlag = kind.entryKey == kFriendsKey;
    const std::size_t keyLength = kind.entryKey.size();
    std::size_t heldBytes = 0;  // of the lines read and not handled yet
    bool more = true;
    std::exception_ptr readError;
    auto readAhead = [&] {
      try {
        std::string_view line = reader_.ReadLine();
        more = Contains(line, kind.entryKey);
        if (!more) return;
        Classify(ahead_.Next(), line, keyLength, reader_.LastLineLost());
        ahead_.Push();
        heldBytes += line.size();
      } catch (...) {
        readError = std::current_exception();
        more = false;
      }
    };
    // Up to kLookAhead lines ahead, and fewer once they hold kLookAheadBytes: one line is always
    // read, however long.
    auto fill = [&] {
      while (more && !ahead_.Full() && (ahead_.Empty() || heldBytes < kLookAheadBytes)) readAhead();
    };
    auto advance = [&](std::size_t distance) {
      Entry* coming = ahead_.Ahead(distance);
      if (coming != nullptr && !coming->rejected) store_.Advance(coming->ahead);
    };
    for (fill(); !ahead_.Empty(); fill()) {
      advance(kLookAhead / 2);
      advance(kLookAhead / 4);
      Entry& entry = ahead_.Front();
      HandleEntry(entry, keyLength, friendFlag);
      heldBytes -= entry.line.size();
      // A long line's room is given back: kept, it would stay held after the line was handled.
      if (entry.line.capacity() > kKeptLineRoom) std::string().swap(entry.line);
      ahead_.Pop();
    }
    if (readError) std::rethrow_exception(readError);
  }

  void Classify(Entry& entry, std::string_view line, std::size_t keyLength, bool lost) const {
    entry.bytesRead = reader_.BytesRead();
    entry.line.assign(line);
    const char typeCode = entry.line.back();
    entry.rejected = lost || IsRejected(entry.line, typeCode);
    if (entry.rejected) return;
    entry.email = typeCode == kEmailCode;
    const std::string_view value = EntryValue(entry.line, keyLength);
    entry.ahead = entry.email ? store_.LookAheadEmail(value) : store_.LookAheadDomain(value);
  }

  // A line with a character that the code page has no place for is skipped, as it stands.
  void HandleEntry(const Entry& entry, std::size_t keyLength, bool friendFlag) {
    if (progress_ != nullptr) progress_->bytesRead = entry.bytesRead;
    view_.ProcessPendingEvents();
    if (entry.rejected) {
      ++counters_.skipped;
      view_.AddSkippedLine(entry.line);
    } else {
      const std::string_view value = EntryValue(entry.line, keyLength);
      const bool added = entry.email ? store_.AddEmail(value, friendFlag, entry.ahead)
                                     : store_.AddDomain(value, friendFlag, entry.ahead);
      if (added) ++counters_.added;
      ++counters_.valid;
      view_.ShowValidCount(counters_.valid);
      view_.AddAcceptedLine(entry.line);
    }
    view_.ShowSkippedCount(counters_.skipped);
  }

  static constexpr std::size_t kLookAhead = 16;
  // The most bytes of lines read ahead: sixteen copies of lines up to the longest that the reader
  // keeps (256 MiB) would be many times the memory of the run.
  static constexpr std::size_t kLookAheadBytes = std::size_t{1} << 20;
  // The room of an entry's line that stays for the next line; more is given back.
  static constexpr std::size_t kKeptLineRoom = std::size_t{64} << 10;
  LookAheadRing<Entry, kLookAhead> ahead_;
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
