// Paths, error texts and whole-file reads, one implementation per system (posix/, windows/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
// Whether the name itself is a symbolic link (on Windows: a reparse point), not followed.
bool IsSymbolicLink(const std::string& path);

// The path that `path` finally names, every link in it followed, or empty when that cannot be
// told (a missing file). On Windows the path made full, links left as they are.
std::string RealPathOf(const std::string& path);
// The folder, ending with a separator, that holds what `path` finally names: of `path` itself when
// it names a folder, else of the file it names (`ofFile`). Empty when that cannot be told.
std::string RealFolderOf(const std::string& path, bool ofFile = false);

// What tells whether a file is still the one that was read: which file it is on its file system,
// its size and the time it was last written.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What a list's file was when it was read, to tell at its write whether it is still that one.
struct LoadedFile {
  FileStamp stamp;
  std::uint64_t digest = 0;  // ContentDigest of the bytes read
  bool throughLink = false;  // the name was a symbolic link (a reparse point), followed
  // The folder that held the name: its device and file number (POSIX) or volume and file index.
  std::uint64_t folderDevice = 0;
  std::uint64_t folderFile = 0;
};

// The stamp of the regular file that `path` names (through links); nothing when there is none.
std::optional<FileStamp> StampOf(const std::string& path);

// Reads a whole file; throws Error("Cannot open file \"<path>\". <description>") on failure,
// also when another program holds it open for writing, and for what is not a regular file.
// `stamp`, when given, receives the stamp of the file as it was read.
ByteBuffer ReadWholeFile(const std::string& path, FileStamp* stamp = nullptr);
// The same read, telling what the file was: its stamp, the digest of its bytes, whether its name
// was a link and which folder held it.
ByteBuffer ReadWholeFile(const std::string& path, LoadedFile& loaded);

}  // namespace qvtl::platform
