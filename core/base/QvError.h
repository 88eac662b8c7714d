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

// A failed file operation on the backup file; the code is the system error code of the
// Windows numbering the messages use (2 not found, 3 invalid name, 4 too many open files,
// 5 access denied, 32 sharing violation, others as they come).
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
