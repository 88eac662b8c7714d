/*
 * Turns failures into the text shown to the user, with the fixed wordings taken from
 * base_messages.
 */
#include "core/base/QvError.h"

#include <new>

#include "core/base/BaseMessages.h"

namespace qvtl {

// MessageFor is static, so it can run before the base class exists.
InOutError::InOutError(int code) : Error(MessageFor(code)), code_(code) {}

std::string InOutError::MessageFor(int code) {
  switch (code) {
    case io_error_codes::kFileNotFound:
      return std::string(base_messages::kFileNotFound);
    case io_error_codes::kPathNotFound:
      return std::string(base_messages::kInvalidFilename);
    case io_error_codes::kTooManyOpenFiles:
      return std::string(base_messages::kTooManyOpenFiles);
    case io_error_codes::kAccessDenied:
      return std::string(base_messages::kFileAccessDenied);
    default:
      // Code 32, for example, gives "I/O error 32".
      return base_messages::IoError(code);
  }
}

std::string MessageOf(const std::exception& failure) {
  // Tested by type because the what() text of bad_alloc varies between standard libraries.
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
    return std::string(base_messages::kInsufficientMemory);
  }
  return failure.what();
}

std::string TableMessage(std::string_view componentName, std::string_view message) {
  std::string text;
  // The 2 is for ": "; "cdsEmailList" with "Key violation." reserves 12 + 2 + 14 = 28.
  text.reserve(componentName.size() + 2 + message.size());
  text.append(componentName).append(": ").append(message);
  return text;
}

}  // namespace qvtl
