// Runs the qvtl program on list folders and backup files that each test makes, and checks its
// output, its exit status and what it leaves in the list folder. With QVTL_WINDOWS_COMMAND set
// (qvtl.exe) and QVTL_WINE (the program that runs a Windows program under Wine), the same tests
// drive the Windows program under Wine instead, and one more compares the lists it writes with
// those of this system's program.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/tools/DataSet.h"
#include "core/platform/FolderHold.h"
#include "tests/support/ListTexts.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace qvtl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Json = nlohmann::ordered_json;  // compares key order too

// ---------------------------------------------------------------------------------------------
// Running the program

struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

struct RunSettings {
  std::map<std::string, std::string> environment;  // variables set or replaced for the program
  std::optional<rlim_t> fileSizeLimit;             // RLIMIT_FSIZE of the program, in bytes
  std::optional<rlim_t> dataLimit{};               // RLIMIT_DATA of the program (its heap), in bytes
  bool outputReaderGone = false;  // standard output a pipe whose reader has gone (as after `| head`)
  bool outputFull = false;        // standard output a device that is always full (/dev/full)
  bool native = false;            // this system's program even when the tests drive the Windows one
  // A program that runs this system's program (strace with its options, say), given before it.
  std::vector<std::string> runner{};
  std::set<std::string> unset{};  // variables the program does not get
  std::string terminal = {};      // a terminal for standard input, output and error (its device)
};

// The Windows program that the tests drive under Wine, or empty: they drive this system's.
std::string WindowsCommand() {
  const char* command = std::getenv("QVTL_WINDOWS_COMMAND");
  return command != nullptr ? command : "";
}
bool UnderWine() { return !WindowsCommand().empty(); }

// The path separator of the program under test, which it puts between a folder and a file name.
char Separator() { return UnderWine() ? '\\' : '/'; }

// The system's description of an error, as the program under test quotes it. Under Wine in the
// neutral locale that the runs get: the texts of Wine's English messages.
std::string SystemText(int error) {
  if (!UnderWine()) return std::strerror(error);
  switch (error) {
    case ENOENT:
      return "File not found.";
    default:
      return "(no Wine text for errno " + std::to_string(error) + ")";
  }
}

// A message as the import shows it: ending with a period.
std::string WithPeriod(std::string text) {
  if (!text.ends_with('.')) text += '.';
  return text;
}

#define QVTL_SKIP_UNDER_WINE(why)                     \
  do {                                                \
    if (UnderWine()) GTEST_SKIP() << "Wine: " << why; \
  } while (false)

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes,
                                         const std::set<std::string>& unset = {}) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!changes.contains(name) && !unset.contains(name)) variables.emplace_back(text);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Sets this process's file size limit, which a spawned program inherits, and ignores SIGXFSZ so
// that a write beyond the limit fails with EFBIG instead of ending the program. With another
// resource (RLIMIT_DATA), the same for that limit alone.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::optional<rlim_t> limit, int resource = RLIMIT_FSIZE)
      : active_(limit.has_value()), resource_(resource) {
    if (!active_) return;
    getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = *limit;
    setrlimit(resource_, &lowered);
    if (resource_ == RLIMIT_FSIZE) savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~ScopedFileSizeLimit() {
    if (!active_) return;
    setrlimit(resource_, &saved_);
    if (resource_ == RLIMIT_FSIZE) std::signal(SIGXFSZ, savedHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  bool active_;
  int resource_;
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};

// A started program whose output goes to files until it is waited for.
struct Started {
  pid_t pid = -1;
  std::unique_ptr<TempDir> capture;  // its standard output and error
  bool outputKept = true;
  bool errorKept = true;  // standard error went to its file (not to a terminal)
};

// Starts the program with `args`, standard input empty, standard output and error into files.
Started Start(const std::vector<std::string>& args, const RunSettings& settings = {}) {
  Started started;
  started.capture = std::make_unique<TempDir>();
  started.outputKept = !settings.outputReaderGone && !settings.outputFull && settings.terminal.empty();
  started.errorKept = settings.terminal.empty();
  const std::string outPath = started.capture->File("out").string();
  const std::string errPath = started.capture->File("err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string input = settings.terminal.empty() ? "/dev/null" : settings.terminal;
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), settings.terminal.empty() ? O_RDONLY : O_RDWR,
                                   0);
  int pipeEnds[2] = {-1, -1};
  if (!settings.terminal.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, settings.terminal.c_str(), O_RDWR, 0);
  } else if (settings.outputReaderGone) {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    close(pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  } else if (settings.outputFull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!settings.terminal.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, settings.terminal.c_str(), O_RDWR, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The program starts with SIGPIPE and SIGXFSZ at their defaults, as from a shell, whatever this
  // process does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  const bool wine = UnderWine() && !settings.native;
  std::vector<std::string> argv{"qvtl"};
  std::string program = QVTL_COMMAND;
  std::map<std::string, std::string> environment = settings.environment;
  if (wine) {
    program = std::getenv("QVTL_WINE") != nullptr ? std::getenv("QVTL_WINE") : "wine";
    argv = {program, WindowsCommand()};
    // Wine's neutral locale: code page 1252, English texts, UTF-8 file names.
    environment.insert_or_assign("LC_ALL", "C.UTF-8");
  }
  argv.insert(argv.end(), args.begin(), args.end());
  if (!settings.runner.empty() && !wine) {
    program = settings.runner.front();
    argv.front() = QVTL_COMMAND;
    argv.insert(argv.begin(), settings.runner.begin(), settings.runner.end());
  }
  std::vector<std::string> envp = EnvironmentWith(environment, settings.unset);
  std::vector<char*> argvPointers = NullTerminated(argv);
  std::vector<char*> envpPointers = NullTerminated(envp);

  int spawned = 0;
  {
    ScopedFileSizeLimit limit(settings.fileSizeLimit);
    ScopedFileSizeLimit dataLimit(settings.dataLimit, RLIMIT_DATA);
    spawned = posix_spawnp(&started.pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                           envpPointers.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipeEnds[1] != -1) close(pipeEnds[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    started.pid = -1;
  }
  return started;
}

// What the program has written to standard error so far.
std::string ErrorSoFar(const Started& started) { return ReadFile(started.capture->File("err")); }

// Waits for the program to end.
Result Finish(Started& started) {
  Result result;
  if (started.pid < 0) return result;
  int waitStatus = 0;
  while (waitpid(started.pid, &waitStatus, 0) == -1 && errno == EINTR) {
  }
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  if (started.outputKept) result.out = ReadFile(started.capture->File("out"));
  if (started.errorKept) result.err = ErrorSoFar(started);
  return result;
}

// Runs the program with `args` to its end.
Result Qvtl(const std::vector<std::string>& args, const RunSettings& settings = {}) {
  Started started = Start(args, settings);
  return Finish(started);
}

// Runs the program with `args` on a terminal of its own (a pseudo-terminal, 400 columns wide, so
// that no line wraps; Wine makes it the program's console), and gives in `out` everything the
// terminal was sent.
Result QvtlOnTerminal(const std::vector<std::string>& args, RunSettings settings = {}) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return {};
  }
  winsize size{};
  size.ws_col = 400;
  size.ws_row = 50;
  ioctl(terminal, TIOCSWINSZ, &size);
  settings.terminal = ptsname(terminal);
  Started started = Start(args, settings);
  // Read while it runs, so that a full terminal never holds it up; the end of the output shows
  // as an error (EIO) once every holder of the terminal's other side has gone.
  std::string shown;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  Result result = Finish(started);
  result.out = std::move(shown);
  return result;
}

// What a terminal sent shows, without its control sequences: Wine's console draws with cursor
// moves of its own, a step to the right (CSI n C) where a space would do.
std::string WithoutControlSequences(std::string_view sent) {
  std::string shown;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] != '\x1b' || i + 1 >= sent.size() || sent[i + 1] != '[') {
      shown += sent[i];
      continue;
    }
    std::size_t end = i + 2;
    while (end < sent.size() &&
           (std::isdigit(static_cast<unsigned char>(sent[end])) != 0 || sent[end] == ';' || sent[end] == '?'))
      ++end;
    if (end < sent.size() && sent[end] == 'C') shown += ' ';
    i = end;
  }
  return shown;
}

// Whether `text` holds a progress line of `file`: "<file>: <n> valid, <n> skipped".
bool HasProgressLine(std::string_view text, std::string_view file) {
  const auto number = [](std::string_view rest) {
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) ++digits;
    return digits;
  };
  const std::string start = std::string(file) + ": ";
  for (std::size_t at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
    std::string_view rest = text.substr(at + start.size());
    std::size_t digits = number(rest);
    if (digits == 0 || !rest.substr(digits).starts_with(" valid, ")) continue;
    rest.remove_prefix(digits + 8);
    digits = number(rest);
    if (digits > 0 && rest.substr(digits).starts_with(" skipped")) return true;
  }
  return false;
}

std::string Describe(const Result& result) {
  return "exit status " + std::to_string(result.status) + "\nstdout:\n" + result.out + "\nstderr:\n" +
         result.err;
}

Json ParseJson(const Result& result) {
  try {
    return Json::parse(result.out);  // fails on anything before or after the one object
  } catch (const nlohmann::json::exception& error) {
    ADD_FAILURE() << "standard output is not one JSON text: " << error.what() << "\n" << Describe(result);
    return Json();
  }
}

// ---------------------------------------------------------------------------------------------
// Fixture texts

constexpr std::string_view kUtf8Header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  ";

// The stored addresses and domains of the two worked examples of the list file format.
constexpr std::string_view kE1 = "sales@tessaline.example";
constexpr std::string_view kE2 = "spam@junk.example";
constexpr std::string_view kD1 = "zeta.example";
constexpr std::string_view kD2 = "alpha.example";  // sorts before kD1

