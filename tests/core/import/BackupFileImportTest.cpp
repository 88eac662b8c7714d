// The import of a backup file into lists in memory: the verdict on each entry line, what the
// window is told and in which order, the records added, and how a run ends.
#include "core/import/BackupFileImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/QvError.h"
#include "core/import/LineReader.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/ListTable.h"
#include "tests/support/TableBuilder.h"
#include "tests/support/TestSupport.h"

namespace qvtl {

// A backup file can have more than 2^31 entry lines (about 40 GB): the counters must not wrap.
// Too long a run for a test, so the width of every count is checked where it is declared.
static_assert(sizeof(ImportCounters::added) == 8 && sizeof(ImportCounters::valid) == 8 &&
              sizeof(ImportCounters::skipped) == 8 && sizeof(ImportOutcome::added) == 8);

// GoogleTest finds PrintTo by argument-dependent lookup, so this one stands in the namespace of
// ImportCounters and not in the unnamed one below.
void PrintTo(const ImportCounters& c, std::ostream* out) {
  *out << "{added " << c.added << ", valid " << c.valid << ", skipped " << c.skipped << "}";
}

namespace {

using Log = std::vector<std::string>;

// Writes down every call of the import, in order: "+ text" accepted, "- text" skipped,
// "valid n", "skipped n", "events".
class RecordingView : public ImportView {
 public:
  Log log;
  // Empty unless a test sets it. Since the import calls ProcessPendingEvents once for each entry
  // line, a test can start a nested run, throw or sample the progress here, in the middle of a
  // run.
  std::function<void()> onEvents;  // runs inside ProcessPendingEvents

  void AddAcceptedLine(std::string_view text) override { log.push_back("+ " + std::string(text)); }
  void AddSkippedLine(std::string_view text) override { log.push_back("- " + std::string(text)); }
  void ShowValidCount(ImportCount n) override { log.push_back("valid " + std::to_string(n)); }
  void ShowSkippedCount(ImportCount n) override { log.push_back("skipped " + std::to_string(n)); }
  void ProcessPendingEvents() override {
    // Logged before the hook runs, so a nested run's calls stand after the outer line's "events",
    // and a hook that throws still leaves its entry.
    log.emplace_back("events");
    if (onEvents) onEvents();
  }
};

// Handed to AntiSpamStoreSlot as the function that makes its store, so a slot built with it starts
// from two lists without rows.
std::unique_ptr<TdmTLAntiSpam> EmptyStore() {
  return std::make_unique<TdmTLAntiSpam>(testing::EmailTable(), testing::DomainTable());
}

struct EmailRow {
  std::string email;
  std::string name;
  bool friendFlag;
  // Compares member by member, so a test can hold a whole vector of rows against the expected one,
  // order included.
  friend bool operator==(const EmailRow&, const EmailRow&) = default;
};

struct DomainRow {
  std::string domain;
  int state;
  friend bool operator==(const DomainRow&, const DomainRow&) = default;
};

void PrintTo(const EmailRow& row, std::ostream* out) {
  *out << "{" << row.email << ", " << row.name << ", " << row.friendFlag << "}";
}
void PrintTo(const DomainRow& row, std::ostream* out) {
  *out << "{" << row.domain << ", " << row.state << "}";
}

// Reads the columns by name, so the order of the fields in the table does not matter; all three
// fields must exist, as the results of FindField are dereferenced at once.
std::vector<EmailRow> EmailRows(const TdmTLAntiSpam& store) {
  const ListTable& table = store.cdsEmailList();
  std::size_t email = *table.FindField("Email"), name = *table.FindField("Name");
  std::size_t friendFlag = *table.FindField("Friend");
  std::vector<EmailRow> rows;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    // The bytes are copied into strings because the rows may outlive the store: the Blocks test
    // returns them from a lambda whose slot is destroyed on return.
    rows.push_back({std::string(table.At(row, email).Bytes()), std::string(table.At(row, name).Bytes()),
                    table.At(row, friendFlag).Integer() != 0});
  }
  return rows;
}

std::vector<DomainRow> DomainRows(const TdmTLAntiSpam& store) {
  const ListTable& table = store.cdsDomainList();
  std::size_t domain = *table.FindField("Domain"), state = *table.FindField("State");
  std::vector<DomainRow> rows;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    rows.push_back(
        {std::string(table.At(row, domain).Bytes()), static_cast<int>(table.At(row, state).Integer())});
  }
  return rows;
}

