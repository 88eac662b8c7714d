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
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Platform.h"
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
  bool outputReaderGone = false;  // standard output a pipe whose reader has gone (as after `| head`)
  bool outputFull = false;        // standard output a device that is always full (/dev/full)
  bool native = false;            // this system's program even when the tests drive the Windows one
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

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) variables.emplace_back(text);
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
// that a write beyond the limit fails with EFBIG instead of ending the program.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::optional<rlim_t> limit) : active_(limit.has_value()) {
    if (!active_) return;
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = *limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~ScopedFileSizeLimit() {
    if (!active_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  bool active_;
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
  std::vector<std::string> envp = EnvironmentWith(environment);
  std::vector<char*> argvPointers = NullTerminated(argv);
  std::vector<char*> envpPointers = NullTerminated(envp);

  int spawned = 0;
  {
    ScopedFileSizeLimit limit(settings.fileSizeLimit);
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
  EXPECT_EQ(import.err, "qvtl: Cannot create file \"" + shown +
                            "/EmailList.xml.bak\". Is a directory. The list file itself was therefore not "
                            "replaced.\n");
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

TEST_F(QvtlCommandTest, BackupKeepsEachReplacedFileAsBak) {
  WriteLists(kEmailBefore, kDomainBefore);
  WriteFile(ListFile("EmailList.xml.bak"), "an older backup");
  const std::string backup = Backup("b.fbk", "[Data - Enemies]\r\nDATA_ENEMIES=spam@junk.example,1\r\n");

  const Result result = Qvtl({"import", "--lists-dir", Lists(), "--backup", "--json", backup});

  ASSERT_EQ(result.status, 0) << Describe(result);
  EXPECT_EQ(ParseJson(result)["saved"], Lines({"EmailList.xml"}));
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml")), kWorkedEmailExample);
  EXPECT_EQ(ReadFile(ListFile("EmailList.xml.bak")), kEmailBefore);
  // The Domain List did not change, so it was not replaced and has no backup.
  EXPECT_EQ(FilesInListFolder(),
            (std::set<std::string>{"DomainList.xml", "EmailList.xml", "EmailList.xml.bak"}));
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
  EXPECT_EQ(document["save_error"],
            "Cannot create file \"" + Shown("EmailList.xml") + "\". " + std::strerror(EFBIG));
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

// The Windows program and this system's write the same lists, byte for byte, from the same
// lists and backup file: added rows, letter-case twins, text beyond ASCII in the code page, the
// key order of the Domain List, and the UTF-8 form of a rewrite.
TEST_F(QvtlCommandTest, ListsWrittenOnWindowsEqualThoseWrittenHere) {
  if (!UnderWine()) GTEST_SKIP() << "needs the Windows program (QVTL_WINDOWS_COMMAND)";
  const std::string email = EmailListText(kEmailLoadedRow +
                                          "<ROW Email=\"caf\xE9@x.example\" Name=\"Ren\xE9"
                                          "e\" Friend=\"TRUE\"/>");
  const std::string domain = DomainListText(kDomainLoadedRow +
                                            "<ROW Domain=\"b\xFC"
                                            "cher.example\" State=\"3\"/>");
  const std::string backup = Backup("both.fbk",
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
  std::map<std::string, std::string> written;  // "<program>/<file>" to its bytes
  for (const bool native : {true, false}) {
    const std::string program = native ? "here" : "windows";
    WriteLists(email, domain);
    RunSettings settings;
    settings.native = native;
    const Result result = Qvtl({"import", "--lists-dir", Lists(), "--quiet", backup}, settings);
    ASSERT_EQ(result.status, 0) << program << "\n" << Describe(result);
    const Result utf8 = Qvtl({"rewrite", "--utf8", ListFile("EmailList.xml").string()}, settings);
    ASSERT_EQ(utf8.status, 0) << program << "\n" << Describe(utf8);
    written[program + "/EmailList.xml"] = ReadFile(ListFile("EmailList.xml"));
    written[program + "/DomainList.xml"] = ReadFile(ListFile("DomainList.xml"));
    written[program + "/utf8"] = utf8.out;
  }
  for (const char* file : {"EmailList.xml", "DomainList.xml", "utf8"}) {
    EXPECT_EQ(written[std::string("windows/") + file], written[std::string("here/") + file]) << file;
  }
  EXPECT_NE(written["here/EmailList.xml"].find("m\xFCller@x.example"), std::string::npos);
  EXPECT_NE(written["here/DomainList.xml"].find("alpha.example"), std::string::npos);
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
  std::optional<platform::FolderLock> other = platform::FolderLock::TryAcquire(Lists());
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
  std::string note = "qvtl: \"";
  note += Lists() + "/EmailList.xml";
  note +=
      "\" was changed by another program after it was loaded: this import's additions were added to the "
      "changed file.\n";
  EXPECT_EQ(result.err, note);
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
