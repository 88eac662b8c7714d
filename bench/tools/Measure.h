// What every benchmark tool reports: one machine-readable line per measurement with the bytes
// handled, the elapsed time and the process's peak resident memory, for bench/compare to collect.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvtl::bench {

// Wall-clock time since construction.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Peak resident set of this process so far, in KiB (Linux reports ru_maxrss in KiB; Windows
// gives the peak working set in bytes).
inline long PeakRssKb() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

inline std::uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// Creates (or empties) the file and writes the bytes with one write call, as both sides of the
// writing comparison do.
inline void WriteFileOnce(const std::string& path, std::string_view bytes) {
#ifdef _WIN32
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  bool closed = ::close(fd) == 0;
  if (written < 0 || static_cast<std::size_t>(written) != bytes.size() || !closed)
    throw std::runtime_error("cannot write " + path);
#endif
}

// Writes to a file created (or emptied) for it, one write call per piece.
class PieceFile {
 public:
  explicit PieceFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot create " + path);
  }
  ~PieceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;

  void Write(std::string_view piece) {
    ssize_t written = ::write(fd_, piece.data(), piece.size());
    if (written < 0 || static_cast<std::size_t>(written) != piece.size())
      throw std::runtime_error("cannot write " + path_);
  }
  void Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path_);
  }

 private:
  std::string path_;
  int fd_;
};

// One measurement. `rows` and `check` let a reader see that every tool did the whole work
// (for instance the number of ROW elements and the sum of their value lengths).
struct Result {
  std::string_view task;  // load, import, write, job
  std::string_view tool;  // ours, pugixml, libxml2, expat, memchr, write, cat
  std::uint64_t bytes = 0;
  double seconds = 0;
  long peakKb = 0;
  std::uint64_t rows = 0;
  std::uint64_t check = 0;
};

// Prints "qvtl-bench task=... tool=... bytes=... seconds=... peak_kb=... rows=... check=...".
inline void Report(const Result& r) {
  std::printf("qvtl-bench task=%.*s tool=%.*s bytes=%llu seconds=%.6f peak_kb=%ld rows=%llu check=%llu\n",
              static_cast<int>(r.task.size()), r.task.data(), static_cast<int>(r.tool.size()), r.tool.data(),
              static_cast<unsigned long long>(r.bytes), r.seconds, r.peakKb,
              static_cast<unsigned long long>(r.rows), static_cast<unsigned long long>(r.check));
  std::fflush(stdout);
}

}  // namespace qvtl::bench
