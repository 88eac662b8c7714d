// Any bytes as a backup file, imported into in-memory lists: never crashes, and the counters
// agree with the lines the import reported.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/QvError.h"
#include "core/import/BackupFileImport.h"
#include "core/import/ImportMessages.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/ListTable.h"

namespace {

// Counts what the import reports, and checks each count it shows against its own tally.
class CountingView : public qvtl::ImportView {
 public:
  qvtl::ImportCount entryLines = 0;  // one ProcessPendingEvents per entry line
  qvtl::ImportCount accepted = 0;    // ShowValidCount follows each accepted entry
  qvtl::ImportCount skipped = 0;
  qvtl::ImportCount lastValid = 0;
  qvtl::ImportCount lastSkipped = 0;

  void AddAcceptedLine(std::string_view) override {}
  void AddSkippedLine(std::string_view) override { ++skipped; }
  void ShowValidCount(qvtl::ImportCount n) override {
    lastValid = n;
    ++accepted;
  }
  void ShowSkippedCount(qvtl::ImportCount n) override { lastSkipped = n; }
  void ProcessPendingEvents() override { ++entryLines; }
};

qvtl::ListTable MakeTable(std::initializer_list<std::pair<const char*, qvtl::FieldType>> fields) {
  qvtl::ListTable table;
  for (const auto& [name, type] : fields) {
    qvtl::FieldDescriptor field;
    field.name = name;
    field.type = type;
    field.width = type.Class() == qvtl::FieldClass::String ? 256 : 0;
    table.fields.push_back(std::move(field));
  }
  table.changeLogging = false;
  return table;
}

constexpr std::string_view kReadOnlyMessage = "cdsEmailList: Cannot modify a read-only dataset";

std::unique_ptr<qvtl::TdmTLAntiSpam> MakeStore(bool readOnlyEmailList) {
  using namespace qvtl::field_types;
  qvtl::ListTable email = MakeTable({{"Email", kString}, {"Name", kString}, {"Friend", kBoolean}});
  email.readOnly = readOnlyEmailList;
  return std::make_unique<qvtl::TdmTLAntiSpam>(std::move(email),
                                               MakeTable({{"Domain", kString}, {"State", kI2}}));
}

[[noreturn]] void Fail(const char* what, qvtl::ImportCount a, qvtl::ImportCount b) {
  std::fprintf(stderr, "%s: %lld != %lld\n", what, static_cast<long long>(a), static_cast<long long>(b));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("backup", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Now and then an Email List that refuses every new address, which ends the run.
  const bool readOnly = size % 5 == 0;
  qvtl::AntiSpamStoreSlot store([readOnly] { return MakeStore(readOnly); });
  CountingView view;
  qvtl::ImportCounters counters;
  // A refusal of the store ends a run in the middle of its entry line, which is then in no count.
  qvtl::ImportCount unfinishedLines = 0;
  try {
    qvtl::ImportBackupFile(path, view, store, &counters);
  } catch (const qvtl::Error& error) {
    // UTF-16 text is refused at its first line, before anything is shown.
    const bool utf16 = error.what() == qvtl::kUtf16BackupFile && view.entryLines == 0;
    if (!utf16 && (!readOnly || error.what() != kReadOnlyMessage)) {
      std::fprintf(stderr, "unexpected error: %s\n", error.what());
      std::abort();
    }
    unfinishedLines = utf16 ? 0 : 1;
  }
  close(fd);
  qvtl::ImportCount counted = counters.valid + counters.skipped;
  if (counted + unfinishedLines != view.entryLines)
    Fail("every entry line counted", counted, view.entryLines);
  if (counters.skipped != view.skipped) Fail("skipped lines", counters.skipped, view.skipped);
  if (counters.valid != view.accepted) Fail("accepted lines", counters.valid, view.accepted);
  if (counters.added > counters.valid) Fail("added beyond valid", counters.added, counters.valid);
  if (view.accepted > 0 && view.lastValid != counters.valid)
    Fail("valid count shown", view.lastValid, counters.valid);
  if (view.entryLines > 0 && view.lastSkipped != counters.skipped) {
    Fail("skipped count shown", view.lastSkipped, counters.skipped);
  }
  return 0;
}
