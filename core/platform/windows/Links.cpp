// Second names of files and their removal on Windows.
#include <windows.h>

#include "core/base/QvError.h"
#include "core/platform/FileReplace.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform {
namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path, DWORD error) {
  throw Error(platform_messages::CannotCreateFile(path, ErrorDescription(static_cast<int>(error))));
}

}  // namespace

bool LinkFileBeside(const std::string& path, const std::string& link) {
  // Under a name of its own first, so that an old `link` is replaced in one step.
  const std::wstring fresh = windows::Widen(link + ".link");
  DeleteFileW(fresh.c_str());
  if (!CreateHardLinkW(fresh.c_str(), windows::Widen(path).c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_TOO_MANY_LINKS)
      return false;
    ThrowCannotCreate(link, error);
  }
  if (!MoveFileExW(fresh.c_str(), windows::Widen(link).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileW(fresh.c_str());
    ThrowCannotCreate(link, error);
  }
  return true;
}

void RemoveFile(const std::string& path) {
  if (DeleteFileW(windows::Widen(path).c_str())) return;
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ThrowCannotCreate(path, error);
}

}  // namespace qvtl::platform