std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

const std::string kEmailLoadedRow =
    Joined({"<ROW Email=\"", kE1, "\" Name=\"Sales &amp; &quot;Support&quot;\" Friend=\"TRUE\"/>"});
const std::string kEmailAddedRow = Joined({"<ROW Email=\"", kE2, "\" Name=\"", kE2, "\" Friend=\"FALSE\"/>"});
const std::string kDomainLoadedRow = Joined({"<ROW Domain=\"", kD1, "\" State=\"2\"/>"});
const std::string kDomainAddedRow = Joined({"<ROW Domain=\"", kD2, "\" State=\"3\"/>"});

// The worked example of the Email List: the loaded row E1 and the added enemy E2.
const std::string kWorkedEmailExample = EmailListText(kEmailLoadedRow + kEmailAddedRow);

// The worked example of the Domain List: D1 loaded, the enemy D2 added before it in key order.
const std::string kWorkedDomainExample = DomainListText(kDomainAddedRow + kDomainLoadedRow);

const std::string kEmailBefore = EmailListText(kEmailLoadedRow);
const std::string kDomainBefore = DomainListText(kDomainLoadedRow);

// Adds E2 and D2 as enemies; one friend is already in the list in other letter case, one is skipped.
constexpr std::string_view kBackupAddingE2AndD2 =
    "[General]\r\nProduct=Filtrano 4.0\r\n\r\n"
    "[Data - Friends]\r\n"
    "DATA_FRIENDS=SALES@Tessaline.example,1\r\n"
    "DATA_FRIENDS=bob smith@example.com,1\r\n"
    "\r\n"
    "[Data - Enemies]\r\n"
    "DATA_ENEMIES=spam@junk.example,1\r\n"
    "DATA_ENEMIES=alpha.example,3\r\n";

const std::string kRecords2 = "2 records imported into the Email and Domain List of Quorvalen Tessaline.";
const std::string kNotLocated = "The Filtrano 4.0 Backup File specified cannot be located.";

Json Lines(std::initializer_list<std::string> lines) {
  Json array = Json::array();
  for (const std::string& line : lines) array.push_back(line);
  return array;
}

Json RunJson(const std::string& file, const std::string& outcome, int added, int valid, int skipped,
             Json accepted, Json skippedLines, Json message) {
  Json run = Json::object();
  run["file"] = file;
  run["outcome"] = outcome;
  run["added"] = added;
  run["valid"] = valid;
  run["skipped"] = skipped;
  run["accepted"] = std::move(accepted);
  run["skipped_lines"] = std::move(skippedLines);
  run["message"] = std::move(message);
  return run;
}

Json DocumentJson(Json runs, Json saved, Json saveError) {
  Json document = Json::object();
  document["runs"] = std::move(runs);
  document["saved"] = std::move(saved);
  document["save_error"] = std::move(saveError);
  return document;
}

Json MissingRunJson(const std::string& file) {
  return RunJson(file, "missing", 0, 0, 0, Json::array(), Json::array(), kNotLocated);
}

class QvtlCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(ListFolder()); }

  fs::path ListFolder() const { return dir_.File("lists"); }
  std::string Lists() const { return ListFolder().string(); }
  // A list file's path as the program shows it: the list folder, its separator, the name.
  std::string Shown(std::string_view name) const { return Lists() + Separator() + std::string(name); }
  fs::path ListFile(std::string_view name) const { return ListFolder() / name; }
  // The note of an Email List that another program changed while the import ran.
  std::string ChangedEmailListNote() const {
    std::string note = "qvtl: \"";
    note += Lists() + "/EmailList.xml";
    note +=
        "\" was changed by another program after it was loaded: this import's additions were added to the "
        "changed file.\n";
    return note;
  }

  void WriteLists(std::string_view email, std::string_view domain) const {
    WriteFile(ListFile("EmailList.xml"), email);
    WriteFile(ListFile("DomainList.xml"), domain);
  }
  std::string Backup(std::string_view name, std::string_view content) const {
    WriteFile(dir_.File(name), content);
    return dir_.File(name).string();
  }
  std::set<std::string> FilesInListFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(ListFolder()))
      names.insert(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// import

TEST_F(QvtlCommandTest, ImportAddsNewRowsAndWritesBothListsOnceAtTheEnd) {
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string first = Backup("first.fbk", kBackupAddingE2AndD2);
  // The store of the first run serves the second: E2 is in it now, in other letter case.
  const std::string second = Backup("second.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=Spam@Junk.example,1\r\n");

  const Result result = Qvtl({"import", "--lists-dir", Lists(), "--json", first, second});

  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.err, "");
  const Json expected = DocumentJson(
      Json::array({RunJson(first, "completed", 2, 3, 1,
                           Lines({"[Data - Friends]", "DATA_FRIENDS=SALES@Tessaline.example,1", "",
                                  "[Data - Enemies]", "DATA_ENEMIES=spam@junk.example,1",
                                  "DATA_ENEMIES=alpha.example,3"}),
                           Lines({"DATA_FRIENDS=bob smith@example.com,1"}), kRecords2),
                   RunJson(second, "completed", 0, 1, 0,
                           Lines({"", "[Data - Enemies]", "DATA_ENEMIES=Spam@Junk.example,1"}), Json::array(),
                           "0 records imported into the Email and Domain List of Quorvalen Tessaline.")}),
      Lines({"DomainList.xml", "EmailList.xml"}), nullptr);
  EXPECT_EQ(ParseJson(result), expected);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
  EXPECT_EQ(FilesInListFolder(), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
}

// A value that a list holds in other letter case is not added, whatever row comes before it: a
// row without a key, or one that is not live, which the list's key passes over. Each list once
// holding the value twice does not load.
TEST_F(QvtlCommandTest, ValueHeldInOtherCaseAfterARowTheKeyPassesOverIsNotAddedAgain) {
  struct Leading {
    const char* name;
    std::string email;  // the attributes of the Email List's first row
    std::string domain;
  };
  const Leading leadings[] = {
      {"NoKey", "Name=\"n\" Friend=\"TRUE\"", "State=\"1\""},
      {"Superseded", "RowState=\"1\" Email=\"a@x.example\" Friend=\"TRUE\"",
       "RowState=\"1\" Domain=\"a.example\" State=\"1\""},
      {"Deleted", "RowState=\"2\" Email=\"a@x.example\" Friend=\"TRUE\"",
       "RowState=\"2\" Domain=\"a.example\" State=\"1\""},
      {"SupersededAndDeleted", "RowState=\"3\" Email=\"a@x.example\" Friend=\"TRUE\"",
       "RowState=\"3\" Domain=\"a.example\" State=\"1\""},
      {"FreeSlot", "RowState=\"32\" Email=\"a@x.example\" Friend=\"TRUE\"",
       "RowState=\"32\" Domain=\"a.example\" State=\"1\""},
      {"Inserted", "RowState=\"4\" Email=\"a@x.example\" Friend=\"TRUE\"",
       "RowState=\"4\" Domain=\"a.example\" State=\"1\""},
  };
  const std::string emailRow = "<ROW Email=\"Q@X.EXAMPLE\" Name=\"q\" Friend=\"FALSE\"/>";
  const std::string domainRow = "<ROW Domain=\"Q.EXAMPLE\" State=\"3\"/>";
  const std::string backup = Backup("b.fbk",
                                    "[Data - Friends]\r\nDATA_FRIENDS=q@x.example,1\r\n"
                                    "DATA_FRIENDS=q.example,3\r\n");
  for (const Leading& leading : leadings) {
    SCOPED_TRACE(leading.name);
    const std::string email = EmailListText("<ROW " + leading.email + "/>" + emailRow);
    const std::string domain = DomainListText("<ROW " + leading.domain + "/>" + domainRow, "<PARAMS/>");
    WriteLists(email, domain);

    const Result result = Qvtl({"import", "--lists-dir", Lists(), "--quiet", backup});

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), email);
    EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), domain);

    WriteLists(EmailListText("<ROW " + leading.email + "/>" + emailRow +
                             "<ROW Email=\"q@x.example\" Name=\"q\" Friend=\"TRUE\"/>"),
               DomainListText(
                   "<ROW " + leading.domain + "/>" + domainRow + "<ROW Domain=\"q.example\" State=\"2\"/>",
                   "<PARAMS/>"));
    const Result check =
        Qvtl({"check", ListFile("EmailList.xml").string(), ListFile("DomainList.xml").string()});
    EXPECT_EQ(check.status, 1) << Describe(check);
    EXPECT_EQ(check.err, ListFile("EmailList.xml").string() + ": Key violation.\n" +
                             ListFile("DomainList.xml").string() + ": Key violation.\n");
  }
}

TEST_F(QvtlCommandTest, ImportTellsAPersonTheMessageTheCountsAndTheSkippedLines) {
  WriteLists(kEmailBefore, kDomainBefore);
  // A skipped line that would colour the terminal is shown with its control character spelled out.
  const std::string backup = Backup(
      "b.fbk", std::string(kBackupAddingE2AndD2) + "\r\n[Data - Friends]\r\nDATA_FRIENDS=\x1b[31m red,1\r\n");

  const Result result = Qvtl({"import", "--lists-dir", Lists(), backup});

  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out, backup + ": " + kRecords2 + "\n" +
                            "  2 added, 3 valid, 2 skipped\n"
                            "  skipped: DATA_FRIENDS=bob smith@example.com,1\n"
                            "  skipped: DATA_FRIENDS=\\x1b[31m red,1\n"
                            "Saved " +
                            Shown("DomainList.xml") + "\nSaved " + Shown("EmailList.xml") + "\n");
  EXPECT_EQ(result.err, "");  // no progress line: standard error is not a terminal
}

