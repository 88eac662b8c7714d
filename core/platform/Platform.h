// The operating system services the core uses, one implementation per system (posix/, windows/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/TextArena.h"

namespace qvtl::platform {

// The separator between folder names in a path.
char PathSeparator();
// Whether `c` separates folder names in a path: the system's separator, and "/" on Windows too.
inline bool IsPathSeparator(char c) { return c == PathSeparator() || c == '/'; }

// The current user's application-data folder without a trailing separator, or the empty text
// when the system cannot give one. POSIX: $XDG_DATA_HOME when absolute, else $HOME/.local/share;
// Windows: the shell's folder CSIDL_APPDATA.
std::string UserAppDataFolder();

// The system's description of an error code (errno on POSIX, GetLastError() on Windows), as the
// messages quote it: in the user's language, in the messages' code page, on one line.
std::string ErrorDescription(int systemError);

// Whether a path names an existing file that is not a folder; no wildcard matching (on Windows a
// name with "*" or "?" names no file).
bool IsExistingFile(const std::string& path);
bool PathExists(const std::string& path);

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
#ifdef _WIN32
  void* handle_;  // a HANDLE
#else
  int fd_ = -1;
#endif
};

// What tells whether a file is still the one that was read: which file it is on its file system,
// its size and the time it was last written.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file that `path` names (through links); nothing when there is none.
std::optional<FileStamp> StampOf(const std::string& path);

// Reads a whole file; throws Error("Cannot open file \"<path>\". <description>") on failure,
// also when another program holds it open for writing, and for what is not a regular file.
// `stamp`, when given, receives the stamp of the file as it was read.
ByteBuffer ReadWholeFile(const std::string& path, FileStamp* stamp = nullptr);

// Replaces the file at `path` with `bytes`, never leaving it half-written: the bytes go to a new
// file beside it (created exclusively, with the old file's permissions), flushed to disk and
// renamed over the old one; a symbolic link is written through. Throws
// Error("Cannot create file \"<path>\". <description>") on failure, the old file unchanged.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Receives bytes piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;
// The same replace with the bytes given in pieces: `produce` is called once, with a sink that
// writes each piece to the new file. When `produce` throws, the new file is removed, the old one
// kept, and its error goes on.
void ReplaceFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce);

// Replaces the file at `path` with `bytes` as ReplaceFileAtomically does, for a file kept beside
// `original` (a copy of it, or what could not be written over it): with `original`'s
// permissions, and a symbolic link at `path` is replaced itself, never written through.
void WriteFileBeside(const std::string& original, const std::string& path, std::string_view bytes);

// An exclusive hold on a folder, so that two processes do not load and write the same files at
// once. Released when destroyed, and by the system when the process ends, however it ends.
// POSIX: flock on the folder itself, so that nothing is created in it; Windows: a hidden lock
// file in the folder, open without sharing and deleted on close. A folder that cannot be opened
// (or written, on Windows), or a file system without such locks, gives a lock that holds nothing
// (what is wrong with the folder then shows when its files are opened).
class FolderLock {
 public:
  // Takes the lock, or gives nothing at once when another holder has it.
  static std::optional<FolderLock> TryAcquire(const std::string& folder);
  // Takes the lock, waiting as long as another holder has it.
  static FolderLock Acquire(const std::string& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  ~FolderLock();

 private:
  explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's handle of what holds the lock; -1: nothing held
};

// The program's arguments, as the program's paths are: texts in the active code page. On Windows
// they come from the wide command line, and an argument that names an existing file outside the
// code page is given by its short (8.3) name, so that it still opens; on POSIX they are argv.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error pass bytes as they are: on Windows they are set to binary mode, so
// that a list written to standard output keeps its bytes and lines end as on other systems.
void UseBinaryStandardStreams();

}  // namespace qvtl::platform