// `text` as UTF-16 without a mark, each byte one character (Latin-1).
std::string Utf16(std::string_view text, bool bigEndian) {
  std::string bytes;
  // The braces build a string of exactly two characters, so the NUL is kept as a byte. 'A' becomes
  // 41 00 in little-endian order and 00 41 in big-endian order; the byte E9 becomes E9 00 or 00
  // E9, which is U+00E9.
  for (char c : text) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

// Whether this process still has the file open.
bool IsOpenHere(const std::filesystem::path& path) {
  std::error_code ignored;
  // The links read below hold resolved absolute paths, so the path is resolved the same way before
  // comparing. canonical throws for a file that does not exist, so the file must still be there.
  std::filesystem::path target = std::filesystem::canonical(path);
  // On Linux this directory has one symbolic link for each open descriptor of the process. The
  // error code keeps a descriptor that vanishes between listing and reading from throwing in
  // read_symlink; its empty path matches nothing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == target) return true;
  }
  return false;
}

// GoogleTest builds a new fixture for each test, so the directory, the lists, the log and the
// counters are shared by the runs within one test but never between tests.
class BackupImport : public ::testing::Test {
 protected:
  std::filesystem::path Write(std::string_view bytes, std::string_view name = "backup.fbk") {
    testing::WriteFile(dir_.File(name), bytes);
    return dir_.File(name);
  }
  ImportOutcome Import(std::string_view bytes) {
    // Each call overwrites the same backup.fbk, while the slot and the log carry over: a second
    // call in one test imports into the lists the first one filled and appends to its log.
    return ImportBackupFile(Write(bytes).string(), view_, slot_, &counters_);
  }
  TdmTLAntiSpam& Store() { return *slot_.Get(); }

  testing::TempDir dir_;
  AntiSpamStoreSlot slot_{EmptyStore};
  RecordingView view_;
  // Starts at -1, a count no run can give, so a run that left the counters untouched would be
  // noticed. The test with a missing file relies on this: it expects zeros although no line was
  // read.
  ImportCounters counters_{-1, -1, -1};
};

// --- the examples: one entry line under each header ---

enum class Adds { Nothing, Email, Domain };

// One entry line and its expected fate. The key is left out so that the same row can be run under
// either header; value is what the added record must hold and is not looked at when adds is
// Nothing.
struct Example {
  const char* name;
  const char* afterKey;  // the line without its entry key
  Adds adds;
  const char* value = "";
};

// The value starts one character after the key and ends before the last two characters, whatever
// those are: "==a@b,,1" gives "=a@b,", and "@1" leaves nothing, so an empty address is added. The
// last character is the type code: 1 adds an address but needs an at sign, 2 is refused even with
// one, 3 adds a domain with or without one, and 9 adds a domain only with one. A space or an
// apostrophe gets the line skipped.
const Example kExamples[] = {
    {"Address", "=a@b,1", Adds::Email, "a@b"},
    {"Domain", "=b.c,3", Adds::Domain, "b.c"},
    {"NoAtSignAndNotADomain", "=b.c,1", Adds::Nothing},
    {"Space", "=A B,2", Adds::Nothing},
    {"SpaceInAnAddress", "=a b@c,1", Adds::Nothing},
    {"Apostrophe", "=o'a@b,1", Adds::Nothing},
    {"TypeCodeTwo", "=a@b,2", Adds::Nothing},
    {"DomainWithAtSign", "=@b.c,3", Adds::Domain, "@b.c"},
    {"OtherTypeCodeWithAtSign", "=x@y,9", Adds::Domain, "x@y"},
    {"OtherTypeCodeWithoutAtSign", "=x.y,9", Adds::Nothing},
    {"TooShortForAValue", "@1", Adds::Email, ""},
    {"SeparatorsAreNotExamined", "#a@b|1", Adds::Email, "a@b"},
    {"ValueIsCutByPositionAlone", "==a@b,,1", Adds::Email, "=a@b,"},
};

