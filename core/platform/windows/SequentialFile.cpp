// The backup file opened for sequential reading; failures carry the system's own error codes.
#include <windows.h>

#include <utility>

#include "core/base/QvError.h"
#include "core/platform/SequentialFile.h"
#include "core/platform/windows/WideText.h"

namespace qvtl::platform {
namespace {

[[noreturn]] void ThrowLastError() { throw InOutError(static_cast<int>(GetLastError())); }

}  // namespace

// Shared for reading only: while another program holds the file open for writing the open fails
// with the sharing violation (32), and nobody can open it for writing while it is read. A folder
// cannot be opened as a file (access denied, 5).
SequentialFile::SequentialFile(const std::string& path) {
  HANDLE file = CreateFileW(windows::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

SequentialFile::~SequentialFile() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t SequentialFile::Read(char* buffer, std::size_t size) {
  if (handle_ == kClosed) throw InOutError(ERROR_INVALID_HANDLE);
  const DWORD wanted = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &got, nullptr)) ThrowLastError();
  return got;
}

void SequentialFile::Close() {
  if (handle_ == kClosed) return;
  HANDLE file = reinterpret_cast<HANDLE>(std::exchange(handle_, kClosed));
  if (!CloseHandle(file)) ThrowLastError();
}

}  // namespace qvtl::platform
