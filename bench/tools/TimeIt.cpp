// qvtl-timeit: runs one command and reports its wall time and peak memory in the line format of
// the other benchmark tools, so that whole programs (qvtl import, cat) sit in the same table.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tools/Measure.h"
#include "bench/tools/ToolArguments.h"

namespace {

constexpr char kUsage[] =
    "usage: qvtl-timeit --task T --tool N --bytes B [--stdout FILE] [--stderr FILE] -- COMMAND [ARG...]\n"
    "  COMMAND's standard output goes to FILE (default /dev/null), its standard error to FILE\n"
    "  (default: inherited); it must exit with 0\n";

// Parse fills these members with designated initializers, which C++20 wants in declaration order,
// so a reordering here has to be repeated there.
struct Options {
  std::string task, tool, stdoutPath, stderrPath;
  std::uint64_t bytes = 0;
  std::vector<std::string> command;
};

Options Parse(int argc, char** argv) {
  const qvtl::bench::ToolArguments arguments(argc, argv, {"task", "tool", "bytes", "stdout", "stderr"});
  Options options{.task = arguments.Text("task", ""),
                  .tool = arguments.Text("tool", ""),
                  .stdoutPath = arguments.Text("stdout", "/dev/null"),
                  .stderrPath = arguments.Text("stderr", ""),
                  .bytes = arguments.Number<std::uint64_t>("bytes", 0),
                  .command = arguments.Command()};
  // An omitted --bytes passes as 0, but a missing task, tool or command, or any word left outside
  // the command, ends in the usage text.
  if (options.task.empty() || options.tool.empty() || options.command.empty() || !arguments.Words().empty())
    throw qvtl::bench::UsageError();
  return options;
}

// Runs in the child after the fork, so it reports failure through exit status 126 instead of an
// exception, which would unwind into the parent's copied code.
void Redirect(const std::string& path, int target) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) _exit(126);
  ::close(fd);
}

[[noreturn]] void RunChild(const Options& options, const std::vector<char*>& command) {
  Redirect(options.stdoutPath, STDOUT_FILENO);
  if (!options.stderrPath.empty()) Redirect(options.stderrPath, STDERR_FILENO);
  ::execvp(command[0], command.data());
  // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
  // the parent, which could otherwise be flushed twice.
  _exit(127);
}

int TimeCommand(const Options& options) {
  std::vector<char*> command;  // execvp's form, made before the clock starts
  // The pointers borrow the strings in options.command, which must stay unchanged until the exec.
  // The list ends with the null pointer execvp needs.
  for (const std::string& word : options.command) command.push_back(const_cast<char*>(word.c_str()));
  command.push_back(nullptr);
  // The measured time spans fork, redirections, exec and the wait for the end.
  qvtl::bench::Stopwatch clock;
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("qvtl-timeit: fork");
    return 1;
  }
  if (child == 0) RunChild(options, command);
  int status = 0;
  rusage usage{};
  // wait4 yields the exit status together with the resource usage of this child, so the tool's own
  // memory stays out of the peak.
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("qvtl-timeit: wait4");
    return 1;
  }
  double seconds = clock.Seconds();
  // A failed command gives no result line. The printed status is the raw wait value: on Linux exit
  // code 127 shows as 32512 (127 * 256), death by signal 9 as 9 without a core dump.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "qvtl-timeit: %s failed (status %d)\n", options.command[0].c_str(), status);
    return 1;
  }
  qvtl::bench::Report({.task = options.task,
                       .tool = options.tool,
                       .bytes = options.bytes,
                       .seconds = seconds,
                       .peakKb = usage.ru_maxrss,
                       .rows = 1});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return qvtl::bench::RunTool("qvtl-timeit", kUsage, [&] { return TimeCommand(Parse(argc, argv)); });
}
