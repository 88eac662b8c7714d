// qvtl-ourload: our side of the load, import and write measurements, over the core exactly as
// the list store uses it, reporting in the line format of the other benchmark tools.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/tools/Measure.h"
#include "core/BackupFileImport.h"
#include "core/ListFileLoad.h"
#include "core/ListPacketWriter.h"
#include "core/ListTable.h"
#include "core/QVTLDataAntiSpam.h"
#include "core/QvError.h"
#include "core/platform/CodePage.h"
#include "core/platform/Platform.h"

namespace {

using qvtl::bench::Report;
using qvtl::bench::Result;
using qvtl::bench::Stopwatch;

// The Email List with the bound columns of Email and Name. Kept where it was loaded: the key
// index belongs to the table in place.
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
    bytes += list.table.At(row, list.emailColumn).Bytes().size() + list.table.At(row, list.nameColumn).Bytes().size();
  return bytes;
}

int MeasureLoad(const std::string& path) {
  Stopwatch clock;
  EmailList list(path);
  double seconds = clock.Seconds();
  Report({.task = "load", .tool = "ours", .bytes = qvtl::bench::FileSize(path), .seconds = seconds,
          .peakKb = qvtl::bench::PeakRssKb(), .rows = list.table.RowCount(), .check = ValueBytes(list)});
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
  Report({.task = "format", .tool = "ours", .bytes = packet.size(), .seconds = formatted,
          .peakKb = qvtl::bench::PeakRssKb(), .rows = list.table.RowCount(), .check = same});
  Report({.task = "write", .tool = "ours", .bytes = packet.size(), .seconds = seconds,
          .peakKb = qvtl::bench::PeakRssKb(), .rows = list.table.RowCount(), .check = same});
  std::_Exit(0);
}

// An ImportView that shows nothing: the measurement is the import's own work.
class SilentView final : public qvtl::ImportView {
 public:
  void AddAcceptedLine(std::string_view) override {}
  void AddSkippedLine(std::string_view) override {}
  void ShowValidCount(int) override {}
  void ShowSkippedCount(int) override {}
  void ProcessPendingEvents() override {}
};

int MeasureImport(std::string listFolder, const std::string& backupPath) {
  if (!listFolder.empty() && listFolder.back() != '/') listFolder += '/';
  qvtl::StoreSettings settings;
  settings.listFolder = listFolder;
  settings.reportError = [](const qvtl::Error& e) { std::fprintf(stderr, "qvtl-ourload: %s\n", e.what()); };
  qvtl::AntiSpamStoreSlot slot(settings);

  Stopwatch loadClock;
  qvtl::TdmTLAntiSpam& store = slot.GetOrCreate();
  double loadSeconds = loadClock.Seconds();
  if (!store.FReady()) return 1;
  std::uint64_t listBytes = qvtl::bench::FileSize(store.EmailListPath()) + qvtl::bench::FileSize(store.DomainListPath());
  Report({.task = "storeload", .tool = "ours", .bytes = listBytes, .seconds = loadSeconds,
          .peakKb = qvtl::bench::PeakRssKb(), .rows = store.cdsEmailList().RowCount() + store.cdsDomainList().RowCount()});

  SilentView view;
  qvtl::ImportCounters counters;
  Stopwatch importClock;
  qvtl::ImportOutcome outcome = qvtl::ImportBackupFile(backupPath, view, slot, &counters);
  double importSeconds = importClock.Seconds();
  if (!outcome.completed) return 1;
  Report({.task = "import", .tool = "ours", .bytes = qvtl::bench::FileSize(backupPath), .seconds = importSeconds,
          .peakKb = qvtl::bench::PeakRssKb(), .rows = static_cast<std::uint64_t>(counters.valid + counters.skipped),
          .check = static_cast<std::uint64_t>(outcome.added)});
  std::_Exit(0);  // nothing is written: the lists stay as they are
}

int Usage() {
  std::fputs(
      "usage: qvtl-ourload load EMAILLIST.xml\n"
      "       qvtl-ourload write EMAILLIST.xml OUT.xml\n"
      "       qvtl-ourload import LISTDIR BACKUP.fbk\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string_view mode = argv[1];
  try {
    if (mode == "load" && argc == 3) return MeasureLoad(argv[2]);
    if (mode == "write" && argc == 4) return MeasureWrite(argv[2], argv[3]);
    if (mode == "import" && argc == 4) return MeasureImport(argv[2], argv[3]);
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvtl-ourload: %s\n", e.what());
    return 1;
  }
}
