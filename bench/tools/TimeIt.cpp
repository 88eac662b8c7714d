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

namespace {

int Usage() {
  std::fputs(
      "usage: qvtl-timeit --task T --tool N --bytes B [--stdout FILE] [--stderr FILE] -- COMMAND [ARG...]\n"
      "  COMMAND's standard output goes to FILE (default /dev/null), its standard error to FILE\n"
      "  (default: inherited); it must exit with 0\n",
      stderr);
  return 2;
}

struct Options {
  std::string task, tool, stdoutPath = "/dev/null", stderrPath;
  std::uint64_t bytes = 0;
  std::vector<char*> command;
};

bool Parse(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--task")
      options.task = argv[i + 1];
    else if (arg == "--tool")
      options.tool = argv[i + 1];
    else if (arg == "--bytes")
      options.bytes = std::strtoull(argv[i + 1], nullptr, 10);
    else if (arg == "--stdout")
      options.stdoutPath = argv[i + 1];
    else if (arg == "--stderr")
      options.stderrPath = argv[i + 1];
    else
      return false;
  }
  if (i >= argc || std::string_view(argv[i]) != "--" || i + 1 >= argc) return false;
  options.command.assign(argv + i + 1, argv + argc);
  options.command.push_back(nullptr);
  return !options.task.empty() && !options.tool.empty();
}

void Redirect(const std::string& path, int target) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) _exit(126);
  ::close(fd);
}

[[noreturn]] void RunChild(const Options& options) {
  Redirect(options.stdoutPath, STDOUT_FILENO);
  if (!options.stderrPath.empty()) Redirect(options.stderrPath, STDERR_FILENO);
  ::execvp(options.command[0], options.command.data());
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return Usage();
  qvtl::bench::Stopwatch clock;
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("qvtl-timeit: fork");
    return 1;
  }
  if (child == 0) RunChild(options);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("qvtl-timeit: wait4");
    return 1;
  }
  double seconds = clock.Seconds();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "qvtl-timeit: %s failed (status %d)\n", options.command[0], status);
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
