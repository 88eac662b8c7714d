// The one exception family of the core: every failure carries the message text shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace qvtl {

// A failure whose message is the exact text the user sees.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// Prefixes a table message with the component name, by the format "%s: %s".
std::string TableMessage(std::string_view componentName, std::string_view message);

}  // namespace qvtl