// On a terminal (on Windows: a console) the text reaches the user as its characters: a file name
// and a skipped line outside ASCII, whatever the console's code page. Bytes of UTF-8 sent to a
// Windows console would show each byte as a character of its code page ("cafÃ©").
TEST_F(QvtlCommandTest, OnATerminalTextOutsideAsciiShowsAsItsCharacters) {
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = Backup("caf\xC3\xA9.fbk",
                                    "[Data - Friends]\r\n"
                                    "DATA_FRIENDS=new@example.com,1\r\n"
                                    "DATA_FRIENDS=m\xFCller at example.com,1\r\n");

  const Result result = QvtlOnTerminal({"import", "--lists-dir", Lists(), "--dry-run", backup});

  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_NE(result.out.find("caf\xC3\xA9.fbk: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("skipped: DATA_FRIENDS=m\xC3\xBCller at example.com,1"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("\xC3\x83"), std::string::npos) << result.out;  // no "Ã" of a byte shown alone
}

// The progress line shows when standard error is a terminal or a console, and only then.
TEST_F(QvtlCommandTest, ProgressLineShowsOnATerminal) {
  WriteLists(kEmailBefore, kDomainBefore);
  std::string lines = "[Data - Friends]\r\n";
  for (int i = 0; i < 200000; ++i) lines += "DATA_FRIENDS=friend" + std::to_string(i) + "@example.com,1\r\n";
  const std::string backup = Backup("many.fbk", lines);

  const Result onTerminal = QvtlOnTerminal({"import", "--lists-dir", Lists(), "--dry-run", backup});
  const Result redirected = Qvtl({"import", "--lists-dir", Lists(), "--dry-run", backup});

  ASSERT_EQ(onTerminal.status, 0) << Describe(onTerminal);
  EXPECT_TRUE(HasProgressLine(WithoutControlSequences(onTerminal.out), "many.fbk")) << onTerminal.out;
  ASSERT_EQ(redirected.status, 0) << Describe(redirected);
  EXPECT_FALSE(HasProgressLine(redirected.err, "many.fbk")) << redirected.err;
  EXPECT_FALSE(HasProgressLine(redirected.out, "many.fbk")) << redirected.out;
}

TEST_F(QvtlCommandTest, OutputThatNobodyReadsDoesNotStopTheListsBeingWritten) {
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  for (const char* form : {"--quiet", "--json"}) {
    SCOPED_TRACE(form);
    WriteLists(kEmailBefore, kDomainBefore);
    RunSettings settings;
    settings.outputReaderGone = true;

    const Result result = Qvtl({"import", "--lists-dir", Lists(), form, backup}, settings);

    EXPECT_LT(result.status, 128) << Describe(result);  // not ended by SIGPIPE
    EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
    EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
  }
}

TEST_F(QvtlCommandTest, FullStandardOutputIsAFailureWithItsReasonAndTheListsAreStillWritten) {
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  const std::string email = ListFile("EmailList.xml").string();
  const std::vector<std::vector<std::string>> commandLines{
      {"import", "--lists-dir", Lists(), backup},
      {"import", "--lists-dir", Lists(), "--json", backup},
      {"check", email},
      {"rewrite", email},
  };
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
    WriteLists(kEmailBefore, kDomainBefore);
    RunSettings settings;
    settings.outputFull = true;

    const Result result = Qvtl(args, settings);

    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.err, "qvtl: cannot write to standard output: "s + std::strerror(ENOSPC) + "\n");
    if (args[0] == "import") {
      EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
    }
  }
}

TEST_F(QvtlCommandTest, PathsAtTheEndAreShownWithTheirControlCharactersSpelledOut) {
  QVTL_SKIP_UNDER_WINE("Windows file names cannot hold control characters");
  const fs::path folder = dir_.File("lists\n\x1b[31m");
  const std::string shown = dir_.Path().string() + "/lists\\x0a\\x1b[31m";
  fs::create_directory(folder);
  WriteFile(folder / "EmailList.xml", kEmailBefore);
  WriteFile(folder / "DomainList.xml", kDomainBefore);
  fs::create_directory(folder / "EmailList.xml.bak");  // the copy, and so the Email List, fails
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);

  const Result import = Qvtl({"import", "--lists-dir", folder.string(), "--backup", "--quiet", backup});
  const Result check = Qvtl({"check", (folder / "EmailList.xml").string(), (folder / "nothing").string()});

  EXPECT_EQ(import.status, 1) << Describe(import);
  EXPECT_NE(import.out.find("\nSaved " + shown + "/DomainList.xml\n"), std::string::npos) << import.out;
  // The Email List's additions are kept beside it, as the window's Cancel keeps them.
  EXPECT_EQ(import.err, "qvtl: Cannot create file \"" + shown +
                            "/EmailList.xml.bak\". Is a directory. The list file itself was therefore not "
                            "replaced.\nqvtl: Not written into \"" +
                            shown + "/EmailList.xml\": 1 addition; this import's result is in \"" + shown +
                            "/EmailList.xml.imported\".\n");
  EXPECT_TRUE(fs::is_regular_file(folder / "EmailList.xml.imported"));
  EXPECT_EQ(check.out, shown + "/EmailList.xml: ok, 1 rows (1 live), 3 fields\n");
  EXPECT_EQ(check.err,
            shown + "/nothing: Cannot open file \"" + shown + "/nothing\". " + std::strerror(ENOENT) + "\n");
}

TEST_F(QvtlCommandTest, DryRunWritesNothingAndSaysSo) {
  WriteLists(kEmailBefore, kDomainBefore);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(ListFile("EmailList.xml"), old);
  fs::last_write_time(ListFile("DomainList.xml"), old);
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);

  const Result text = Qvtl({"import", "--lists-dir", Lists(), "--dry-run", "--backup", backup});
  const Result json = Qvtl({"import", "--lists-dir", Lists(), "--dry-run", "--json", "--quiet", backup});

  ASSERT_EQ(text.status, 0) << Describe(text);
  EXPECT_EQ(text.out, backup + ": " + kRecords2 + "\n" +
                          "  2 added, 3 valid, 1 skipped\n"
                          "  skipped: DATA_FRIENDS=bob smith@example.com,1\n"
                          "Dry run: no list file was written. Without --dry-run these would have been:\n"
                          "  " +
                          Shown("DomainList.xml") + "\n  " + Shown("EmailList.xml") + "\n");
  ASSERT_EQ(json.status, 0) << Describe(json);
  const Json document = ParseJson(json);
  EXPECT_EQ(document["runs"][0]["added"], 2);
  EXPECT_EQ(document["saved"], Json::array());
  EXPECT_EQ(document["save_error"], nullptr);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);
  EXPECT_EQ(fs::last_write_time(ListFile("EmailList.xml")), old);
  EXPECT_EQ(fs::last_write_time(ListFile("DomainList.xml")), old);
  EXPECT_EQ(FilesInListFolder(), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
}

TEST_F(QvtlCommandTest, MissingBackupFileEndsOnlyItsOwnRun) {
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string good = Backup("good.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=spam@junk.example,1\r\n");
  const std::vector<std::string> missingPaths{dir_.File("no-such.fbk").string(), dir_.Path().string(), ""};
  for (const std::string& missing : missingPaths) {
    SCOPED_TRACE("missing path: \"" + missing + "\"");
    WriteLists(kEmailBefore, kDomainBefore);

    const Result result = Qvtl({"import", "--lists-dir", Lists(), "--json", missing, good});

    EXPECT_EQ(result.status, 1) << Describe(result);
    const Json document = ParseJson(result);
    EXPECT_EQ(document["runs"][0], MissingRunJson(missing));
    EXPECT_EQ(document["runs"][1]["outcome"], "completed");
    EXPECT_EQ(document["runs"][1]["added"], 1);
    EXPECT_EQ(document["saved"], Lines({"EmailList.xml"}));
  }

  const Result text = Qvtl({"import", "--lists-dir", Lists(), missingPaths[0]});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, missingPaths[0] + ": " + kNotLocated + "\n");
  EXPECT_EQ(text.out, "No list changed: nothing was written.\n");
}

TEST_F(QvtlCommandTest, MissingListMeansNotRunWithTheLoadMessageAndEveryRunTriesAgain) {
  WriteFile(ListFile("DomainList.xml"), kDomainBefore);
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  const std::string message =
      WithPeriod("Cannot open file \"" + Shown("EmailList.xml") + "\". " + SystemText(ENOENT));

  const Result result = Qvtl({"import", "--lists-dir", Lists(), "--json", backup, backup});

  EXPECT_EQ(result.status, 1) << Describe(result);
  const Json notRun = RunJson(backup, "not run", 0, 0, 0, Json::array(), Json::array(), message);
  EXPECT_EQ(ParseJson(result), DocumentJson(Json::array({notRun, notRun}), Json::array(), nullptr));
  EXPECT_EQ(FilesInListFolder(), std::set<std::string>{"DomainList.xml"});  // nothing created
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);

  const Result text = Qvtl({"import", "--lists-dir", Lists(), backup});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, backup + ": " + message + "\n");
}

