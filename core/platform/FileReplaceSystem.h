// The calls of the safe replace that differ per system (posix/FileReplaceSystem.cpp,
// windows/FileReplaceSystem.cpp); the protocol over them is FileReplace.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtl::platform::replace {

// A system error code (errno, GetLastError()); 0 for none.
using SystemError = int;

// The handle of an open new file; kNoFile when there is none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class EntryKind { Missing, RegularFile, Link, Folder, Other };

// What stands at a name in a folder, a link there not followed.
struct Entry {
  EntryKind kind = EntryKind::Missing;
  SystemError writeRefusal = 0;  // what an open for writing would give; 0: it may be written
  std::uint64_t links = 1;       // the names the file has
};

// What a new file takes over from the one it replaces: the POSIX mode, owner, group and the
// extended attributes that carry access (the access list, user.*); the Windows attributes and
// access list.
struct Access {
  bool known = false;  // false: a new file's defaults
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Windows: the file's own access list (a self-relative security descriptor), empty when it
  // only inherits its folder's.
  std::string descriptor;
};

// The file that `path` finally names: links followed on POSIX (a dangling one's target too),
// the path itself on Windows, where a rename replaces the link. Empty, `error` set, on failure.
std::string FinalName(const std::string& path, SystemError& error);
// Where the file name of `path` begins: after its last separator, 0 when it has none.
std::string::size_type FolderEnd(const std::string& path);
// Whether two names in one folder name the same file (Windows: letter case ignored).
bool SameName(std::string_view a, std::string_view b);
// Whether an open or a rename failed because another program holds the file (Windows' sharing
// rules; never on POSIX).
bool InUse(SystemError error);
// Whether a create failed only because the name was taken, so that another name is tried.
bool NameTaken(SystemError error);
std::uint64_t CurrentProcess();
// Whether a temporary file that `process` made may be removed: its run has ended (POSIX), or
// the system refuses to remove a file that a live run holds open (Windows).
bool RunHasEnded(std::uint64_t process);
// The access that a copy beside `original` takes, `name` in `folder` being the copy's name.
class Folder;
Access AccessForCopy(const std::string& original, const Folder& folder, const std::string& name);

// The folder of the file being replaced, opened once: every call names files in it.
class Folder {
 public:
  explicit Folder(const std::string& path);  // empty: the current folder
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  SystemError OpenError() const { return error_; }
  // The folder's device and file number (volume and file index).
  std::pair<std::uint64_t, std::uint64_t> Identity() const;

  Entry Inspect(const std::string& name) const;
  Access AccessOf(const std::string& name) const;
  // A new file, never one that exists, open for writing with `like`'s access.
  FileHandle CreateNew(const std::string& name, const Access& like, SystemError& error) const;
  // Gives the bytes of the regular file at `name` piece by piece, a link there not followed.
  SystemError Read(const std::string& name, const std::function<void(std::string_view)>& take) const;
  // Swaps the two names at once; `supported` false when the system cannot.
  SystemError Exchange(const std::string& a, const std::string& b, bool& supported) const;
  // Renames `from` to `to`, replacing what is there, or failing when `mustBeNew` and there is one.
  SystemError Rename(const std::string& from, const std::string& to, bool mustBeNew) const;
  void Remove(const std::string& name) const;
  // Makes the renames durable; some file systems refuse, which is no failure of the replace.
  void Flush() const;
  void ForEachEntry(const std::function<void(const std::string&)>& visit) const;

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
  SystemError error_ = 0;
};

SystemError Write(FileHandle file, std::string_view bytes);
// Starts the disk writes of what was written so far; only a start, the flush decides.
void StartWriteback(FileHandle file, std::uint64_t from, std::uint64_t to);
SystemError FlushFile(FileHandle file);
SystemError CloseFile(FileHandle file);
// Gives the new file the exact access of `like` where the system lets the caller.
SystemError TakeAccess(FileHandle file, const Access& like);

}  // namespace qvtl::platform::replace
