// The safe replace's calls on Windows, through the wide-character Win32 calls. The folder is
// opened once and held without delete sharing, so that it cannot be renamed or removed while a
// file in it is replaced; a rename replaces a link (a reparse point) at its name itself.
#include <windows.h>

#include <aclapi.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/platform/FileReplaceSystem.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform::replace {
namespace {

using windows::Narrow;
using windows::Widen;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool HasWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

// How long a list that another program holds open is tried again before its replace gives up.
constexpr DWORD kHeldRetryMilliseconds = 100;
constexpr int kHeldRetries = 20;

// The attributes that a new file takes over from the one it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Whether an access list holds an entry of its own, not only those inherited from the folder.
bool HasOwnEntry(PACL list) {
  if (list == nullptr) return false;
  for (DWORD index = 0; index < list->AceCount; ++index) {
    void* entry = nullptr;
    if (GetAce(list, index, &entry) && (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0)
      return true;
  }
  return false;
}

// The file's access list when it is its own (entries of its own, or protected from the folder's):
// a new file in the folder would get only the folder's.
std::string OwnAccessList(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::string own;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                      &descriptor) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    if ((control & SE_DACL_PROTECTED) != 0 || HasOwnEntry(list)) {
      own.assign(static_cast<const char*>(descriptor), GetSecurityDescriptorLength(descriptor));
    }
    LocalFree(descriptor);
  }
  CloseHandle(file);
  return own;
}

}  // namespace

std::string FinalName(const std::string& path, SystemError& /*error*/) { return path; }