TEST_F(QvtlCommandTest, JsonHoldsBothSectionsWithHeadersTheEmptyTextAndCodePageText) {
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = Backup("both.fbk",
                                    "[Data - Friends]\n"
                                    "DATA_FRIENDS=a@b.example,1\n"
                                    "DATA_FRIENDS=A B,2\n"
                                    "DATA_FRIENDS=caf\xE9@b.example,1\n"
                                    "DATA_FRIENDS=nul\0x,1\n"
                                    "\n"
                                    "[Data - Enemies]\n"
                                    "DATA_ENEMIES=junk.example,3"s);  // no line break at the end

  const Result result = Qvtl({"import", "--lists-dir", Lists(), "--json", "--dry-run", backup});
  const Result cyrillic =
      Qvtl({"import", "--lists-dir", Lists(), "--json", "--dry-run", "--code-page", "windows-1251", backup});

  ASSERT_EQ(result.status, 0) << Describe(result);
  const Json expected =
      RunJson(backup, "completed", 3, 3, 2,
              Lines({"[Data - Friends]", "DATA_FRIENDS=a@b.example,1", "DATA_FRIENDS=caf\xC3\xA9@b.example,1",
                     "", "[Data - Enemies]", "DATA_ENEMIES=junk.example,3"}),
              Lines({"DATA_FRIENDS=A B,2", "DATA_FRIENDS=nul\0x,1"s}),
              "3 records imported into the Email and Domain List of Quorvalen Tessaline.");
  EXPECT_EQ(ParseJson(result)["runs"][0], expected);
  EXPECT_NE(result.out.find("DATA_FRIENDS=nul\\u0000x,1"), std::string::npos) << result.out;

  ASSERT_EQ(cyrillic.status, 0) << Describe(cyrillic);
  EXPECT_EQ(ParseJson(cyrillic)["runs"][0]["accepted"][2], "DATA_FRIENDS=caf\xD0\xB9@b.example,1");
}

// --json writes its object as it goes: a run with it needs about the memory of a run without it,
// however many lines it reports. Both runs get a heap of 48 MiB, which a document built whole
// (eight times its text, here about 15 MB) would not fit.
TEST_F(QvtlCommandTest, JsonOfManyLinesNeedsAboutTheMemoryOfTheTextReport) {
  QVTL_SKIP_UNDER_WINE("Wine takes more than the heap limit for itself");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory counts against the heap limit";
#endif
  WriteLists(kEmailBefore, kDomainBefore);
  std::string text = "[Data - Friends]\r\n";
  for (int i = 0; i < 300000; ++i)
    text += "DATA_FRIENDS=skipped line " + std::to_string(i) + " of many,1\r\n";
  const std::string backup = Backup("many.fbk", text);
  RunSettings settings;
  settings.dataLimit = rlim_t{48} << 20;

  const Result plain = Qvtl({"import", "--dry-run", "--quiet", "--lists-dir", Lists(), backup}, settings);
  const Result json =
      Qvtl({"import", "--dry-run", "--quiet", "--json", "--lists-dir", Lists(), backup}, settings);

  EXPECT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const Json document = ParseJson(json);
  ASSERT_EQ(document["runs"][0]["skipped_lines"].size(), 300000u);
  EXPECT_EQ(document["runs"][0]["skipped_lines"][299999], "DATA_FRIENDS=skipped line 299999 of many,1");
}

TEST_F(QvtlCommandTest, BackupKeepsEachReplacedFileAsBak) {
  WriteLists(kEmailBefore, kDomainBefore);
  WriteFile(ListFile("EmailList.xml.bak"), "an older backup");
  const std::string backup = Backup("b.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=spam@junk.example,1\r\n");

  const Result result = Qvtl({"import", "--lists-dir", Lists(), "--backup", "--json", backup});

  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(ParseJson(result)["saved"], Lines({"EmailList.xml"}));
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml.bak")), kEmailBefore);
  // The Domain List did not change, so it was not replaced and has no backup. The record beside
  // the copy tells a restore which file the import wrote.
  EXPECT_EQ(FilesInListFolder(), (std::set<std::string>{"DomainList.xml", "EmailList.xml",
                                                        "EmailList.xml.bak", "EmailList.xml.bak.stamp"}));
}

TEST_F(QvtlCommandTest, BackupIsTheReplacedFileItselfNotACopy) {
  QVTL_SKIP_UNDER_WINE("the file's identity is read with stat");
  WriteLists(kEmailBefore, kDomainBefore);
  struct stat before {};
  ASSERT_EQ(stat(ListFile("EmailList.xml").c_str(), &before), 0);
  const Result result =
      Qvtl({"import", "--lists-dir", Lists(), "--backup", "--quiet", Backup("b.fbk", kBackupAddingE2AndD2)});
  ASSERT_EQ(result.status, 0) << Describe(result);
  struct stat bak {};
  ASSERT_EQ(stat(ListFile("EmailList.xml.bak").c_str(), &bak), 0);
  EXPECT_EQ(bak.st_ino, before.st_ino);
  EXPECT_EQ(bak.st_nlink, 1u);
}

// What a restore finds, what it says and does.
struct RestoreCase {
  const char* name;
  std::function<void()> afterImport;  // what happens to the folder after the import
  int status;
  std::string out;  // with LISTS for the list folder
  std::string err;
  bool restored;  // both lists back as before the import, the copies gone
};

TEST_F(QvtlCommandTest, RestorePutsTheCopiesBackOrRefusesWithTheReason) {
  const std::string sep(1, Separator());
  const std::vector<RestoreCase> cases = {
      {"after an import", [] {}, 0,
       "put back LISTS" + sep + "EmailList.xml from LISTS" + sep + "EmailList.xml.bak\nput back LISTS" + sep +
           "DomainList.xml from LISTS" + sep + "DomainList.xml.bak\n",
       "", true},
      {"a list changed after the import",
       [this] { WriteFile(ListFile("DomainList.xml"), std::string(kDomainBefore) + " "); }, 1, "",
       "qvtl: \"LISTS" + sep + "DomainList.xml\" was changed after the import that made \"LISTS" + sep +
           "DomainList.xml.bak\": nothing was put back.\n",
       false},
      {"a copy without its record", [this] { fs::remove(ListFile("EmailList.xml.bak.stamp")); }, 1, "",
       "qvtl: \"LISTS" + sep + "EmailList.xml.bak\" has no record of the import that made it (\"LISTS" + sep +
           "EmailList.xml.bak.stamp\"): nothing was put back.\n",
       false},
      {"no copy",
       [this] {
         for (const char* name : {"EmailList.xml.bak", "DomainList.xml.bak"}) fs::remove(ListFile(name));
       },
       1, "",
       "qvtl: There is no copy of a list (\"EmailList.xml.bak\" or \"DomainList.xml.bak\") in \"LISTS" + sep +
           "\" to put back.\n",
       false},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(ListFolder())) fs::remove(entry.path());
    WriteLists(kEmailBefore, kDomainBefore);
    const Result imported = Qvtl(
        {"import", "--lists-dir", Lists(), "--backup", "--quiet", Backup("b.fbk", kBackupAddingE2AndD2)});
    ASSERT_EQ(imported.status, 0) << Describe(imported);
    c.afterImport();
    const std::string afterImportEmail = ReadFile(ListFile("EmailList.xml"));
    const Result result = Qvtl({"restore", "--lists-dir", Lists()});
    const auto withLists = [&](std::string text) {
      for (std::size_t at = text.find("LISTS"); at != std::string::npos; at = text.find("LISTS"))
        text.replace(at, 5, Lists());
      return text;
    };
    EXPECT_EQ(result.status, c.status) << Describe(result);
    EXPECT_EQ(result.out, withLists(c.out));
    EXPECT_EQ(result.err, withLists(c.err));
    if (c.restored) {
      EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
      EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);
      EXPECT_EQ(FilesInListFolder(), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
    } else {
      EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), afterImportEmail);
    }
  }
}

TEST_F(QvtlCommandTest, RefusedAddEndsTheRunAsFailedWithTheStoreMessage) {
  WriteLists(EmailListText(kEmailLoadedRow, "<PARAMS READONLY=\"TRUE\"/>"), kDomainBefore);
  const std::string backup = Backup("b.fbk", "[Data - Friends]\r\nDATA_FRIENDS=new@x.example,1\r\n");

  const Result result = Qvtl({"import", "--lists-dir", Lists(), "--json", backup});

  EXPECT_EQ(result.status, 1) << Describe(result);
  const Json expected = RunJson(backup, "failed", 0, 0, 0, Lines({"[Data - Friends]"}), Json::array(),
                                "cdsEmailList: Cannot modify a read-only dataset.");
  EXPECT_EQ(ParseJson(result), DocumentJson(Json::array({expected}), Json::array(), nullptr));
}

TEST_F(QvtlCommandTest, FailureWhileWritingAtTheEndIsTheSaveError) {
  QVTL_SKIP_UNDER_WINE("Windows has no file size limit of a process");
  // A list larger than the file size limit of the program: it loads, but cannot be written. The
  // program starts with SIGXFSZ at its default, so the write fails only if it ignores the signal.
  std::string rows;
  for (int i = 0; i < 2000; ++i) {
    const std::string address = "friend" + std::to_string(i) + "@example.com";
    rows += "<ROW Email=\"" + address + "\" Name=\"" + address + "\" Friend=\"TRUE\"/>";
  }
  const std::string bigEmailList = EmailListText(rows);
  ASSERT_GT(bigEmailList.size(), 100000u);
  WriteLists(bigEmailList, kDomainBefore);
  const std::string backup = Backup("b.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=spam@junk.example,1\r\n");

  const Result result =
      Qvtl({"import", "--lists-dir", Lists(), "--json", backup}, RunSettings{{}, rlim_t{65536}});

  EXPECT_EQ(result.status, 1) << Describe(result);
  const Json document = ParseJson(result);
  EXPECT_EQ(document["runs"][0]["outcome"], "completed");
  EXPECT_EQ(document["saved"], Json::array());
  // Not even the result beside the list fits under the limit: the additions are said to be lost.
  EXPECT_EQ(document["save_error"],
            "Cannot create file \"" + Shown("EmailList.xml") + "\". " + std::strerror(EFBIG) +
                "\nLost: 1 addition to \"" + Shown("EmailList.xml") +
                "\"; this import's result could not be kept beside it either. Cannot create file \"" +
                Shown("EmailList.xml.imported") + "\". " + std::strerror(EFBIG));
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), bigEmailList);
  EXPECT_EQ(FilesInListFolder(), (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
}

TEST_F(QvtlCommandTest, BackupFileWithoutEndStopsWithTheMemoryMessageAndChangesNoList) {
  QVTL_SKIP_UNDER_WINE("no /dev/zero; LineReaderTest holds the longest line there");
  WriteLists(kEmailBefore, kDomainBefore);

  const Result endless = Qvtl({"import", "--lists-dir", Lists(), "/dev/zero"});
  const Result json = Qvtl({"import", "--lists-dir", Lists(), "--json", "/dev/zero"});

  EXPECT_EQ(endless.status, 1) << Describe(endless);
  EXPECT_EQ(endless.err, "/dev/zero: Insufficient memory for this operation.\n");
  EXPECT_EQ(endless.out, "  0 added, 0 valid, 0 skipped\nNo list changed: nothing was written.\n");
  EXPECT_EQ(json.status, 1) << Describe(json);
  EXPECT_EQ(ParseJson(json)["runs"][0]["message"], "Insufficient memory for this operation.");
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);
}

