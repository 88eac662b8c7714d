// Files, folders and error texts on Windows, through the wide-character Win32 calls.
// windows.h first: the shell's headers build on it.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core/base/QvError.h"
#include "core/platform/FileBuffer.h"
#include "core/platform/Platform.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform {
namespace {

using windows::Narrow;
using windows::NarrowPath;
using windows::Widen;

[[noreturn]] void ThrowCannotOpen(const std::string& path, DWORD error) {
  throw Error(platform_messages::CannotOpenFile(path, ErrorDescription(static_cast<int>(error))));
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, DWORD error) {
  throw Error(platform_messages::CannotCreateFile(path, ErrorDescription(static_cast<int>(error))));
}

// Closes a handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (IsOpen()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // Closes now; false (GetLastError set) when the close reports an error.
  bool Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// The stamp of an open file: its volume and file index, size and time of the last write.
std::optional<FileStamp> StampFrom(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  auto wide = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
  return FileStamp{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                   wide(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<std::int64_t>(
                       wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

// A name with a wildcard names no file: the Win32 calls below do not match patterns, but the
// existence check says so without asking the system.
bool HasWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

DWORD Attributes(const std::string& path) {
  if (HasWildcard(path)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Widen(path).c_str());
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// The folder part of a path, with its separator; empty when the path has none.
std::string::size_type FolderEnd(const std::string& path) {
  std::string::size_type separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// The new content's file beside the old one: ".<file name>.<process id>-<number>.tmp", created
// new and held open without sharing while it is written, so that no other program (and no
// other writer's clean-up) opens or removes it meanwhile. Removed again unless committed.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, DWORD attributes) {
    std::string::size_type folderEnd = FolderEnd(target);
    std::string stem = target.substr(0, folderEnd) + "." + target.substr(folderEnd) + ".";
    const std::string process = std::to_string(GetCurrentProcessId());
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      path_ = stem + process + "-" + std::to_string((GetTickCount64() + attempt) % 1000000007ull) + ".tmp";
      handle_ = CreateFileW(Widen(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return;
      error_ = GetLastError();
      if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) return;
    }
  }
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!committed_ && Created()) DeleteFileW(Widen(path_).c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // 0 when the file was made, else the system's error code.
  DWORD CreateError() const { return Created() ? 0 : error_; }
  HANDLE Get() const { return handle_; }
  bool Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    closed_ = true;
    return CloseHandle(handle) != 0;
  }
  bool CommitAs(const std::string& target) {
    committed_ = MoveFileExW(Widen(path_).c_str(), Widen(target).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return committed_;
  }

 private:
  bool Created() const { return handle_ != INVALID_HANDLE_VALUE || closed_; }

  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
  bool closed_ = false;
  bool committed_ = false;
};

// Whether `entry` is a name that TemporaryFile made for `fileName`.
bool IsTemporaryOf(std::string_view entry, std::string_view fileName) {
  if (!entry.starts_with('.') || !entry.ends_with(".tmp")) return false;
  entry.remove_prefix(1);
  entry.remove_suffix(4);
  if (entry.size() <= fileName.size() + 1 || entry[fileName.size()] != '.' ||
      CompareStringOrdinal(Widen(entry.substr(0, fileName.size())).c_str(), -1, Widen(fileName).c_str(), -1,
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  std::string_view number = entry.substr(fileName.size() + 1);
  std::string_view::size_type dash = number.find('-');
  auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(number.substr(0, dash)) && digits(number.substr(dash + 1));
}

// Removes the temporary files of `target` that a writer killed before its rename left behind.
// A live writer holds its file open without sharing, so the system refuses to remove that one;
// the file of a writer that has ended is closed, and goes.
void RemoveStaleTemporaries(const std::string& target) {
  std::string::size_type folderEnd = FolderEnd(target);
  const std::string folder = target.substr(0, folderEnd);
  const std::string fileName = target.substr(folderEnd);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Widen(folder + "." + fileName + ".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string entry = Narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsTemporaryOf(entry, fileName)) {
      DeleteFileW(Widen(folder + entry).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

char PathSeparator() { return '\\'; }

std::string UserAppDataFolder() {
  std::array<wchar_t, MAX_PATH> folder{};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder.data()))) return {};
  std::wstring path(folder.data());
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return NarrowPath(path);
}

std::string ErrorDescription(int systemError) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return platform_messages::UnknownSystemError(systemError);
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  std::wstring_view description(text, length);
  while (!description.empty() &&
         (description.back() == L'\n' || description.back() == L'\r' || description.back() == L' ')) {
    description.remove_suffix(1);
  }
  return Narrow(description);
}

bool IsExistingFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::optional<FileStamp> StampOf(const std::string& path) {
  if (HasWildcard(path)) return std::nullopt;
  // No access asked: the stamp is read even while another program holds the file.
  FileHandle file(CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.IsOpen() || GetFileType(file.Get()) != FILE_TYPE_DISK) return std::nullopt;
  return StampFrom(file.Get());
}

ByteBuffer ReadWholeFile(const std::string& path, FileStamp* stamp) {
  // Shared for reading only: a file another program holds open for writing is refused with the
  // sharing violation, and nobody writes to it while it is read.
  FileHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) ThrowCannotOpen(path, GetLastError());
  // A pipe, a console or a device has no end that can be relied on.
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    throw Error(platform_messages::CannotOpenFile(path, platform_messages::kNotARegularFile));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) ThrowCannotOpen(path, GetLastError());

  FileBuffer buffer(static_cast<std::size_t>(size.QuadPart) + 1);
  for (;;) {
    std::span<char> room = buffer.Room();
    DWORD got = 0;
    const DWORD wanted = room.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(room.size());
    if (!ReadFile(file.Get(), room.data(), wanted, &got, nullptr)) ThrowCannotOpen(path, GetLastError());
    if (got == 0) break;
    buffer.Took(got);
  }
  if (stamp != nullptr) {
    std::optional<FileStamp> read = StampFrom(file.Get());
    if (!read) ThrowCannotOpen(path, GetLastError());
    *stamp = *read;
  }
  if (!file.Close()) ThrowCannotOpen(path, GetLastError());
  return buffer.Release();
}

// A file's access here comes from its folder, as the list's own does, so there is nothing of the
// original to give it; MoveFileEx replaces a link at the name itself.
void WriteFileBeside(const std::string& /*original*/, const std::string& path, std::string_view bytes) {
  ReplaceFileAtomically(path, bytes);
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  ReplaceFileAtomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void ReplaceFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
  const DWORD old = Attributes(path);
  const bool exists = old != INVALID_FILE_ATTRIBUTES;
  // A folder, or a file that may not be written, keeps its content, as an open for writing
  // would refuse it although a rename could replace it.
  if (exists && (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    ThrowCannotCreate(path, ERROR_ACCESS_DENIED);
  }
  // The new file carries the old one's attributes (hidden, archive, not indexed, ...).
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes =
      exists ? ((old & kKept) != 0 ? (old & kKept) : FILE_ATTRIBUTE_NORMAL) : FILE_ATTRIBUTE_ARCHIVE;

  RemoveStaleTemporaries(path);
  TemporaryFile temporary(path, attributes);
  if (temporary.CreateError() != 0) ThrowCannotCreate(path, temporary.CreateError());
  produce([&](std::string_view piece) {
    if (!WriteAll(temporary.Get(), piece)) ThrowCannotCreate(path, GetLastError());
  });
  if (!FlushFileBuffers(temporary.Get())) ThrowCannotCreate(path, GetLastError());
  if (!temporary.Close()) ThrowCannotCreate(path, GetLastError());
  // A list that another program holds open without delete sharing cannot be replaced: the
  // system refuses, and the old bytes stay.
  if (!temporary.CommitAs(path)) ThrowCannotCreate(path, GetLastError());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<wchar_t*, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                       &LocalFree);
  if (wide == nullptr || count != argc) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(NarrowPath(wide.get()[i]));
  return arguments;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace qvtl::platform
