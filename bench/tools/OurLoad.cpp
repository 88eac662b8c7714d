// qvtl-ourload: our side of the load, import and write measurements, over the core exactly as
// the list store uses it, reporting in the line format of the other benchmark tools.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/SilentView.h"
#include "bench/tools/Measure.h"
#include "bench/tools/ToolArguments.h"
#include "core/base/QvError.h"
#include "core/import/BackupFileImport.h"
#include "core/import/LineReader.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/CodePage.h"
#include "core/platform/Files.h"
#include "core/platform/SequentialFile.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"

namespace {

using qvtl::bench::Report;
using qvtl::bench::Result;
using qvtl::bench::SilentView;
using qvtl::bench::Stopwatch;

// The Email List with the bound columns of Email and Name.
struct EmailList {
  qvtl::ListTable table;
  std::size_t emailColumn = 0;
  std::size_t nameColumn = 1;

  // Exactly as the store loads it: whole file, packet, bound fields, key index, logging off.
  explicit EmailList(const std::string& path) {
    std::vector<std::size_t> columns =
        qvtl::LoadAntiSpamList(table, path, qvtl::AntiSpamList::Email, qvtl::CodePage::Default());
    emailColumn = columns[0];
    nameColumn = columns[1];
  }
};

// Sum of the Email and Name lengths, so that a reader can see the values are all there.
std::uint64_t ValueBytes(const EmailList& list) {
  std::uint64_t bytes = 0;
  for (std::size_t row = 0; row < list.table.RowCount(); ++row)
    bytes += list.table.At(row, list.emailColumn).Bytes().size() +
             list.table.At(row, list.nameColumn).Bytes().size();
  return bytes;
}

int MeasureLoad(const std::string& path) {
  Stopwatch clock;
  EmailList list(path);
  double seconds = clock.Seconds();
  Report({.task = "load",
          .tool = "ours",
          .bytes = qvtl::bench::FileSize(path),
          .seconds = seconds,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = list.table.RowCount(),
          .check = ValueBytes(list)});
  std::fflush(stdout);
  std::_Exit(0);  // the table's teardown is not part of any measurement
}

int MeasureWrite(const std::string& path, const std::string& outPath) {
  EmailList list(path);
  Stopwatch clock;
  std::string packet = qvtl::WriteListPacket(list.table, qvtl::PacketForm::PlainXml);
  double formatted = clock.Seconds();
  qvtl::bench::WriteFileOnce(outPath, packet);
  double seconds = clock.Seconds();
  // check: 1 when the written text is the loaded file byte for byte (the generator writes the
  // exact form), a cheap proof that the writer did all of its work.
  qvtl::ByteBuffer original = qvtl::platform::ReadWholeFile(path);
  std::uint64_t same = original.View() == packet ? 1 : 0;
  Report({.task = "format",
          .tool = "ours",
          .bytes = packet.size(),
          .seconds = formatted,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = list.table.RowCount(),
          .check = same});
  Report({.task = "write",
          .tool = "ours",
          .bytes = packet.size(),
          .seconds = seconds,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = list.table.RowCount(),
          .check = same});
  packet = std::string();

  // As the store writes a list: the text in pieces through one buffer, a write call per piece.
  Stopwatch piecesClock;
  qvtl::bench::PieceFile file(outPath);
  qvtl::ListPacketPieces(list.table, qvtl::PacketForm::PlainXml).WriteTo([&](std::string_view piece) {
    file.Write(piece);
  });
  file.Close();
  double piecesSeconds = piecesClock.Seconds();
  std::uint64_t samePieces = qvtl::platform::ReadWholeFile(outPath).View() == original.View() ? 1 : 0;
  Report({.task = "write",
          .tool = "pieces",
          .bytes = original.size,
          .seconds = piecesSeconds,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = list.table.RowCount(),
          .check = samePieces});
  std::_Exit(0);
}

qvtl::StoreSettings SettingsFor(std::string listFolder);

int MeasureImport(const std::string& listFolder, const std::string& backupPath) {
  qvtl::AntiSpamStoreSlot slot(SettingsFor(listFolder));

  Stopwatch loadClock;
  qvtl::TdmTLAntiSpam& store = slot.GetOrCreate();
  double loadSeconds = loadClock.Seconds();
  if (!store.FReady()) return 1;
  std::uint64_t listBytes =
      qvtl::bench::FileSize(store.EmailListPath()) + qvtl::bench::FileSize(store.DomainListPath());
  Report({.task = "storeload",
          .tool = "ours",
          .bytes = listBytes,
          .seconds = loadSeconds,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = store.cdsEmailList().RowCount() + store.cdsDomainList().RowCount()});

  SilentView view;
  qvtl::ImportCounters counters;
  Stopwatch importClock;
  qvtl::ImportOutcome outcome = qvtl::ImportBackupFile(backupPath, view, slot, &counters);
  double importSeconds = importClock.Seconds();
  if (!outcome.completed) return 1;
  Report({.task = "import",
          .tool = "ours",
          .bytes = qvtl::bench::FileSize(backupPath),
          .seconds = importSeconds,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = static_cast<std::uint64_t>(counters.valid + counters.skipped),
          .check = static_cast<std::uint64_t>(outcome.added)});
  std::_Exit(0);  // nothing is written: the lists stay as they are
}

// --- where the time of a whole job goes: each step on its own, over the same public functions ---

struct Entry {
  std::string value;
  bool email;
  bool friendFlag;
};

// The accepted entries of the backup file with their values, by the import's rules (reading,
// header search and section ends as the import does them), so that the adds can be timed alone.
std::vector<Entry> AcceptedEntries(const std::string& backupPath) {
  qvtl::platform::SequentialFile file(backupPath);
  qvtl::LineReader reader(file);
  std::vector<Entry> entries;
  while (!reader.AtEnd()) {
    std::string_view line = reader.ReadLine();
    bool friends = line == "[Data - Friends]";
    if (!friends && line != "[Data - Enemies]") continue;
    std::string_view key = friends ? "DATA_FRIENDS" : "DATA_ENEMIES";
    for (line = reader.ReadLine(); line.find(key) != std::string_view::npos; line = reader.ReadLine()) {
      char code = line.back();
      bool rejected = line.find(' ') != std::string_view::npos ||
                      (line.find('@') == std::string_view::npos && code != '3') ||
                      line.find('\'') != std::string_view::npos || code == '2';
      if (rejected) continue;
      std::string_view value = line.size() > key.size() + 3
                                   ? line.substr(key.size() + 1, line.size() - key.size() - 3)
                                   : std::string_view();
      entries.push_back({std::string(value), code == '1', friends});
    }
  }
  return entries;
}

// The line reading alone, as the import reads the file.
std::uint64_t CountLines(const std::string& backupPath) {
  qvtl::platform::SequentialFile file(backupPath);
  qvtl::LineReader reader(file);
  std::uint64_t lines = 0, bytes = 0;
  while (!reader.AtEnd()) {
    bytes += reader.ReadLine().size();
    ++lines;
  }
  return lines + (bytes == 0 ? 1 : 0);
}

void ReportStep(std::string_view task, std::uint64_t bytes, double seconds, std::uint64_t rows = 0) {
  Report({.task = task,
          .tool = "ours",
          .bytes = bytes,
          .seconds = seconds,
          .peakKb = qvtl::bench::PeakRssKb(),
          .rows = rows});
}

void MeasureLoadSteps(const std::string& path) {
  std::uint64_t size = qvtl::bench::FileSize(path);
  Stopwatch read;
  qvtl::ByteBuffer bytes = qvtl::platform::ReadWholeFile(path);
  ReportStep("load.read", size, read.Seconds());
  Stopwatch parse;
  qvtl::ListTable table = qvtl::ReadListPacket(std::move(bytes), qvtl::CodePage::Default());
  ReportStep("load.parse", size, parse.Seconds(), table.RowCount());
  Stopwatch bind;
  std::vector<std::size_t> columns =
      qvtl::BindListFields(table, qvtl::lists::kEmailComponent, qvtl::lists::kEmailFields);
  ReportStep("load.bind", size, bind.Seconds());
  Stopwatch index;
  const qvtl::KeyIndex keyIndex(table, columns[0], table.SharedCollation());
  ReportStep("load.index", size, index.Seconds(), table.RowCount());
}

qvtl::StoreSettings SettingsFor(std::string listFolder) {
  if (!listFolder.empty() && listFolder.back() != '/') listFolder += '/';
  qvtl::StoreSettings settings;
  settings.listFolder = listFolder;
  settings.reportError = [](const qvtl::Error& e) { std::fprintf(stderr, "qvtl-ourload: %s\n", e.what()); };
  return settings;
}

// The store's adds alone, addresses and domains apart, into a freshly loaded store.
void MeasureAdds(const qvtl::StoreSettings& settings, const std::vector<Entry>& entries,
                 std::uint64_t backupSize) {
  qvtl::TdmTLAntiSpam store(settings);
  if (!store.FReady()) throw std::runtime_error("the lists did not load");
  for (bool email : {true, false}) {
    Stopwatch adds;
    std::uint64_t added = 0, calls = 0;
    for (const Entry& e : entries) {
      if (e.email != email) continue;
      ++calls;
      added += email ? store.AddEmail(e.value, e.friendFlag) : store.AddDomain(e.value, e.friendFlag);
    }
    Report({.task = email ? "import.addemail" : "import.adddomain",
            .tool = "ours",
            .bytes = backupSize,
            .seconds = adds.Seconds(),
            .peakKb = qvtl::bench::PeakRssKb(),
            .rows = calls,
            .check = added});
  }
}

// Rewrites the lists in `listFolder`: give it a copy.
int MeasureSteps(const std::string& listFolder, const std::string& backupPath) {
  qvtl::StoreSettings settings = SettingsFor(listFolder);
  MeasureLoadSteps(settings.listFolder + std::string(qvtl::lists::kEmailFile));
  std::uint64_t backupSize = qvtl::bench::FileSize(backupPath);

  Stopwatch lines;
  std::uint64_t lineCount = CountLines(backupPath);
  ReportStep("import.lines", backupSize, lines.Seconds(), lineCount);
  MeasureAdds(settings, AcceptedEntries(backupPath), backupSize);

  qvtl::AntiSpamStoreSlot slot(settings);
  Stopwatch load;
  if (!slot.GetOrCreate().FReady()) return 1;
  ReportStep("job.load", 0, load.Seconds());
  SilentView view;
  Stopwatch import;
  qvtl::ImportOutcome outcome = qvtl::ImportBackupFile(backupPath, view, slot);
  ReportStep("job.import", backupSize, import.Seconds(), static_cast<std::uint64_t>(outcome.added));
  Stopwatch close;
  qvtl::CloseResult closed = slot.Destroy();
  ReportStep("job.close", 0, close.Seconds(), closed.saved.size());
  return closed.failures.empty() ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: qvtl-ourload load EMAILLIST.xml\n"
    "       qvtl-ourload write EMAILLIST.xml OUT.xml\n"
    "       qvtl-ourload import LISTDIR BACKUP.fbk\n"
    "       qvtl-ourload steps LISTDIR BACKUP.fbk   (rewrites the lists in LISTDIR)\n";

int Measure(const std::vector<std::string>& words) {
  const std::string_view mode = words.empty() ? std::string_view() : std::string_view(words[0]);
  if (mode == "load" && words.size() == 2) return MeasureLoad(words[1]);
  if (mode == "write" && words.size() == 3) return MeasureWrite(words[1], words[2]);
  if (mode == "import" && words.size() == 3) return MeasureImport(words[1], words[2]);
  if (mode == "steps" && words.size() == 3) return MeasureSteps(words[1], words[2]);
  throw qvtl::bench::UsageError();
}

}  // namespace

int main(int argc, char** argv) {
  return qvtl::bench::RunTool("qvtl-ourload", kUsage,
                              [&] { return Measure(qvtl::bench::ToolArguments(argc, argv).Words()); });
}