TEST_F(QvtlCommandTest, WithoutListsDirTheListFolderIsTheWindowsOne) {
  QVTL_SKIP_UNDER_WINE("the shell's folder there is tested with the platform layer");
  const fs::path data = dir_.File("data");
  const fs::path folder = data / "Quorvalen" / "Pavrok" / "Tessaline";
  fs::create_directories(folder);
  WriteFile(folder / "EmailList.xml", kEmailBefore);
  WriteFile(folder / "DomainList.xml", kDomainBefore);
  const std::string backup = Backup("b.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=spam@junk.example,1\r\n");

  const Result result =
      Qvtl({"import", "--json", backup}, RunSettings{{{"XDG_DATA_HOME", data.string()}}, {}});

  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(ParseJson(result)["saved"], Lines({"EmailList.xml"}));
  EXPECT_EQ(ReadFile(folder / "EmailList.xml"), kWorkedEmailExample);
}

// Without an absolute XDG_DATA_HOME or HOME there is no folder of the user's below which the
// lists could be: the import is refused, naming both, and touches nothing.
TEST_F(QvtlCommandTest, WithoutListsDirAndWithoutAnAbsoluteHomeTheImportIsRefused) {
  QVTL_SKIP_UNDER_WINE("Windows takes the folder from the shell");
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::set<std::string> unset;
  } cases[] = {
      {"both unset", {}, {"HOME", "XDG_DATA_HOME"}},
      {"relative home", {{"HOME", "home"}}, {"XDG_DATA_HOME"}},
      {"both relative", {{"HOME", "home"}, {"XDG_DATA_HOME", "data"}}, {}},
      {"both empty", {{"HOME", ""}, {"XDG_DATA_HOME", ""}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    settings.environment = c.environment;
    settings.unset = c.unset;
    for (const char* mode : {"--quiet", "--dry-run", "--json"}) {
      const Result result = Qvtl({"import", mode, backup}, settings);
      EXPECT_EQ(result.status, 1) << Describe(result);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "qvtl: The list folder is not known: neither XDG_DATA_HOME nor HOME is set to an absolute "
                "path. Set one of them, or give the folder with --lists-dir.\n");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The same import on both systems: one comparison, so the same lists

// The lists that one program wrote.
struct WrittenLists {
  std::string email;
  std::string domain;
  std::string emailAsUtf8;  // what `qvtl rewrite --utf8` makes of the Email List, when asked for
};

class BothSystemsTest : public QvtlCommandTest {
 protected:
  // Imports `backup` into the lists `email` and `domain` with this system's program ("here") and
  // with the Windows one ("windows"): the lists each wrote.
  std::map<std::string, WrittenLists> ImportOnBoth(std::string_view email, std::string_view domain,
                                                   std::string_view backup, bool asUtf8 = false) {
    const std::string path = Backup("both.fbk", backup);
    std::map<std::string, WrittenLists> written;
    for (const bool native : {true, false}) {
      const std::string program = native ? "here" : "windows";
      WriteLists(email, domain);
      RunSettings settings;
      settings.native = native;
      const Result result = Qvtl({"import", "--lists-dir", Lists(), "--quiet", path}, settings);
      EXPECT_EQ(result.status, 0) << program << "\n" << Describe(result).substr(0, 2000);
      WrittenLists& lists = written[program];
      lists.email = ReadFile(ListFile("EmailList.xml"));
      lists.domain = ReadFile(ListFile("DomainList.xml"));
      if (asUtf8) {
        const Result utf8 = Qvtl({"rewrite", "--utf8", ListFile("EmailList.xml").string()}, settings);
        EXPECT_EQ(utf8.status, 0) << program << "\n" << Describe(utf8);
        lists.emailAsUtf8 = utf8.out;
      }
    }
    return written;
  }

  // Expects both programs to have written the same lists, and returns this system's.
  static WrittenLists Same(const std::map<std::string, WrittenLists>& written) {
    const WrittenLists& here = written.at("here");
    const WrittenLists& windows = written.at("windows");
    EXPECT_TRUE(here.email == windows.email) << "the Email Lists differ";
    EXPECT_TRUE(here.domain == windows.domain) << "the Domain Lists differ";
    EXPECT_TRUE(here.emailAsUtf8 == windows.emailAsUtf8) << "the Email Lists in UTF-8 differ";
    return here;
  }
};

// The Windows program and this system's write the same lists, byte for byte, from the same
// lists and backup file: added rows, letter-case twins, text beyond ASCII in the code page, the
// key order of the Domain List, and the UTF-8 form of a rewrite.
TEST_F(BothSystemsTest, ListsWrittenOnWindowsEqualThoseWrittenHere) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows program (QVTL_WINDOWS_COMMAND)";
  const std::string email = EmailListText(kEmailLoadedRow +
                                          "<ROW Email=\"caf\xE9@x.example\" Name=\"Ren\xE9"
                                          "e\" Friend=\"TRUE\"/>");
  const std::string domain = DomainListText(kDomainLoadedRow +
                                            "<ROW Domain=\"b\xFC"
                                            "cher.example\" State=\"3\"/>");
  const std::string backup = std::string(
      "[Data - Friends]\r\n"
      "DATA_FRIENDS=CAF\xC9@X.example,1\r\n"
      "DATA_FRIENDS=m\xFCller@x.example,1\r\n"
      "DATA_FRIENDS=Sales@Tessaline.Example,1\r\n"
      "DATA_FRIENDS=new@x.example,1\r\n"
      "\r\n"
      "[Data - Enemies]\r\n"
      "DATA_ENEMIES=spam@junk.example,1\r\n"
      "DATA_ENEMIES=bucher.example,3\r\n"
      "DATA_ENEMIES=B\xDC"
      "CHER.example,3\r\n"
      "DATA_ENEMIES=alpha.example,3\r\n");
  const WrittenLists here = Same(ImportOnBoth(email, domain, backup, true));
  EXPECT_NE(here.email.find("m\xFCller@x.example"), std::string::npos);
  EXPECT_NE(here.domain.find("alpha.example"), std::string::npos);
}

std::string Upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// Every two printable ASCII characters in an address and in a domain, as friends, and again in
// capitals as enemies, which both programs refuse as already there: the Domain List, written in
// key order, holds domains that first differ at every pair of characters.
TEST_F(BothSystemsTest, AsciiEntriesWriteTheSameListsOnBothSystems) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows program (QVTL_WINDOWS_COMMAND)";
  std::string friends = "[Data - Friends]\r\n";
  std::string enemies = "[Data - Enemies]\r\n";
  for (char a = 0x20; a <= 0x7E; ++a) {
    for (char b = 0x20; b <= 0x7E; ++b) {
      const std::string pair{a, b};
      friends += "DATA_FRIENDS=x" + pair + "y.example,3\r\nDATA_FRIENDS=" + pair + "@x.example,1\r\n";
      enemies +=
          "DATA_ENEMIES=" + Upper("x" + pair + "y.example,3\r\nDATA_ENEMIES=" + pair + "@x.example,1\r\n");
    }
  }
  // The example: domains that first differ at a punctuation character.
  friends += "DATA_FRIENDS=a_b.example,3\r\nDATA_FRIENDS=a-b.example,3\r\nDATA_FRIENDS=a.example,3\r\n";
  const WrittenLists here = Same(ImportOnBoth(kEmailBefore, kDomainBefore, friends + "\r\n" + enemies));
  const std::string& email = here.email;
  const std::string& domain = here.domain;
  EXPECT_NE(email.find("<ROW Email=\"!~@x.example\""), std::string::npos);
  EXPECT_EQ(email.find("@X.EXAMPLE"), std::string::npos);  // every enemy was there as a friend
  const std::size_t hyphen = domain.find("\"a-b.example\"");
  const std::size_t dot = domain.find("\"a.example\"");
  const std::size_t underscore = domain.find("\"a_b.example\"");
  ASSERT_NE(underscore, std::string::npos);
  EXPECT_LT(hyphen, dot);
  EXPECT_LT(dot, underscore);
}

// The benchmark's data set at a tenth of its size (100,000 addresses, 20,000 domains, a backup
// file of 200,000 lines): the whole import, byte for byte.
TEST_F(BothSystemsTest, BenchmarkDataWritesTheSameListsOnBothSystems) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows program (QVTL_WINDOWS_COMMAND)";
  bench::DataSet data(bench::DataSetSize::AtScale(0.1), 20240318);
  bench::StringSink email;
  bench::StringSink domain;
  bench::StringSink backup;
  data.WriteEmailList(email);
  data.WriteDomainList(domain);
  data.WriteBackupFile(backup);
  const WrittenLists here = Same(ImportOnBoth(email.Buffer(), domain.Buffer(), backup.Buffer()));
  EXPECT_GT(here.email.size(), email.Buffer().size());
  EXPECT_GT(here.domain.size(), domain.Buffer().size());
}