struct Section {
  const char* name;
  const char* header;
  const char* key;
  bool friendFlag;
  // What the view is told when the header is met, before any entry. The Enemies header is preceded
  // by an empty accepted line, the Friends header is not, even when it comes second in the file.
  Log headerLog;
};

const Section kSections[] = {
    {"Friends", "[Data - Friends]", "DATA_FRIENDS", true, {"+ [Data - Friends]"}},
    {"Enemies", "[Data - Enemies]", "DATA_ENEMIES", false, {"+ ", "+ [Data - Enemies]"}},
};

// Runs every example under both headers, 13 times 2 tests, since the verdict must not depend on
// the section and only the record's flag or state does.
class Examples : public BackupImport, public ::testing::WithParamInterface<std::tuple<Example, Section>> {};

TEST_P(Examples, VerdictReportAndRecord) {
  const auto& [example, section] = GetParam();
  std::string line = std::string(section.key) + example.afterKey;
  ImportOutcome outcome = Import(std::string(section.header) + "\r\n" + line + "\r\n");

  bool accepted = example.adds != Adds::Nothing;
  Log expected = section.headerLog;
  // The events are processed before the verdict on the line is reported, for accepted and skipped
  // lines alike.
  expected.emplace_back("events");
  if (accepted) {
    // For an accepted line the new valid count comes before the text, and the skipped count is
    // repeated though it has not changed. A skipped line is shown first and its count after it,
    // with no call for the valid count.
    expected.insert(expected.end(), {"valid 1", "+ " + line, "skipped 0"});
  } else {
    expected.insert(expected.end(), {"- " + line, "skipped 1"});
  }
  EXPECT_EQ(view_.log, expected);
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.added, accepted ? 1 : 0);
  EXPECT_EQ(counters_, (ImportCounters{accepted ? 1 : 0, accepted ? 1 : 0, accepted ? 0 : 1}));

  std::vector<EmailRow> emails;
  std::vector<DomainRow> domains;
  // The address is stored as the name as well, and the section alone decides the friend flag.
  if (example.adds == Adds::Email) emails.push_back({example.value, example.value, section.friendFlag});
  // The state comes from the section and not from the type code: "=b.c,3" is stored with state 2
  // under Friends and with 3 under Enemies.
  if (example.adds == Adds::Domain) domains.push_back({example.value, section.friendFlag ? 2 : 3});
  // Both lists are compared in each case, so a record that landed in the wrong list, or in both,
  // fails the test.
  EXPECT_EQ(EmailRows(Store()), emails);
  EXPECT_EQ(DomainRows(Store()), domains);
}

INSTANTIATE_TEST_SUITE_P(BothSections, Examples,
                         ::testing::Combine(::testing::ValuesIn(kExamples), ::testing::ValuesIn(kSections)),
                         [](const auto& testInfo) {
                           // Gives names such as Friends_TypeCodeTwo. GoogleTest accepts only
                           // letters, digits and underscores here and wants each name once, which
                           // the name fields of both tables must keep to.
                           return std::string(std::get<1>(testInfo.param).name) + "_" +
                                  std::get<0>(testInfo.param).name;
                         });

// --- whole files: where sections begin and end ---

struct FileCase {
  // A whole file with the complete log and the final counters it must give; empty braces stand for
  // no calls and for counters of 0.
  const char* name;
  std::string bytes;
  Log log;
  ImportCounters counters;
};