std::string::size_type FolderEnd(const std::string& path) {
  const std::string::size_type separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

bool SameName(std::string_view a, std::string_view b) {
  return CompareStringOrdinal(Widen(a).c_str(), -1, Widen(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool InUse(SystemError error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

bool NameTaken(SystemError error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

std::uint64_t CurrentProcess() { return GetCurrentProcessId(); }

bool RunHasEnded(std::uint64_t process) {
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  if (handle == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
  CloseHandle(handle);
  return ended;
}

// A copy's access comes from its folder, as the list's own does; its own attributes stay.
Access AccessForCopy(const std::string& /*original*/, const Folder& folder, const std::string& name) {
  return folder.Inspect(name).kind == EntryKind::RegularFile ? folder.AccessOf(name) : Access{};
}

Folder::Folder(const std::string& path) : path_(path) {
  const std::wstring folder = Widen(path.empty() ? std::string(".") : path);
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = static_cast<SystemError>(GetLastError());
    // A folder that another program holds open with delete access is still written into.
    if (error_ == ERROR_SHARING_VIOLATION) {
      handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      error_ = handle == INVALID_HANDLE_VALUE ? static_cast<SystemError>(GetLastError()) : 0;
    }
  }
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error_ = ERROR_DIRECTORY;
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

Folder::~Folder() {
  if (Handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(Handle(handle_));
}

std::pair<std::uint64_t, std::uint64_t> Folder::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(Handle(handle_), &info)) return {0, 0};
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

Entry Folder::Inspect(const std::string& name) const {
  const std::string path = path_ + name;
  if (HasWildcard(path)) return {};
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  Entry entry;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    entry.kind = EntryKind::Link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    entry.kind = EntryKind::Folder;
    entry.writeRefusal = ERROR_ACCESS_DENIED;
  } else {
    entry.kind = EntryKind::RegularFile;
    // A file that may not be written keeps its content, as an open for writing would refuse it
    // although a rename could replace it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) entry.writeRefusal = ERROR_ACCESS_DENIED;
    HANDLE file = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(file, &info)) entry.links = info.nNumberOfLinks;
      if (GetFileType(file) != FILE_TYPE_DISK) entry.kind = EntryKind::Other;
      CloseHandle(file);
    }
  }
  return entry;
}

Access Folder::AccessOf(const std::string& name) const {
  const DWORD attributes = GetFileAttributesW(Widen(path_ + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  Access access;
  access.known = true;
  access.mode = (attributes & kKeptAttributes) != 0 ? (attributes & kKeptAttributes) : FILE_ATTRIBUTE_NORMAL;
  access.descriptor = OwnAccessList(Widen(path_ + name));
  return access;
}

// Held open without sharing while it is written, so that no other program (and no other
// writer's clean-up) opens or removes it meanwhile.
FileHandle Folder::CreateNew(const std::string& name, const Access& like, SystemError& error) const {
  const DWORD attributes = like.known ? like.mode : FILE_ATTRIBUTE_ARCHIVE;
  HANDLE file = CreateFileW(Widen(path_ + name).c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                            attributes, nullptr);
  error = file == INVALID_HANDLE_VALUE ? static_cast<SystemError>(GetLastError()) : 0;
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

SystemError Folder::Read(const std::string& name, const std::function<void(std::string_view)>& take) const {
  HANDLE file = CreateFileW(Widen(path_ + name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<SystemError>(GetLastError());
  SystemError error = GetFileType(file) == FILE_TYPE_DISK ? 0 : ERROR_INVALID_FUNCTION;
  // As large as the POSIX side's: a list of 80 MB is read again in a few hundred calls.
  std::vector<char> buffer(std::size_t{256} << 10);
  while (error == 0) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      error = static_cast<SystemError>(GetLastError());
    if (got == 0) break;
    take(std::string_view(buffer.data(), got));
  }
  CloseHandle(file);
  return error;
}

SystemError Folder::Exchange(const std::string& /*a*/, const std::string& /*b*/, bool& supported) const {
  supported = false;
  return 0;
}

// A list that another program holds open without delete sharing cannot be replaced: the system
// refuses with a sharing violation (or access denied), and the old bytes stay. Programs let go of
// a file soon, so the rename is tried again for a few seconds before it gives up.
SystemError Folder::Rename(const std::string& from, const std::string& to, bool mustBeNew) const {
  const DWORD flags = (mustBeNew ? 0 : MOVEFILE_REPLACE_EXISTING) | MOVEFILE_WRITE_THROUGH;
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(Widen(path_ + from).c_str(), Widen(path_ + to).c_str(), flags)) return 0;
    const auto error = static_cast<SystemError>(GetLastError());
    const bool held = InUse(error) || error == ERROR_ACCESS_DENIED;
    if (!held || attempt == kHeldRetries) return held ? ERROR_SHARING_VIOLATION : error;
    Sleep(kHeldRetryMilliseconds);
  }
}

void Folder::Remove(const std::string& name) const { DeleteFileW(Widen(path_ + name).c_str()); }

// MOVEFILE_WRITE_THROUGH has flushed the rename already.
void Folder::Flush() const {}

void Folder::ForEachEntry(const std::function<void(const std::string&)>& visit) const {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Widen(path_ + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(Narrow(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::string& name : names) visit(name);
}

SystemError Write(FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(Handle(file), bytes.data(), chunk, &written, nullptr)) {
      return static_cast<SystemError>(GetLastError());
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

void StartWriteback(FileHandle /*file*/, std::uint64_t /*from*/, std::uint64_t /*to*/) {}

SystemError FlushFile(FileHandle file) {
  return FlushFileBuffers(Handle(file)) ? 0 : static_cast<SystemError>(GetLastError());
}

SystemError CloseFile(FileHandle file) {
  return CloseHandle(Handle(file)) ? 0 : static_cast<SystemError>(GetLastError());
}

// The attributes were given at the create; an access list of the old file's own is set again,
// its inherited entries taken from the folder anew.
SystemError TakeAccess(FileHandle file, const Access& like) {
  if (like.descriptor.empty()) return 0;
  std::string copy = like.descriptor;
  auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(copy.data());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present) return 0;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return static_cast<SystemError>(
      SetSecurityInfo(Handle(file), SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr));
}

}  // namespace qvtl::platform::replace