// Letters that Windows takes for two (the sharp s, the ash, the oe, the thorn), in the lists and
// in the backup file, each way round: neither program adds what the other takes for a duplicate.
// And every character of Windows-1252 between two letters of a domain, with the ASCII texts that
// they could stand for: the same rows, in the same order.
TEST_F(BothSystemsTest, LettersBeyondAsciiWriteTheSameListsOnBothSystems) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows program (QVTL_WINDOWS_COMMAND)";
  struct Twin {
    std::string letters;
    std::string ascii;
  };
  const std::vector<Twin> twins = {
      {"stra\xDF"
       "e",
       "STRASSE"},
      {"\xE6rzte", "aerzte"},
      {"\xC6rzte", "AErzte"},
      {"\x9C"
       "uvre",
       "OEUVRE"},
      {"\x8C"
       "uvre",
       "oeuvre"},
      {"\xFEing", "THING"},
      {"\xDEing", "thing"},
  };
  std::string emailRows;
  std::string backup = "[Data - Friends]\r\n";
  for (std::size_t i = 0; i < twins.size(); ++i) {
    // The list holds the letters at one address and the ASCII text at another; the backup file
    // offers each address the other way.
    const Twin& twin = twins[i];
    const std::string one = "@one" + std::to_string(i) + ".example";
    const std::string two = "@two" + std::to_string(i) + ".example";
    emailRows += "<ROW Email=\"" + twin.letters + one + "\" Friend=\"TRUE\"/>";
    emailRows += "<ROW Email=\"" + twin.ascii + two + "\" Friend=\"TRUE\"/>";
    backup += "DATA_FRIENDS=" + twin.ascii + one + ",1\r\n";
    backup += "DATA_FRIENDS=" + twin.letters + two + ",1\r\n";
    const std::string domain = twin.letters + std::to_string(i) + ".example";
    const std::string ascii = twin.ascii + std::to_string(i) + ".example";
    backup += "DATA_FRIENDS=" + domain + ",3\r\nDATA_FRIENDS=" + ascii + ",3\r\n";
  }
  for (int c = 1; c < 256; ++c) {
    // Line ends end the line; the ordinal indicators are the one pair that the two order apart.
    if (c == '\n' || c == '\r' || c == 0xAA || c == 0xBA) continue;
    backup += "DATA_FRIENDS=x" + std::string(1, static_cast<char>(c)) + "y.example,3\r\n";
  }
  for (const char* ascii :
       {"xy", "x...y", "xssy", "xaey", "xoey", "xthy", "xtmy", "x1y", "x2y", "xay", "x y"}) {
    backup += std::string("DATA_FRIENDS=") + ascii + ".example,3\r\n";
  }
  const WrittenLists here = Same(ImportOnBoth(EmailListText(emailRows), kDomainBefore, backup));
  const std::string& email = here.email;
  const std::string& domain = here.domain;
  EXPECT_EQ(email, EmailListText(emailRows));  // nothing added
  EXPECT_NE(domain.find("\"stra\xDF"
                        "e0.example\""),
            std::string::npos);
  EXPECT_EQ(domain.find("\"STRASSE0.example\""), std::string::npos);
  EXPECT_EQ(domain.find("\"thing6.example\""), std::string::npos);
  EXPECT_NE(domain.find("\"x\x99y.example\""), std::string::npos);
}

// A list written by an older build of this system's program, which took the sharp s, the ash, the
// oe and the thorn for letters of their own, can hold a value twice as the mail application sees
// it: the mail application refuses to load such a list, and so does the importer, with the same
// message, on both systems. The list is left as it is, byte for byte, and nothing is written.
TEST_F(QvtlCommandTest, OlderListHoldingTwinsThatNowCompareEqualIsAKeyViolation) {
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  const std::pair<std::string, std::string> twins[] = {
      {"stra\xDF"
       "e@x.example",
       "strasse@x.example"},
      {"\xC6rzte@x.example", "aerzte@x.example"},
      {"\x9C"
       "uvre@x.example",
       "OEUVRE@x.example"},
      {"\xDEing@x.example", "thing@x.example"},
  };
  for (const auto& [twin, ascii] : twins) {
    SCOPED_TRACE(ascii);
    const std::string email =
        EmailListText(kEmailLoadedRow + "<ROW Email=\"" + twin + "\" Friend=\"TRUE\"/>" + "<ROW Email=\"" +
                      ascii + "\" Friend=\"FALSE\"/>");
    WriteLists(email, kDomainBefore);
    const Result result = Qvtl({"import", "--lists-dir", Lists(), backup});
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.err, backup + ": Key violation.\n");
    EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), email);
    EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);
    EXPECT_EQ(FilesInListFolder(), (std::set<std::string>{"EmailList.xml", "DomainList.xml"}));
    const Result check = Qvtl({"check", ListFile("EmailList.xml").string()});
    EXPECT_EQ(check.status, 1) << Describe(check);
    EXPECT_EQ(check.err, ListFile("EmailList.xml").string() + ": Key violation.\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Two imports at once

// Waits until the program has written something to standard error, or has run for ten seconds.
void AwaitErrorOutput(const Started& started) {
  for (int i = 0; i < 1000 && ErrorSoFar(started).empty(); ++i) usleep(10000);
}

TEST_F(QvtlCommandTest, TwoImportsAtOnceKeepBothSetsOfAdditions) {
  const std::string first = Backup("first.fbk",
                                   "[Data - Friends]\r\nDATA_FRIENDS=first@one.example,1\r\n"
                                   "DATA_FRIENDS=one.example,3\r\n");
  const std::string second = Backup("second.fbk",
                                    "[Data - Enemies]\r\nDATA_ENEMIES=second@two.example,1\r\n"
                                    "DATA_ENEMIES=two.example,3\r\n");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteLists(kEmailBefore, kDomainBefore);

    Started a = Start({"import", "--lists-dir", Lists(), "--quiet", first});
    Started b = Start({"import", "--lists-dir", Lists(), "--quiet", second});
    const Result resultA = Finish(a);
    const Result resultB = Finish(b);

    ASSERT_EQ(resultA.status, 0) << Describe(resultA);
    ASSERT_EQ(resultB.status, 0) << Describe(resultB);
    const std::string email = ReadFile(ListFile("EmailList.xml"));
    const std::string domain = ReadFile(ListFile("DomainList.xml"));
    EXPECT_NE(email.find("first@one.example"), std::string::npos) << email;
    EXPECT_NE(email.find("second@two.example"), std::string::npos) << email;
    EXPECT_NE(domain.find("\"one.example"), std::string::npos) << domain;
    EXPECT_NE(domain.find("\"two.example"), std::string::npos) << domain;
  }
}

TEST_F(QvtlCommandTest, ImportWhileAnotherHoldsTheListsWaitsOrFailsAtOnce) {
  QVTL_SKIP_UNDER_WINE("this test holds the lists by the POSIX lock; WindowsFilesTest holds the Windows one");
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  const std::string heldBy = "nother import holds the lists in \"" + Lists() + "/\"";
  std::optional<platform::FolderHold> other = platform::FolderHold::TryAcquire(Lists());
  ASSERT_TRUE(other);

  const Result noWait = Qvtl({"import", "--lists-dir", Lists(), "--no-wait", "--json", backup});
  EXPECT_EQ(noWait.status, 1) << Describe(noWait);
  const Json notRun = RunJson(backup, "not run", 0, 0, 0, Json::array(), Json::array(), "A" + heldBy + ".");
  EXPECT_EQ(ParseJson(noWait), DocumentJson(Json::array({notRun}), Json::array(), nullptr));
  const Result noWaitText = Qvtl({"import", "--lists-dir", Lists(), "--no-wait", backup});
  EXPECT_EQ(noWaitText.status, 1);
  EXPECT_EQ(noWaitText.err, backup + ": A" + heldBy + ".\n");

  // Neither a dry run nor a check takes the lists.
  EXPECT_EQ(Qvtl({"import", "--lists-dir", Lists(), "--dry-run", "--quiet", backup}).status, 0);
  EXPECT_EQ(Qvtl({"check", ListFile("EmailList.xml").string()}).status, 0);

  Started waiting = Start({"import", "--lists-dir", Lists(), "--quiet", backup});
  AwaitErrorOutput(waiting);
  EXPECT_EQ(ErrorSoFar(waiting), "qvtl: a" + heldBy + "; waiting for it to end\n");
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
  other.reset();
  const Result waited = Finish(waiting);
  EXPECT_EQ(waited.status, 0) << Describe(waited);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
}

TEST_F(QvtlCommandTest, RestoreWaitsWhileAnImportHoldsTheLists) {
  QVTL_SKIP_UNDER_WINE("this test holds the lists by the POSIX lock");
  WriteLists(kEmailBefore, kDomainBefore);
  ASSERT_EQ(
      Qvtl({"import", "--lists-dir", Lists(), "--backup", "--quiet", Backup("b.fbk", kBackupAddingE2AndD2)})
          .status,
      0);
  std::optional<platform::FolderHold> other = platform::FolderHold::TryAcquire(Lists());
  ASSERT_TRUE(other);
  Started waiting = Start({"restore", "--lists-dir", Lists()});
  AwaitErrorOutput(waiting);
  EXPECT_EQ(ErrorSoFar(waiting),
            "qvtl: another import holds the lists in \"" + Lists() + "/\"; waiting for it to end\n");
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
  other.reset();
  const Result restored = Finish(waiting);
  EXPECT_EQ(restored.status, 0) << Describe(restored);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);
}

