// The memory an import holds while it reads long entry lines: the lines read ahead of the one
// handled are bounded in bytes, not only in number. Measured through this executable's own
// operator new, which keeps the bytes in use and their peak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "core/import/BackupFileImport.h"
#include "core/import/LineReader.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ReplacedNew.h"
#include "tests/support/TableBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

std::size_t inUse = 0;
std::size_t peak = 0;

// Each block carries its size and its offset from the start of what malloc gave, just before it.
constexpr std::size_t kHeader = 16;

void* Allocate(std::size_t size, std::size_t alignment) {
  const std::size_t offset = alignment > kHeader ? alignment : kHeader;
  const std::size_t total = (size + offset + alignment - 1) / alignment * alignment;
  auto* base =
      static_cast<char*>(alignment > kHeader ? std::aligned_alloc(alignment, total) : std::malloc(total));
  if (base == nullptr) throw std::bad_alloc();
  char* block = base + offset;
  reinterpret_cast<std::size_t*>(block)[-2] = size;
  reinterpret_cast<std::size_t*>(block)[-1] = offset;
  inUse += size;
  if (inUse > peak) peak = inUse;
  return block;
}

[[gnu::noinline]] void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<char*>(pointer);
  inUse -= reinterpret_cast<std::size_t*>(block)[-2];
  std::free(block - reinterpret_cast<std::size_t*>(block)[-1]);
}

}  // namespace

void* ReplacedAllocate(std::size_t size, std::size_t alignment) { return Allocate(size, alignment); }
void ReplacedRelease(void* block) noexcept { Release(block); }

namespace qvtl {
namespace {

class SilentView : public ImportView {
 public:
  void AddAcceptedLine(std::string_view /*text*/) override {}
  void AddSkippedLine(std::string_view /*text*/) override {}
  void ShowValidCount(ImportCount /*n*/) override {}
  void ShowSkippedCount(ImportCount /*n*/) override {}
  void ProcessPendingEvents() override {}
};

// Twenty entry lines of 4 MiB each: the reader's own line and one copy of it are what a run
// needs; sixteen lines read ahead, each a copy, would be 64 MiB.
TEST(ImportMemory, LongLinesReadAheadHoldNoMoreThanAFewOfThemAtOnce) {
  constexpr std::size_t kValue = std::size_t{4} << 20;
  testing::TempDir dir;
  std::string backup = "[Data - Friends]\r\n";
  for (int i = 0; i < 20; ++i) {
    backup += "DATA_FRIENDS=" + std::to_string(i) + std::string(kValue, 'v') + "@x.example,1\r\n";
  }
  testing::WriteFile(dir.File("long.fbk"), backup);
  backup = std::string();
  AntiSpamStoreSlot slot(
      [] { return std::make_unique<TdmTLAntiSpam>(testing::EmailTable(), testing::DomainTable()); });
  slot.GetOrCreate();
  SilentView view;

  const std::size_t before = inUse;
  peak = inUse;
  const ImportOutcome outcome = ImportBackupFile(dir.File("long.fbk").string(), view, slot);

  EXPECT_EQ(outcome, (ImportOutcome{.completed = true, .added = 20}));
  // The reader's line grows by doubling (up to 8 MiB), one copy of 4 MiB, the buffers besides.
  EXPECT_LT(peak - before, 6 * kValue) << "bytes held at the peak: " << peak - before;
}

}  // namespace
}  // namespace qvtl
