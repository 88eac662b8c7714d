// Paths, error texts and whole-file reads on Windows, through the wide-character Win32 calls.
// windows.h first: the shell's headers build on it.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/base/ContentDigest.h"
#include "core/base/QvError.h"
#include "core/platform/FileBuffer.h"
#include "core/platform/Files.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/Process.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform {
namespace {

using windows::Narrow;
using windows::NarrowPath;
using windows::Widen;

[[noreturn]] void ThrowCannotOpen(const std::string& path, DWORD error) {
  throw Error(platform_messages::CannotOpenFile(path, ErrorDescription(static_cast<int>(error))));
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

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string RealPathOf(const std::string& path) {
  if (HasWildcard(path) || Attributes(path) == INVALID_FILE_ATTRIBUTES) return {};
  std::array<wchar_t, 32768> full{};
  const DWORD length =
      GetFullPathNameW(Widen(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return {};
  return NarrowPath(std::wstring(full.data(), length));
}

std::string RealFolderOf(const std::string& path, bool ofFile) {
  std::string real = RealPathOf(path);
  if (real.empty()) return real;
  if (ofFile) real.erase(real.find_last_of("\\/") + 1);
  if (real.back() != '\\' && real.back() != '/') real.push_back('\\');
  return real;
}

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

// The reparse attribute tells a link at the name; the folder is told by its volume and index.
ByteBuffer ReadWholeFile(const std::string& path, LoadedFile& loaded) {
  const DWORD attributes = Attributes(path);
  loaded.throughLink =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const std::string::size_type nameStart = path.find_last_of("\\/:") + 1;  // 0: no folder
  const std::string folder = nameStart == 0 ? std::string(".") : path.substr(0, nameStart);
  FileHandle opened(CreateFileW(Widen(folder).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.IsOpen()) ThrowCannotOpen(path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.Get(), &info)) ThrowCannotOpen(path, GetLastError());
  ByteBuffer bytes = ReadWholeFile(path, &loaded.stamp);
  loaded.digest = ContentDigest(bytes.View());
  loaded.folderDevice = info.dwVolumeSerialNumber;
  loaded.folderFile = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return bytes;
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

unsigned UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

}  // namespace qvtl::platform
