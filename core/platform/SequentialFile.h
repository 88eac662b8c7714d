// The backup file opened for sequential reading, one implementation per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvtl::platform {

// A file opened for sequential reading, shared for reading only: the open fails while another
// program holds the file open for writing (as far as the system can tell). Closed on destruction.
// Failures throw InOutError with the Windows-numbered code (2, 3, 4, 5, 32, ...): on Windows the
// system's own, on POSIX the nearest one to errno.
class SequentialFile {
 public:
  explicit SequentialFile(const std::string& path);
  ~SequentialFile();
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  // Reads up to `size` bytes; 0 at the end of the file.
  std::size_t Read(char* buffer, std::size_t size);
  // Closes now, reporting a failure (the destructor closes silently).
  void Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // the system's handle: a descriptor or a HANDLE
};

}  // namespace qvtl::platform
