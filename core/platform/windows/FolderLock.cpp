// The hold on a list folder on Windows: a lock file in the folder, opened without sharing and
// deleted when closed, so that it is there only while held. The system closes it when its holder
// ends, however it ends. A second holder's open fails with a sharing violation (or access denied
// while the first one's deletion is pending); the one that waits tries again.
#include <windows.h>

#include <utility>

#include "core/platform/Platform.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform {
namespace {

constexpr std::intptr_t kNothingHeld = -1;
constexpr DWORD kRetryMilliseconds = 100;

std::wstring LockFileOf(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return windows::Widen(path + ".qvtl-import.lock");
}

// The handle holding the lock, kNothingHeld when nothing can be held here (no such folder, one
// that may not be written), or nullopt when another holder has it and `wait` is false.
std::optional<std::intptr_t> Lock(const std::string& folder, bool wait) {
  const std::wstring lockFile = LockFileOf(folder);
  for (;;) {
    HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(handle);
    const DWORD error = GetLastError();
    const bool held =
        error == ERROR_SHARING_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && GetFileAttributesW(lockFile.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!held) return kNothingHeld;
    if (!wait) return std::nullopt;
    Sleep(kRetryMilliseconds);
  }
}

void Release(std::intptr_t handle) {
  if (handle != kNothingHeld) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace

std::optional<FolderLock> FolderLock::TryAcquire(const std::string& folder) {
  std::optional<std::intptr_t> handle = Lock(folder, false);
  if (!handle) return std::nullopt;
  return FolderLock(*handle);
}

FolderLock FolderLock::Acquire(const std::string& folder) { return FolderLock(*Lock(folder, true)); }

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, kNothingHeld)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release(handle_);
    handle_ = std::exchange(other.handle_, kNothingHeld);
  }
  return *this;
}

FolderLock::~FolderLock() { Release(handle_); }

}  // namespace qvtl::platform
