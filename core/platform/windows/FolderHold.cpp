// The hold on a list folder on Windows: a lock file in the folder, opened without sharing and
// deleted when closed, so that it is there only while held. The system closes it when its holder
// ends, however it ends. A second holder's open fails with a sharing violation (or access denied
// while the first one's deletion is pending); the one that waits tries again. A folder in which
// the lock file cannot be made is refused: an import there would run unheld.
#include <windows.h>

#include "core/base/QvError.h"
#include "core/platform/Files.h"
#include "core/platform/FolderHoldSystem.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform {
namespace {

constexpr DWORD kRetryMilliseconds = 100;

std::wstring LockFileOf(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return windows::Widen(path + ".qvtl-import.lock");
}

}  // namespace

std::optional<std::intptr_t> LockFolder(const std::string& folder, bool wait) {
  const std::wstring lockFile = LockFileOf(folder);
  for (;;) {
    HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(handle);
    const DWORD error = GetLastError();
    const bool held =
        error == ERROR_SHARING_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && GetFileAttributesW(lockFile.c_str()) != INVALID_FILE_ATTRIBUTES);
    // No folder there: nothing will be loaded or written, and the load says why.
    if (!held && (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)) return kNothingHeld;
    if (!held)
      throw Error(platform_messages::CannotHoldFolder(folder, ErrorDescription(static_cast<int>(error))));
    if (!wait) return std::nullopt;
    Sleep(kRetryMilliseconds);
  }
}

void ReleaseFolder(std::intptr_t handle) {
  if (handle != kNothingHeld) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace qvtl::platform