// The first line without the section's key ends the section and is used up by that. So an Enemies
// header straight after the last friend is lost, and its entries are passed over: the counters
// stay at 1, 1, 0. With an empty line between them the empty line is used up instead, and the
// header is seen. The key may stand anywhere in the line, which is why
// "DATA_ENEMIES=DATA_FRIENDS@x,1" is an entry under Friends. Entries outside a section are neither
// counted nor reported.
const FileCase kFileCases[] = {
    {"NoHeaders", "[General]\r\nProduct=Filtrano 4.0\r\nDATA_FRIENDS=a@b,1\r\n", {}, {}},
    {"HeaderFollowedByAnEmptyLine",
     "[Data - Friends]\r\n\r\nDATA_FRIENDS=a@b,1\r\n",
     {"+ [Data - Friends]"},
     {}},
    {"HeaderWithATrailingSpaceOrInOtherCaseIsNoHeader",
     "[Data - Friends] \r\nDATA_FRIENDS=a@b,1\r\n[data - friends]\r\nDATA_FRIENDS=c@d,1\r\n",
     {},
     {}},
    {"EnemiesHeaderRightAfterTheLastFriendIsConsumed",
     "[Data - Friends]\r\nDATA_FRIENDS=a@b,1\r\n[Data - Enemies]\r\nDATA_ENEMIES=c@d,1\r\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=a@b,1", "skipped 0"},
     {1, 1, 0}},
    {"BothSectionsSeparatedByAnEmptyLine",
     "[Data - Friends]\r\nDATA_FRIENDS=a@b,1\r\n\r\n[Data - Enemies]\r\nDATA_ENEMIES=c d,1\r\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=a@b,1", "skipped 0", "+ ",
      "+ [Data - Enemies]", "events", "- DATA_ENEMIES=c d,1", "skipped 1"},
     {1, 1, 1}},
    {"SectionsInAnyOrderAndMoreThanOnce",
     "[Data - Enemies]\nDATA_ENEMIES=e@f,1\n\n[Data - Friends]\nDATA_FRIENDS=a@b,1\nend\n"
     "[Data - Friends]\nDATA_FRIENDS=c@d,1\n",
     {"+ ", "+ [Data - Enemies]", "events", "valid 1", "+ DATA_ENEMIES=e@f,1", "skipped 0",
      "+ [Data - Friends]", "events", "valid 2", "+ DATA_FRIENDS=a@b,1", "skipped 0", "+ [Data - Friends]",
      "events", "valid 3", "+ DATA_FRIENDS=c@d,1", "skipped 0"},
     {3, 3, 0}},
    {"OtherSectionsKeyEndsTheSection",
     "[Data - Friends]\nDATA_ENEMIES=a@b,1\nDATA_FRIENDS=c@d,1\n",
     {"+ [Data - Friends]"},
     {}},
    {"LineWithBothKeysIsAnEntryOfTheSectionBeingRead",
     "[Data - Friends]\nDATA_ENEMIES=DATA_FRIENDS@x,1\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_ENEMIES=DATA_FRIENDS@x,1", "skipped 0"},
     {1, 1, 0}},
    {"SameAddressTwiceIsAddedOnce",
     "[Data - Friends]\nDATA_FRIENDS=a@b,1\nDATA_FRIENDS=A@B,1\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=a@b,1", "skipped 0", "events", "valid 2",
      "+ DATA_FRIENDS=A@B,1", "skipped 0"},
     {1, 2, 0}},
    {"LastLineIsAnEntryWithoutALineBreak",
     "[Data - Friends]\r\nDATA_FRIENDS=b.c,1",
     {"+ [Data - Friends]", "events", "- DATA_FRIENDS=b.c,1", "skipped 1"},
     {0, 0, 1}},
    {"LinesEndedByALoneCarriageReturnRunTogether", "[Data - Friends]\rDATA_FRIENDS=a@b,1\r\n", {}, {}},
    {"CtrlZAtTheStartOfALineEndsTheRun", "\x1A\r\n[Data - Friends]\r\nDATA_FRIENDS=a@b,1\r\n", {}, {}},
    // After a UTF-8 mark the lines are UTF-8, taken to the code page (Windows-1252 here); a line
    // with a character that has no place there is skipped and shown with the replacement.
    {"Utf8MarkAndTextConvertedToTheCodePage",
     "\xEF\xBB\xBF[Data - Friends]\r\nDATA_FRIENDS=j\xC3\xB6rg@b.example,1\r\n"
     "DATA_FRIENDS=\xD0\x99@b.example,1\r\nDATA_FRIENDS=a@b,1\r\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=j\xF6rg@b.example,1", "skipped 0", "events",
      "- DATA_FRIENDS=?@b.example,1", "skipped 1", "events", "valid 2", "+ DATA_FRIENDS=a@b,1", "skipped 1"},
     {2, 2, 1}},
    {"Utf8MarkBeforeANonHeaderLine",
     "\xEF\xBB\xBF[General]\n[Data - Friends]\nDATA_FRIENDS=a@b,1\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=a@b,1", "skipped 0"},
     {1, 1, 0}},
    {"MarkLikeBytesLaterAreTextOfTheCodePage",
     "[Data - Friends]\nDATA_FRIENDS=\xEF\xBB\xBF@b,1\n",
     {"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=\xEF\xBB\xBF@b,1", "skipped 0"},
     {1, 1, 0}},
};

