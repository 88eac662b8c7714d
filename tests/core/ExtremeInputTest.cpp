// Damaged and extreme input, in sizes small enough for every test run: a backup file of one long
// line, of many lines, of Ctrl-Z bytes only or of random bytes; a list file with a very long value,
// and a list file cut off at every byte. Each is read to its end or refused with its message.
// The full sizes (hundreds of megabytes) are measured by scripts/extreme-inputs.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/base/QvError.h"
#include "core/import/BackupFileImport.h"
#include "core/packet/PacketMessages.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using namespace field_types;
using testing::TempDir;
using testing::WriteFile;

// Tallies what the import reports, keeping no line.
class TallyView : public ImportView {
 public:
  int accepted = 0;
  int skipped = 0;
  int entryLines = 0;
  std::size_t longestLine = 0;
  void AddAcceptedLine(std::string_view line) override {
    ++accepted;
    longestLine = std::max(longestLine, line.size());
  }
  void AddSkippedLine(std::string_view line) override {
    ++skipped;
    longestLine = std::max(longestLine, line.size());
  }
  void ShowValidCount(ImportCount) override {}
  void ShowSkippedCount(ImportCount) override {}
  void ProcessPendingEvents() override { ++entryLines; }
};

ListTable Table(std::initializer_list<std::pair<const char*, FieldType>> fields) {
  ListTable table;
  for (const auto& [name, type] : fields) {
    FieldDescriptor field;
    field.name = name;
    field.type = type;
    field.width = type.Class() == FieldClass::String ? 256 : 0;
    table.fields.push_back(std::move(field));
  }
  return table;
}

struct Imported {
  ImportCounters counters;
  TallyView view;
  std::size_t emailRows = 0;
  std::size_t domainRows = 0;
};

Imported Import(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir.File("backup.fbk"), bytes);
  AntiSpamStoreSlot slot([] {
    return std::make_unique<TdmTLAntiSpam>(
        Table({{"Email", kString}, {"Name", kString}, {"Friend", kBoolean}}),
        Table({{"Domain", kString}, {"State", kI2}}));
  });
  Imported result;
  ImportBackupFile(dir.File("backup.fbk").string(), result.view, slot, &result.counters);
  result.emailRows = slot.Get()->cdsEmailList().RowCount();
  result.domainRows = slot.Get()->cdsDomainList().RowCount();
  return result;
}

TEST(ExtremeBackup, OneLongEntryLineIsAcceptedWithItsValueCutToTheFieldWidth) {
  const std::string address = std::string(4 << 20, 'a') + "@long.example";
  Imported run = Import("[Data - Friends]\r\nDATA_FRIENDS=" + address + ",1\r\n");
  EXPECT_EQ(run.counters, (ImportCounters{1, 1, 0}));
  EXPECT_EQ(run.view.longestLine, 13 + address.size() + 2);
  EXPECT_EQ(run.emailRows, 1u);
}

TEST(ExtremeBackup, OneLongLineWithoutABreakOutsideTheSectionsIsPassedOver) {
  Imported run = Import(std::string(4 << 20, 'x'));
  EXPECT_EQ(run.counters, (ImportCounters{}));
  EXPECT_EQ(run.view.accepted + run.view.skipped, 0);
}

TEST(ExtremeBackup, ManyShortEntryLinesAreEachCounted) {
  std::string bytes = "[Data - Enemies]\n";
  constexpr int kLines = 200000;
  for (int i = 0; i < kLines; ++i)
    bytes +=
        i % 4 == 0 ? "DATA_ENEMIES=no space,1\n" : "DATA_ENEMIES=x" + std::to_string(i % 1000) + "@y,1\n";
  Imported run = Import(bytes);
  EXPECT_EQ(run.counters.valid + run.counters.skipped, kLines);
  EXPECT_EQ(run.counters.skipped, kLines / 4);
  EXPECT_EQ(run.counters.added, 750);  // the distinct addresses
  EXPECT_EQ(run.emailRows, 750u);
}

TEST(ExtremeBackup, OnlyCtrlZBytesEndTheFileAtOnce) {
  Imported run = Import(std::string(1 << 20, '\x1A'));
  EXPECT_EQ(run.counters, (ImportCounters{}));
  EXPECT_EQ(run.view.accepted + run.view.skipped + run.view.entryLines, 0);
}

TEST(ExtremeBackup, RandomBytesAroundTheHeadersAreReadToTheEnd) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 8; ++round) {
    std::string bytes;
    for (int block = 0; block < 64; ++block) {
      for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>(byte(random) == 26 ? 'z' : byte(random)));
      bytes += block % 2 == 0 ? "\n[Data - Friends]\nDATA_FRIENDS=" : "\n[Data - Enemies]\nDATA_ENEMIES=";
    }
    Imported run = Import(bytes);
    EXPECT_EQ(run.counters.valid + run.counters.skipped, run.view.entryLines) << "round " << round;
    EXPECT_EQ(run.counters.skipped, run.view.skipped) << "round " << round;
    EXPECT_EQ(static_cast<std::size_t>(run.counters.added), run.emailRows + run.domainRows)
        << "round " << round;
  }
}

TEST(ExtremeList, VeryLongValueIsCutToTheFieldWidth) {
  const std::string name(8 << 20, 'n');
  ListTable table = ReadListPacket(testing::Packet(
      testing::kEmailFields, "<ROW Email=\"a@b.example\" Name=\"" + name + "\" Friend=\"TRUE\"/>"));
  ASSERT_EQ(table.RowCount(), 1u);
  EXPECT_EQ(testing::Show(table, 0, 1), std::string(256, 'n'));
}

// Every prefix of a valid list loads when it holds the end tag of ROWDATA (nothing after it is
// read), and otherwise fails: with the empty file's message, or as a packet whose frame is cut off.
void CheckEveryTruncation(const std::string& file) {
  const std::size_t rowDataEnd = file.find("</ROWDATA>") + std::string_view("</ROWDATA>").size();
  const std::size_t rows = ReadListPacket(file).RowCount();
  for (std::size_t size = 0; size < file.size(); ++size) {
    std::string_view prefix(file.data(), size);
    try {
      ListTable table = ReadListPacket(prefix);
      EXPECT_GE(size, rowDataEnd) << "a prefix of " << size << " bytes loaded";
      EXPECT_EQ(table.RowCount(), rows) << size;
    } catch (const Error& error) {
      EXPECT_LT(size, rowDataEnd) << "a prefix of " << size << " bytes failed";
      EXPECT_EQ(error.what(), size == 0 ? packet_messages::kMissingDataPacket : packet_messages::kMismatch)
          << size << " bytes";
    }
  }
}

TEST(ExtremeList, EveryTruncationLoadsWholeOrFailsWithItsMessage) {
  CheckEveryTruncation(testing::ReadFile(testing::DataFile("../../samples/EmailList.xml")));
  CheckEveryTruncation(testing::ReadFile(testing::DataFile("../../samples/DomainList.xml")));
  // In UTF-8, where a cut through a character turns the whole file to the plain form.
  CheckEveryTruncation(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  " +
      testing::Packet(
          testing::kEmailFields,
          "<ROW Email=\"ren\xC3\xA9@x.example\" Name=\"Ren\xC3\xA9 \xE2\x82\xAC\" Friend=\"TRUE\"/>")
          .substr(testing::kPlainHeader.size()));
}

}  // namespace
}  // namespace qvtl
