// The import of one backup file: header search, section reading and the verdict on each entry
// line, with the counters of the run kept on the stack so that a nested run has its own.
#include "core/import/BackupFileImport.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/base/BaseMessages.h"
#include "core/base/ParallelParts.h"
#include "core/base/QvError.h"
#include "core/import/BackupText.h"
#include "core/import/LineReader.h"
#include "core/platform/ByteSearch.h"
#include "core/platform/Process.h"
#include "core/platform/SequentialFile.h"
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
            ImportProgress* progress, const ImportWork& work)
      : work_(Resolved(work)),
        reader_(reader),
        view_(view),
        store_(store),
        counters_(counters),
        progress_(progress) {}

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
  // An entry line of a block, with its verdict and, for an accepted one, its value's lookup
  // begun.
  struct Entry {
    std::size_t offset = 0;  // of the line in the block's text
    std::size_t size = 0;
    bool lost = false;      // a character of the line had no place in the code page
    bool rejected = false;  // by the four tests, or for a lost character
    bool email = false;
    bool classified = false;  // the verdict taken, and for an accepted line `ahead` made
    TdmTLAntiSpam::Ahead ahead;
    std::uint64_t bytesRead = 0;  // of the file, once the line was read: the progress at its turn
  };

  // Reads entry lines up to the first line without the key, which is consumed with them. The
  // lines are taken in blocks: read one after another, then handled in their order, each value
  // classified and hashed once, some lines ahead of its add, so that the memory waits of many adds
  // overlap. A run that asks for threads has a block's lines classified, hashed and looked up in
  // the lists as they stand on them first: a value the lists held then needs no lookup of its own.
  // Blocks are not seen from outside: the adds and the view's calls keep their order, and a read
  // error is raised only once the lines read before it are handled.
  void ImportSection(const SectionKind& kind) {
    const bool friendFlag = kind.entryKey == kFriendsKey;
    bool more = true;
    std::exception_ptr readError;
    while (more) {
      const bool lookUpOnThreads = LooksUpOnThreads();
      more = ReadBlock(kind.entryKey, readError,
                       lookUpOnThreads ? work_.blockLines : std::min(work_.blockLines, kSmallBlockLines));
      if (lookUpOnThreads) ClassifyAndLookUpBlock(kind.entryKey.size());
      HandleBlock(kind.entryKey.size(), friendFlag);
      // A long line's room is given back: kept, it would stay held after the section.
      if (text_.capacity() > kKeptTextRoom) std::string().swap(text_);
    }
    if (readError) std::rethrow_exception(readError);
  }

  // Lookups on other threads pay only with lists too large for the cache.
  bool LooksUpOnThreads() const {
    const std::size_t rows = store_.cdsEmailList().RowCount() + store_.cdsDomainList().RowCount();
    return work_.threads > 1 && rows >= work_.parallelFromRows;
  }

  // Reads the next lines of the section into the block: while they hold fewer bytes than
  // work_.blockBytes and are fewer than `blockLines`, and one line always, however long. False
  // once the section has ended (its last line consumed) or the reading failed (the failure kept in
  // `readError`).
  bool ReadBlock(std::string_view entryKey, std::exception_ptr& readError, std::size_t blockLines) {
    text_.clear();
    entries_.clear();
    while (entries_.empty() || (text_.size() < work_.blockBytes && entries_.size() < blockLines)) {
      try {
        std::string_view line = reader_.ReadLine();
        if (!Contains(line, entryKey)) return false;
        Entry& entry = entries_.emplace_back();
        entry.offset = text_.size();
        entry.size = line.size();
        entry.lost = reader_.LastLineLost();
        entry.bytesRead = reader_.BytesRead();
        text_.append(line);
      } catch (...) {
        readError = std::current_exception();
        return false;
      }
    }
    return true;
  }

  static ImportWork Resolved(ImportWork work) {
    if (work.threads == 0) {
      const unsigned cores = platform::UsableCores();
      work.threads = cores >= kFewestCoresToLookUpOn ? cores : 1;
    }
    work.blockLines = std::max<std::size_t>(work.blockLines, 1);
    work.linesPerPart = std::max<std::size_t>(work.linesPerPart, 1);
    return work;
  }

  std::string_view LineOf(const Entry& entry) const { return {text_.data() + entry.offset, entry.size}; }

  // The verdicts of the block's lines, their values hashed and looked up in the lists as they
  // stand, in parts on up to work_.threads threads.
  void ClassifyAndLookUpBlock(std::size_t keyLength) {
    const std::size_t parts = (entries_.size() + work_.linesPerPart - 1) / work_.linesPerPart;
    ParallelParts::Run(parts, work_.threads, [&](std::size_t part) {
      const std::size_t begin = part * work_.linesPerPart;
      ClassifyAndLookUp(begin, std::min(entries_.size(), begin + work_.linesPerPart), keyLength);
    });
  }

  // The verdict on the line, and for an accepted one its value hashed.
  void Classify(Entry& entry, std::size_t keyLength) const {
    entry.classified = true;
    const std::string_view line = LineOf(entry);
    const char typeCode = line.back();
    entry.rejected = entry.lost || IsRejected(line, typeCode);
    if (entry.rejected) return;
    entry.email = typeCode == kEmailCode;
    const std::string_view value = EntryValue(line, keyLength);
    entry.ahead = entry.email ? store_.LookAheadEmail(value) : store_.LookAheadDomain(value);
  }

  // Classifies entries [begin, end) and looks up their accepted values, each lookup begun some
  // lookups ahead, so that their waits overlap.
  void ClassifyAndLookUp(std::size_t begin, std::size_t end, std::size_t keyLength) {
    auto advance = [&](std::size_t i) {
      if (i < end && !entries_[i].rejected) store_.Advance(entries_[i].ahead);
    };
    for (std::size_t i = begin; i < end && i < begin + kLookAhead; ++i) Classify(entries_[i], keyLength);
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kLookAhead < end) Classify(entries_[i + kLookAhead], keyLength);
      advance(i + kLookAhead / 2);
      advance(i + kLookAhead / 4);
      if (!entries_[i].rejected) store_.LookUp(entries_[i].ahead);
    }
  }

  // The adds in line order. Lines not classified yet are classified kLookAhead lines before
  // their add. Only a value that the lists did not hold as they stood needs the store's lookup,
  // whose loads are asked for from then on.
  void HandleBlock(std::size_t keyLength, bool friendFlag) {
    auto advance = [&](std::size_t i) {
      if (i >= entries_.size()) return;
      Entry& coming = entries_[i];
      if (!coming.classified) {
        Classify(coming, keyLength);
      } else if (!coming.rejected && !coming.ahead.Held()) {
        store_.Advance(coming.ahead);
      }
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i == 0) {
        for (std::size_t j = 0; j < kLookAhead && j < entries_.size(); ++j) advance(j);
      } else {
        advance(i + kLookAhead - 1);
      }
      advance(i + kLookAhead / 2);
      advance(i + kLookAhead / 4);
      HandleEntry(entries_[i], keyLength, friendFlag);
    }
  }

  // A line with a character that the code page has no place for is skipped, as it stands.
  void HandleEntry(const Entry& entry, std::size_t keyLength, bool friendFlag) {
    if (progress_ != nullptr) progress_->bytesRead = entry.bytesRead;
    view_.ProcessPendingEvents();
    const std::string_view line = LineOf(entry);
    if (entry.rejected) {
      ++counters_.skipped;
      view_.AddSkippedLine(line);
    } else {
      const std::string_view value = EntryValue(line, keyLength);
      const bool added = entry.email ? store_.AddEmail(value, friendFlag, entry.ahead)
                                     : store_.AddDomain(value, friendFlag, entry.ahead);
      if (added) ++counters_.added;
      ++counters_.valid;
      view_.ShowValidCount(counters_.valid);
      view_.AddAcceptedLine(line);
    }
    view_.ShowSkippedCount(counters_.skipped);
  }

  static constexpr std::size_t kLookAhead = 16;
  static constexpr unsigned kFewestCoresToLookUpOn = 4;
  // The lines of a block handled on this thread alone: few enough to stay in its cache.
  static constexpr std::size_t kSmallBlockLines = 1024;
  // The room of the block's text that stays for the next block; more is given back.
  static constexpr std::size_t kKeptTextRoom = std::size_t{4} << 20;
  const ImportWork work_;
  std::string text_;            // the block's lines, one after another
  std::vector<Entry> entries_;  // the block's lines, in their order
  BackupLines& reader_;
  ImportView& view_;
  TdmTLAntiSpam& store_;
  ImportCounters& counters_;
  ImportProgress* progress_;
};

}  // namespace

ImportOutcome ImportBackupFile(const std::string& path, ImportView& view, AntiSpamStoreSlot& store,
                               ImportCounters* counters, ImportProgress* progress, const ImportWork& work) {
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
    ImportRun(lines, view, lists, run, progress, work).ReadHeaders();
    file.Close();
  } catch (const std::bad_alloc&) {
    // The run's buffers are given back by now, so that the message itself can be made.
    throw Error(std::string(base_messages::kInsufficientMemory));
  }
  return {.completed = true, .added = run.added};
}

}  // namespace qvtl
