// The one exception family of the core: every failure carries the message text shown to the user.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace qvtl {

// A failure whose message is the exact text the user sees. A failure found at a place in a
// file being read also carries that place, beside the message and never inside it.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  Error(const std::string& message, std::size_t offset) : std::runtime_error(message), offset_(offset) {}

  // The byte of the file, counted from 0 in the file as it lies on disk, at which reading
  // failed; none for a failure that has no place in a file.
  std::optional<std::size_t> Offset() const noexcept { return offset_; }
  void SetOffset(std::size_t offset) noexcept { offset_ = offset; }

 private:
  std::optional<std::size_t> offset_;
};

// The system error codes of the Windows numbering, which an InOutError carries on every system
// (a POSIX error is given the code that stands for it).
namespace io_error_codes {
inline constexpr int kFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr int kPathNotFound = 3;       // ERROR_PATH_NOT_FOUND, shown as an invalid name
inline constexpr int kTooManyOpenFiles = 4;   // ERROR_TOO_MANY_OPEN_FILES
inline constexpr int kAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr int kInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr int kNotEnoughMemory = 8;    // ERROR_NOT_ENOUGH_MEMORY
inline constexpr int kNotReady = 21;          // ERROR_NOT_READY
inline constexpr int kGeneralFailure = 31;    // ERROR_GEN_FAILURE
inline constexpr int kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
inline constexpr int kDeviceError = 1117;     // ERROR_IO_DEVICE
}  // namespace io_error_codes

// A failed file operation on the backup file; the code is one of io_error_codes, or another
// code of that numbering as the system gave it. The first four codes have messages of their
// own, the others "I/O error %d".
class InOutError : public Error {
 public:
  explicit InOutError(int code);
  int Code() const noexcept { return code_; }

  // The message text chosen by the code ("File not found", ..., "I/O error %d").
  static std::string MessageFor(int code);

 private:
  int code_;
};

// The text that a failure shows where the program shows an error: an Error's message, "Insufficient
// memory for this operation." when memory ran out, and what() of anything else.
std::string MessageOf(const std::exception& failure);

// Prefixes a table message with the component name, by the format "%s: %s".
std::string TableMessage(std::string_view componentName, std::string_view message);

}  // namespace qvtl
