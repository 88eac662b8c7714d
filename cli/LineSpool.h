// The lines of one pane of a run, kept in their order for the report at its end: in memory up
// to a few megabytes, past that in a temporary file, so that a backup file of twenty million
// skipped lines needs no more memory than one of a few thousand.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qvtl::cli {

class LineSpool {
 public:
  static constexpr std::size_t kDefaultMemoryLimit = std::size_t{4} << 20;

  explicit LineSpool(std::size_t memoryLimit = kDefaultMemoryLimit);

  // `line` holds no line feed (the backup file's lines never do).
  void Add(std::string_view line);
  std::size_t Count() const { return count_; }
  // Calls `visit` with every line in the order of the adds. The views live for the call only.
  void ForEach(const std::function<void(std::string_view)>& visit) const;

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void Spill();
  static void VisitLines(std::string_view text, std::string& partial,
                         const std::function<void(std::string_view)>& visit);

  std::size_t memoryLimit_;
  std::size_t count_ = 0;
  std::string buffer_;  // the newest lines, each followed by a line feed
  std::unique_ptr<std::FILE, CloseFile> spill_;
  std::size_t spilledBytes_ = 0;  // the older lines, in the same form, at the start of spill_
  bool spillFailed_ = false;      // no temporary file to be had: everything stays in buffer_
};

}  // namespace qvtl::cli