// Waits until the program holds `path` open, or has run for ten seconds.
void AwaitOpenBy(const Started& started, const std::string& path) {
  const fs::path descriptors = "/proc/" + std::to_string(started.pid) + "/fd";
  for (int i = 0; i < 1000; ++i) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
      if (fs::read_symlink(entry.path(), error) == path) return;
    }
    usleep(10000);
  }
  ADD_FAILURE() << "the program never opened " << path;
}

TEST_F(QvtlCommandTest, EndRequestedWhileWaitingForTheListsEndsAtOnceAndWritesNothing) {
  QVTL_SKIP_UNDER_WINE("this test holds the lists by the POSIX lock and signals the program");
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  std::optional<platform::FolderHold> other = platform::FolderHold::TryAcquire(Lists());
  ASSERT_TRUE(other);
  Started waiting = Start({"import", "--lists-dir", Lists(), "--quiet", backup});
  AwaitErrorOutput(waiting);
  ASSERT_EQ(kill(waiting.pid, SIGTERM), 0);
  const Result ended = Finish(waiting);
  EXPECT_EQ(ended.status, 1) << Describe(ended);
  EXPECT_NE(ended.err.find("qvtl: the system asked the program to end\n"), std::string::npos) << ended.err;
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);
}

TEST_F(QvtlCommandTest, EndRequestedDuringARunWritesWhatWasAdded) {
  QVTL_SKIP_UNDER_WINE("the import is held up by a named pipe and signalled");
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    WriteLists(kEmailBefore, kDomainBefore);
    // The first backup file adds E2 and D2; the second gives its lines only when this test writes
    // them, after the signal: its run stops at its first entry line, and the third is not read.
    const std::string first = Backup("first.fbk", kBackupAddingE2AndD2);
    const std::string slow = dir_.File("slow.fbk").string();
    fs::remove(slow);
    ASSERT_EQ(mkfifo(slow.c_str(), 0600), 0);
    const int lines = open(slow.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lines, 0);
    const std::string third = Backup("third.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=never@x.example,1\r\n");
    Started import = Start({"import", "--lists-dir", Lists(), "--quiet", first, slow, third});
    AwaitOpenBy(import, slow);
    ASSERT_EQ(kill(import.pid, signal), 0);
    usleep(100000);
    const std::string late = "[Data - Enemies]\r\nDATA_ENEMIES=late@x.example,1\r\n";
    ASSERT_EQ(write(lines, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    close(lines);
    const Result result = Finish(import);
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
    EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
    EXPECT_EQ(result.err, slow + ": the system asked the program to end.\n" +
                              "qvtl: the system asked the program to end; writing what was added\n")
        << result.err;
  }
}

TEST_F(QvtlCommandTest, RowAddedByAnotherProgramWhileTheImportRanIsKept) {
  QVTL_SKIP_UNDER_WINE("the import is held up by a named pipe and watched through /proc");
  WriteLists(kEmailBefore, kDomainBefore);
  // A backup file that gives its lines only when this test writes them: the import has loaded
  // the lists and waits for its lines meanwhile.
  const std::string backup = dir_.File("slow.fbk").string();
  ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0);
  const int lines = open(backup.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lines, 0);
  Started import = Start({"import", "--lists-dir", Lists(), "--quiet", backup});
  AwaitOpenBy(import, backup);

  const std::string theirRow = "<ROW Email=\"theirs@x.example\" Name=\"theirs\" Friend=\"TRUE\"/>";
  WriteFile(dir_.File("their.xml"), EmailListText(kEmailLoadedRow + theirRow));
  fs::rename(dir_.File("their.xml"), ListFile("EmailList.xml"));
  EXPECT_EQ(write(lines, kBackupAddingE2AndD2.data(), kBackupAddingE2AndD2.size()),
            static_cast<ssize_t>(kBackupAddingE2AndD2.size()));
  close(lines);
  const Result result = Finish(import);

  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), EmailListText(kEmailLoadedRow + theirRow + kEmailAddedRow));
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
  EXPECT_EQ(result.err, ChangedEmailListNote());
}

// Another program renames its edit into place while the import flushes its new Email List: strace
// holds every flush (fsync) of the import for a second, so the edit lands between the import's
// first look at the list and its rename, every time.
TEST_F(QvtlCommandTest, EditMadeWhileTheNewListIsFlushedIsKept) {
  QVTL_SKIP_UNDER_WINE("strace holds up this system's program");
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = dir_.File("backup.fbk").string();
  WriteFile(backup, kBackupAddingE2AndD2);
  RunSettings settings;
  settings.runner = {
      "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_exit=1000000"};
  // LeakSanitizer cannot work in a traced program (the sanitizer build).
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  settings.environment["ASAN_OPTIONS"] =
      (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
  Started import = Start({"import", "--lists-dir", Lists(), "--quiet", backup}, settings);
  auto flushing = [&] {
    for (const auto& entry : fs::directory_iterator(ListFolder()))
      if (entry.path().filename().string().starts_with(".EmailList.xml.")) return true;
    return false;
  };
  for (int waited = 0; !flushing() && waited < 1000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(flushing()) << Describe(Finish(import));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // written by now, in its flush

  const std::string theirRow = "<ROW Email=\"theirs@x.example\" Name=\"theirs\" Friend=\"TRUE\"/>";
  WriteFile(dir_.File("their.xml"), EmailListText(kEmailLoadedRow + theirRow));
  fs::rename(dir_.File("their.xml"), ListFile("EmailList.xml"));
  const Result result = Finish(import);

  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), EmailListText(kEmailLoadedRow + theirRow + kEmailAddedRow));
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
  EXPECT_EQ(result.err, ChangedEmailListNote());
  EXPECT_EQ(std::distance(fs::directory_iterator(ListFolder()), fs::directory_iterator()), 2);
}

// ---------------------------------------------------------------------------------------------
// check

struct CheckCase {
  const char* name;
  const char* fileName;
  std::string content;
  std::vector<std::string> options;
  std::string report;  // after "<file>: "
  bool loads;
};

const std::string kNarrowEmailList = Packet(EmailFields(kNarrowEmailField), kEmailLoadedRow);
const std::string kCaseTwins = EmailListText(
    "<ROW Email=\"a@x.example\" Name=\"a\" Friend=\"TRUE\"/>"
    "<ROW Email=\"A@X.example\" Name=\"b\" Friend=\"FALSE\"/>");
const std::string kWithDeletedRow = EmailListText(
    kEmailLoadedRow + "<ROW RowState=\"2\" Email=\"gone@x.example\" Friend=\"TRUE\"/>" + kEmailAddedRow);

std::string WithEndTag(std::string text, std::string_view endTag) {
  return text.replace(text.find("</ROWDATA>"), 10, endTag);
}
const std::string kBrokenEndTag = WithEndTag(kWorkedEmailExample, "</ROWDATA_>");
const std::string kFieldWithoutType = Packet(EmailFields() + "<FIELD attrname=\"T\"/>", kEmailLoadedRow);