class Files : public BackupImport, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Files, ReportAndCounters) {
  ImportOutcome outcome = Import(GetParam().bytes);
  EXPECT_EQ(view_.log, GetParam().log);
  EXPECT_EQ(counters_, GetParam().counters);
  // A run counts as completed when it reaches the end of its input, even if no header was found
  // and nothing was added.
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.added, GetParam().counters.added);
}

INSTANTIATE_TEST_SUITE_P(Cases, Files, ::testing::ValuesIn(kFileCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Covers both byte orders, with and without a mark. The header is ASCII, so each of its characters
// becomes a pair with one NUL, and without a mark those NULs are what sets the text apart.
TEST_F(BackupImport, Utf16TextIsRefusedWithItsMessage) {
  const std::string header = "[Data - Friends]\r\n";
  std::string littleEndian, bigEndian;
  for (char c : header) {
    littleEndian += std::string{c, '\0'};
    bigEndian += std::string{'\0', c};
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"little-endian with its mark", "\xFF\xFE" + littleEndian},
      {"big-endian with its mark", "\xFE\xFF" + bigEndian},
      {"little-endian without a mark", littleEndian},
      {"big-endian without a mark", bigEndian},
      // A whole file of UTF-16 text, and one that holds a character beyond ASCII.
      {"little-endian file without a mark",
       Utf16("[General]\r\nProduct=Filtrano 4.0\r\n\r\n[Data - Friends]\r\n"
             "DATA_FRIENDS=a@x.example,1\r\n",
             false)},
      {"big-endian file without a mark",
       Utf16("[Data - Enemies]\r\nDATA_ENEMIES=caf\xE9.example,3\r\n", true)},
      {"just its mark", "\xFF\xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = Write(c.bytes);
    EXPECT_THROW_MSG(
        ImportBackupFile(path.string(), view_, slot_, &counters_), Error,
        "The backup file is UTF-16 text, which cannot be imported: save it as ANSI or UTF-8 text "
        "and import it again.");
    // The refusal comes after the file was opened, so the handle has to be released on this path
    // too.
    EXPECT_FALSE(IsOpenHere(path));
    // The view is shared by all the cases, so a single line reported before any of the refusals
    // would show up here.
    EXPECT_TRUE(view_.log.empty());
  }
}

// Text of the code page with a few NUL bytes near its start is read as it always was: NUL is an
// ordinary character of a line.
TEST_F(BackupImport, TextWithAFewNulBytesAtItsStartIsNoUtf16) {
  using namespace std::string_literals;
  const std::string entries = "[Data - Friends]\r\nDATA_FRIENDS=a@x.example,1\r\n";
  const struct {
    const char* name;
    // The s suffix of the literals below keeps the bytes after a NUL; made from a plain character
    // pointer, the string would end at the first one.
    std::string opening;  // the first line
  } cases[] = {
      {"two NULs in the first line", "9\0/^\0x"s},
      {"NUL first", "\0Rz"s},
      {"NUL second", "V\0$"s},
      {"NUL pairs in a short first line", "a\0b\0c\0"s},
      {"only NULs", "\0\0\0\0\0\0\0\0\0\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case imports the same address. Without a new store the second case would find it in
    // the list and report 0 added instead of 1.
    slot_.Discard();
    view_.log.clear();
    EXPECT_EQ(Import(c.opening + "\r\n" + entries), (ImportOutcome{.completed = true, .added = 1}));
    EXPECT_EQ(counters_, (ImportCounters{.added = 1, .valid = 1, .skipped = 0}));
    EXPECT_EQ(EmailRows(*slot_.Get()), (std::vector<EmailRow>{{"a@x.example", "a@x.example", true}}));
  }
}

// --- runs that share the store ---

TEST_F(BackupImport, AnAddressAlreadyInTheListIsAcceptedButNotAdded) {
  Import("[Data - Friends]\nDATA_FRIENDS=a@b,1\n");
  // The same address in other letter case and under the other header: it still counts as valid,
  // but the list is left alone.
  ImportOutcome second = Import("[Data - Enemies]\nDATA_ENEMIES=A@b,1\n");
  EXPECT_EQ(second.added, 0);
  EXPECT_EQ(counters_, (ImportCounters{0, 1, 0}));  // the second run counts from 0
  // The row keeps the spelling and the friend flag of the first run, although the second run named
  // the address as an enemy.
  EXPECT_EQ(EmailRows(Store()), (std::vector<EmailRow>{{"a@b", "a@b", true}}));
}

// The view's hook starts a second import while the first is in the middle of a line. Both use the
// same view and store, so only the file position and the counters can keep them apart.
TEST_F(BackupImport, NestedRunHasItsOwnFileAndCounters) {
  std::string inner =
      Write("[Data - Enemies]\nDATA_ENEMIES=x@y,1\nDATA_ENEMIES=z.y,3\n", "inner.fbk").string();
  ImportCounters innerCounters;
  bool started = false;
  view_.onEvents = [&] {
    // exchange returns the old value, so only the first event starts the inner run. The inner run
    // raises events itself, and without this guard each of them would start another import without
    // end.
    if (std::exchange(started, true)) return;
    ImportBackupFile(inner, view_, slot_, &innerCounters);
  };
  ImportOutcome outer = Import("[Data - Friends]\nDATA_FRIENDS=a@b,1\nDATA_FRIENDS=a b,1\n");

  // The whole inner run stands between the outer line's "events" and its "valid 1". The outer
  // count goes on from its own 0 and not from the 2 the inner run reached.
  EXPECT_EQ(view_.log, (Log{"+ [Data - Friends]", "events", "+ ", "+ [Data - Enemies]", "events", "valid 1",
                            "+ DATA_ENEMIES=x@y,1", "skipped 0", "events", "valid 2", "+ DATA_ENEMIES=z.y,3",
                            "skipped 0", "valid 1", "+ DATA_FRIENDS=a@b,1", "skipped 0", "events",
                            "- DATA_FRIENDS=a b,1", "skipped 1"}));
  EXPECT_EQ(innerCounters, (ImportCounters{2, 2, 0}));
  EXPECT_EQ(counters_, (ImportCounters{1, 1, 1}));
  EXPECT_EQ(outer.added, 1);
  // The two rows are a@b and x@y; z.y has type code 3 and went to the domain list.
  EXPECT_EQ(EmailRows(Store()).size(), 2u);
}

TEST_F(BackupImport, ProgressShowsHowFarTheRunHasReadItsFile) {
  // Three buffer loads of lines: the progress grows by whole loads and ends at the file's size.
  std::string text = "[Data - Friends]\n";
  // Stops at least 100 bytes past two full buffers, so a third, partly filled load is needed to
  // reach the end.
  while (text.size() < 2 * LineReader::kDefaultBufferSize + 100)
    text += "DATA_FRIENDS=someone@example.com,1\n";
  std::vector<std::uint64_t> seen;
  ImportProgress progress;
  // Samples the progress at each entry line, while the run is still going.
  view_.onEvents = [&] { seen.push_back(progress.bytesRead); };
  ImportBackupFile(Write(text).string(), view_, slot_, nullptr, &progress);
  ASSERT_FALSE(seen.empty());
  // The first entry line is handled when one full buffer has been read, so the progress counts
  // bytes fetched from the file and not bytes of lines already handled.
  EXPECT_EQ(seen.front(), LineReader::kDefaultBufferSize);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), text.size());
  EXPECT_EQ(progress.bytesRead, text.size());
}

// --- the lines in blocks, looked up on several threads ---

// Lists that hold an address and a domain, in other letter case than the backup's lines.
std::unique_ptr<TdmTLAntiSpam> HoldingStore() {
  // These rows let the Blocks test tell a value held before the run from one added during it. The
  // domain has state 3, which an import under the Friends header would set to 2 if it touched the
  // row.
  ListTable email = testing::EmailTable();
  testing::AddRow(email, {"Held@Example.com", "Held@Example.com", 1});
  ListTable domain = testing::DomainTable();
  testing::AddRow(domain, {"Held.Example", 3});
  return std::make_unique<TdmTLAntiSpam>(std::move(email), std::move(domain));
}

struct WorkCase {
  const char* name;
  ImportWork work;
};

void PrintTo(const WorkCase& split, std::ostream* out) { *out << split.name; }

class Blocks : public BackupImport, public ::testing::WithParamInterface<WorkCase> {};

// However the lines are split into blocks and parts, and on however many threads: the same
// verdicts, adds, counters and calls of the view, in the same order as the whole file one line
// at a time. The lines repeat values within a block, across its edges and across its parts, in
// other letter case, and values that the lists held before the run.
TEST_P(Blocks, GiveWhatOneLineAtATimeGives) {
  const std::string text =
      "[Data - Friends]\n"
      "DATA_FRIENDS=held@example.COM,1\n"
      "DATA_FRIENDS=new@example.com,1\n"
      "DATA_FRIENDS=NEW@example.com,1\n"
      "DATA_FRIENDS=a b@x,1\n"
      "DATA_FRIENDS=held.example,3\n"
      "DATA_FRIENDS=New.Example,3\n"
      "DATA_FRIENDS=new.example,3\n"
      "DATA_FRIENDS=New@Example.com,1\n"
      "DATA_FRIENDS=caf\xE9@x,1\n"
      "DATA_FRIENDS=CAF\xC9@x,1\n"
      "DATA_FRIENDS=new.example  ,3\n"
      "\n[Data - Enemies]\n"
      "DATA_ENEMIES=NEW.EXAMPLE,3\n"
      "DATA_ENEMIES=later@x,1\n"
      "DATA_ENEMIES=LATER@X,1\n"
      "DATA_ENEMIES=HELD@EXAMPLE.COM,1\n";
  // Each run gets its own store, view and counters, so nothing from one split reaches the next.
  // The returned tuple holds copies, and can be compared after the store is gone.
  auto run = [&](const ImportWork& work) {
    AntiSpamStoreSlot slot(HoldingStore);
    RecordingView view;
    ImportCounters counters;
    ImportOutcome outcome = ImportBackupFile(Write(text).string(), view, slot, &counters, nullptr, work);
    return std::tuple(view.log, counters, outcome, EmailRows(*slot.Get()), DomainRows(*slot.Get()));
  };
  // With one line in a block and one thread, each line is looked up after the one before it was
  // added. That makes this run the measure for the others.
  ImportWork oneLineAtATime;
  oneLineAtATime.blockLines = 1;
  oneLineAtATime.threads = 1;
  const auto expected = run(oneLineAtATime);
  EXPECT_EQ(std::get<1>(expected), (ImportCounters{4, 13, 2}));
  // New rows follow the held one in the order of their lines, each in the spelling seen first.
  // CAF\xC9@x adds no row, so letter case is also ignored for letters of the code page beyond
  // ASCII.
  EXPECT_EQ(std::get<3>(expected), (std::vector<EmailRow>{{"Held@Example.com", "Held@Example.com", true},
                                                          {"new@example.com", "new@example.com", true},
                                                          {"caf\xE9@x", "caf\xE9@x", true},
                                                          {"later@x", "later@x", false}}));
  // Held.Example keeps its state 3 although the Friends section names it, and New.Example keeps
  // the 2 of that section although the Enemies section names it later.
  EXPECT_EQ(std::get<4>(expected), (std::vector<DomainRow>{{"Held.Example", 3}, {"New.Example", 2}}));
  EXPECT_EQ(run(GetParam().work), expected);
}

ImportWork Split(std::size_t blockLines, std::size_t linesPerPart, unsigned threads) {
  ImportWork work;
  work.blockLines = blockLines;
  work.linesPerPart = linesPerPart;
  work.threads = threads;
  // The lists start with one row each, so a larger bound could keep them from ever reaching it.
  work.parallelFromRows = 0;
  return work;
}

// Blocks of 16 or 64 lines have room for either section whole, with its 11 or 4 entry lines;
// blocks of two or three do not. Repeated values therefore meet inside a block in some cases and
// across blocks in others.
INSTANTIATE_TEST_SUITE_P(Splits, Blocks,
                         ::testing::Values(WorkCase{"Defaults", ImportWork{}},
                                           WorkCase{"TheUsableCores", Split(16, 2, 0)},
                                           WorkCase{"OneLinePerPartOnFourThreads", Split(16, 1, 4)},
                                           WorkCase{"BlocksOfThreeOnTwoThreads", Split(3, 2, 2)},
                                           WorkCase{"BlocksOfTwoOnOneThread", Split(2, 1, 1)},
                                           WorkCase{"WholeSectionInOnePartOnEightThreads", Split(64, 64, 8)}),
                         [](const auto& split) { return std::string(split.param.name); });

// --- how a run ends ---

TEST_F(BackupImport, ErrorEndsTheRunWithTheFileClosedAndTheCountersAsTheyStood) {
  int calls = 0;
  view_.onEvents = [&] {
    // The third event belongs to the line with c@d, and comes before that line is judged.
    if (++calls == 3) throw Error("stopped");
  };
  std::filesystem::path path =
      Write("[Data - Friends]\nDATA_FRIENDS=a@b,1\nDATA_FRIENDS=a'b,1\nDATA_FRIENDS=c@d,1\n");
  EXPECT_THROW_MSG(ImportBackupFile(path.string(), view_, slot_, &counters_), Error, "stopped");
  // a@b was added and a'b skipped, giving 1, 1, 1. The line being handled when the error came is
  // in none of the counts.
  EXPECT_EQ(counters_, (ImportCounters{1, 1, 1}));
  EXPECT_FALSE(IsOpenHere(path));
  EXPECT_EQ(EmailRows(Store()).size(), 1u);  // what was added before the error stays
}

TEST_F(BackupImport, MemoryRunningOutEndsTheRunWithTheMessageAndTheFileClosed) {
  // Thrown out of the view's own code, the standard exception must still reach the caller as an
  // Error with the program's text.
  view_.onEvents = [] { throw std::bad_alloc(); };
  std::filesystem::path path = Write("[Data - Friends]\nDATA_FRIENDS=a@b,1\n");
  EXPECT_THROW_MSG(ImportBackupFile(path.string(), view_, slot_, &counters_), Error,
                   "Insufficient memory for this operation.");
  EXPECT_FALSE(IsOpenHere(path));
  // The line is a valid entry, but events are processed before the add, so the list is still
  // empty.
  EXPECT_TRUE(EmailRows(Store()).empty());
}

TEST_F(BackupImport, RefusedAddEndsTheRunAndTheLineIsInNeitherPane) {
  // Only the email list is read-only. A domain can therefore be added first, which shows that the
  // run was working until it met the address.
  AntiSpamStoreSlot slot([] {
    ListTable readOnly = testing::EmailTable();
    readOnly.readOnly = true;
    return std::make_unique<TdmTLAntiSpam>(std::move(readOnly), testing::DomainTable());
  });
  std::filesystem::path path =
      Write("[Data - Friends]\nDATA_FRIENDS=a.b,3\nDATA_FRIENDS=a@b,1\nDATA_FRIENDS=c.d,3\n");
  EXPECT_THROW_MSG(ImportBackupFile(path.string(), view_, slot, &counters_), Error,
                   "cdsEmailList: Cannot modify a read-only dataset");
  // The log ends with the second line's "events": its count and text would be reported only after
  // a successful add. The third line, a domain the store would take, is never reached.
  EXPECT_EQ(view_.log,
            (Log{"+ [Data - Friends]", "events", "valid 1", "+ DATA_FRIENDS=a.b,3", "skipped 0", "events"}));
  // The valid count grows only once the add has succeeded, so the refused line is missing from it
  // as well.
  EXPECT_EQ(counters_, (ImportCounters{1, 1, 0}));
  EXPECT_FALSE(IsOpenHere(path));
}

TEST_F(BackupImport, MissingBackupFileEndsTheRunWithFileNotFound) {
  // Caught as InOutError and not just as Error, so the type of the failure is checked along with
  // its text.
  EXPECT_THROW_MSG(ImportBackupFile(dir_.File("missing.fbk").string(), view_, slot_, &counters_), InOutError,
                   "File not found");
  EXPECT_EQ(counters_, ImportCounters{});
  EXPECT_TRUE(view_.log.empty());
}

}  // namespace
}  // namespace qvtl