class CheckTest : public QvtlCommandTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, PrintsOneLineAndExitsByWhetherTheFileLoads) {
  const CheckCase& c = GetParam();
  const fs::path file = dir_.File(c.fileName);
  if (std::string_view(c.name) != "MissingFile") WriteFile(file, c.content);
  std::vector<std::string> args{"check"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(file.string());

  const Result result = Qvtl(args);

  std::string report = c.report;
  if (const auto at = report.find("%PATH%"); at != std::string::npos) report.replace(at, 6, file.string());
  const std::string line = file.string() + ": " + report + "\n";
  EXPECT_EQ(result.status, c.loads ? 0 : 1) << Describe(result);
  EXPECT_EQ(result.out, c.loads ? line : "");
  EXPECT_EQ(result.err, c.loads ? "" : line);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckTest,
    ::testing::Values(
        CheckCase{
            "GoodEmailList", "EmailList.xml", kWorkedEmailExample, {}, "ok, 2 rows (2 live), 3 fields", true},
        CheckCase{"DeletedRowIsNotLive",
                  "EmailList.xml",
                  kWithDeletedRow,
                  {},
                  "ok, 3 rows (2 live), 3 fields",
                  true},
        CheckCase{"GoodDomainListByNameInAnyCase",
                  "domainlist.XML",
                  kWorkedDomainExample,
                  {},
                  "ok, 2 rows (2 live), 2 fields",
                  true},
        CheckCase{"NarrowEmailFieldAsEmailList",
                  "EmailList.xml",
                  kNarrowEmailList,
                  {},
                  "cdsEmailList: Size mismatch for field 'Email', expecting: 256 actual: 100",
                  false},
        CheckCase{"NarrowEmailFieldAsTable",
                  "other.xml",
                  kNarrowEmailList,
                  {},
                  "ok, 1 rows (1 live), 3 fields",
                  true},
        CheckCase{"AsEmailWhateverTheName",
                  "other.xml",
                  kNarrowEmailList,
                  {"--as", "email"},
                  "cdsEmailList: Size mismatch for field 'Email', expecting: 256 actual: 100",
                  false},
        CheckCase{"EmailListAsDomainList",
                  "EmailList.xml",
                  kWorkedEmailExample,
                  {"--as", "domain"},
                  "cdsDomainList: Field 'Domain' not found",
                  false},
        CheckCase{"CaseTwinsBreakTheStoresKey", "EmailList.xml", kCaseTwins, {}, "Key violation.", false},
        CheckCase{"CaseTwinsLoadAsATable",
                  "EmailList.xml",
                  kCaseTwins,
                  {"--as", "table"},
                  "ok, 2 rows (2 live), 3 fields",
                  true},
        CheckCase{"NotAPacket", "EmailList.xml", "hello", {}, "Mismatch in datapacket. (at byte 0)", false},
        CheckCase{
            "BrokenEndTagIsPlaced",
            "EmailList.xml",
            kBrokenEndTag,
            {},
            "Mismatch in datapacket. (at byte " + std::to_string(kBrokenEndTag.find("</ROWDATA_>")) + ")",
            false},
        CheckCase{"BadFieldIsPlacedAsATableToo",
                  "other.xml",
                  kFieldWithoutType,
                  {},
                  "Invalid field type. (at byte " +
                      std::to_string(kFieldWithoutType.find("<FIELD attrname=\"T\"")) + ")",
                  false},
        CheckCase{"MissingFile",
                  "EmailList.xml",
                  "",
                  {},
                  std::string("Cannot open file \"") + "%PATH%" + "\". " + SystemText(ENOENT),
                  false}),
    [](const ::testing::TestParamInfo<CheckCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(QvtlCommandTest, ListThatIsANamedPipeIsRefusedByEverySubcommand) {
  QVTL_SKIP_UNDER_WINE("Windows has no named pipes in the file system");
  WriteFile(ListFile("DomainList.xml"), kDomainBefore);
  const std::string email = ListFile("EmailList.xml").string();
  ASSERT_EQ(mkfifo(email.c_str(), 0600), 0);
  const std::string refused = "Cannot open file \"" + email + "\". Not a regular file";
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);

  const Result import = Qvtl({"import", "--lists-dir", Lists(), backup});
  const Result check = Qvtl({"check", email});
  const Result rewrite = Qvtl({"rewrite", email});

  EXPECT_EQ(import.status, 1) << Describe(import);
  EXPECT_EQ(import.err, backup + ": " + refused + ".\n");
  EXPECT_EQ(check.status, 1) << Describe(check);
  EXPECT_EQ(check.err, email + ": " + refused + "\n");
  EXPECT_EQ(rewrite.status, 1) << Describe(rewrite);
  EXPECT_EQ(rewrite.err, refused + "\n");
  EXPECT_TRUE(fs::is_fifo(email));
}

// A backup file that is a named pipe is read as a stream: the import waits for a program to open
// it for writing and reads what it writes, to its end.
TEST_F(QvtlCommandTest, BackupFileThatIsANamedPipeIsReadAsItsWriterWritesIt) {
  QVTL_SKIP_UNDER_WINE("Windows has no named pipes in the file system");
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = dir_.File("pipe.fbk").string();
  ASSERT_EQ(mkfifo(backup.c_str(), 0600), 0);

  Started started = Start({"import", "--lists-dir", Lists(), "--quiet", backup});
  AwaitOpenBy(started, backup);
  // Opened without waiting: the program holds the other end by now, or the open fails.
  const int writer = open(backup.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << "the program no longer reads the pipe: " << std::strerror(errno);
  const std::string_view text = kBackupAddingE2AndD2;
  const std::size_t half = text.size() / 2;
  EXPECT_EQ(write(writer, text.data(), half), static_cast<ssize_t>(half));
  usleep(100000);  // the program waits for the rest, which comes later
  EXPECT_EQ(write(writer, text.data() + half, text.size() - half), static_cast<ssize_t>(text.size() - half));
  close(writer);
  const Result result = Finish(started);

  EXPECT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), backup + ": " + kRecords2 + "\n");
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kWorkedDomainExample);
}

TEST_F(QvtlCommandTest, CheckFailsWhenAnyFileFailsAndStillChecksTheOthers) {
  WriteLists(kEmailBefore, "not a packet");
  const std::string email = ListFile("EmailList.xml").string();
  const std::string domain = ListFile("DomainList.xml").string();

  const Result result = Qvtl({"check", domain, email});

  EXPECT_EQ(result.status, 1) << Describe(result);
  EXPECT_EQ(result.out, email + ": ok, 1 rows (1 live), 3 fields\n");
  EXPECT_EQ(result.err, domain + ": Mismatch in datapacket. (at byte 0)\n");
}

// ---------------------------------------------------------------------------------------------
// rewrite

TEST_F(QvtlCommandTest, RewriteWritesTheWorkedExampleByteForByte) {
  // The same packet as the mail application might lay it out: line breaks, a comment, no
  // DATAPACKET element, row attributes in another order.
  const std::string laidOut = Joined({
      "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<!-- lists -->\r\n<METADATA>\r\n <FIELDS>\r\n",
      "  <FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>\r\n",
      "  <FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"256\"/>\r\n",
      "  <FIELD fieldtype=\"boolean\" attrname=\"Friend\"/>\r\n",
      " </FIELDS>\r\n <PARAMS/>\r\n</METADATA>\r\n<ROWDATA>\r\n",
      " <ROW Friend=\"TRUE\" Name=\"Sales &amp; &quot;Support&quot;\" Email=\"",
      kE1,
      "\"/>\r\n",
      " <ROW Email=\"",
      kE2,
      "\" Friend=\"FALSE\" Name=\"",
      kE2,
      "\"/>\r\n",
      "</ROWDATA>\r\n</DATAPACKET>\r\n",
  });
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {"as it is written", kWorkedEmailExample, {}, kWorkedEmailExample},
      {"laid out", laidOut, {}, kWorkedEmailExample},
      {"as a table", kWorkedEmailExample, {"--as", "table"}, kWorkedEmailExample},
      {"in UTF-8 form",
       kWorkedEmailExample,
       {"--utf8"},
       std::string(kUtf8Header) + kWorkedEmailExample.substr(kPlainHeader.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(ListFile("EmailList.xml"), c.input);
    std::vector<std::string> args{"rewrite"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(ListFile("EmailList.xml").string());

    const Result result = Qvtl(args);

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(QvtlCommandTest, RewriteOfAFileThatDoesNotLoadWritesNothingToStandardOutput) {
  WriteFile(ListFile("EmailList.xml"), kNarrowEmailList);

  const Result result = Qvtl({"rewrite", ListFile("EmailList.xml").string()});

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "cdsEmailList: Size mismatch for field 'Email', expecting: 256 actual: 100\n");
}

// ---------------------------------------------------------------------------------------------
// The command line itself

TEST_F(QvtlCommandTest, UsageErrorsExitWithTwoAndTouchNothing) {
  // An EBCDIC page, named alike on every system.
  const char* const kEbcdicPage = "ibm-37";
  WriteLists(kEmailBefore, kDomainBefore);
  const std::string backup = Backup("b.fbk", kBackupAddingE2AndD2);
  const std::string list = ListFile("EmailList.xml").string();
  const std::vector<std::vector<std::string>> commandLines{
      {},
      {"frobnicate"},
      {"import"},
      {"import", "--lists-dir", Lists()},
      {"import", "--frobnicate", "--lists-dir", Lists(), backup},
      {"import", "--lists-dir", "", backup},
      {"import", "--lists-dir", Lists(), "--code-page", "no-such-page", backup},
      {"import", "--lists-dir", Lists(), "--code-page", "", backup},
      {"import", "--lists-dir", Lists(), "--code-page", "utf-16", backup},
      {"import", "--lists-dir", Lists(), "--code-page", kEbcdicPage, backup},
      {"rewrite", "--code-page", "UTF-32", list},
      {"check"},
      {"check", "--as", "spreadsheet", list},
      {"check", "--code-page", "no-such-page", list},
      {"rewrite"},
      {"rewrite", list, list},
      {"rewrite", "--utf8=maybe", list},
  };
  for (const auto& args : commandLines) {
    std::string shown;
    for (const std::string& arg : args) shown += " '" + arg + "'";
    SCOPED_TRACE("qvtl" + shown);

    const Result result = Qvtl(args);

    EXPECT_EQ(result.status, 2) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kEmailBefore);
  EXPECT_EQ(ReadFile(ListFile("DomainList.xml")), kDomainBefore);

  const Result notAscii = Qvtl({"check", "--code-page", kEbcdicPage, list});
  EXPECT_EQ(
      notAscii.err,
      "qvtl: --code-page: \"" + std::string(kEbcdicPage) +
          "\" is not an ASCII-based code page; give a single- or double-byte "
          "code page whose first 128 characters are ASCII, such as windows-1252, windows-1250 or cp932\n"
          "Run with --help for more information.\n");
  const Result empty = Qvtl({"check", "--code-page", "", list});
  EXPECT_EQ(empty.err,
            "qvtl: --code-page: no code page named; give one such as windows-1252\n"
            "Run with --help for more information.\n");
}

TEST_F(QvtlCommandTest, HelpAndVersionThatCannotBeWrittenAreAFailureWithItsReason) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"import", "--help"}, {"--version"}}) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    RunSettings settings;
    settings.outputFull = true;
    const Result result = Qvtl(args, settings);
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.err, "qvtl: cannot write to standard output: "s + std::strerror(ENOSPC) + "\n");
  }
}

TEST_F(QvtlCommandTest, HelpAndVersionGoToStandardOutputAndExitWithZero) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"import", "--help"}, {"check", "--help"}, {"rewrite", "--help"}}) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    const Result result = Qvtl(args);
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_NE(result.out.find("Example"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Exit status"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    // Windows' shells know no home folder written "~/": the examples there use its variables.
    if (UnderWine()) {
      EXPECT_EQ(result.out.find("~/"), std::string::npos) << result.out;
    }
  }
  // The default code page as this system has it: here Windows-1252, under Wine the active code
  // page of the neutral locale, 1252 as well.
  const Result importHelp = Qvtl({"import", "--help"});
  EXPECT_NE(importHelp.out.find("(default windows-1252, this system's)"), std::string::npos)
      << importHelp.out;
  const Result version = Qvtl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qvtl ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace qvtl::testing
