#include "core/base/QvError.h"

#include <new>

#include "core/base/BaseMessages.h"

namespace qvtl {

InOutError::InOutError(int code) : Error(MessageFor(code)), code_(code) {}

std::string InOutError::MessageFor(int code) {
  using namespace base_messages;
  switch (code) {
    case 2:
      return std::string(kFileNotFound);
    case 3:
      return std::string(kInvalidFilename);
    case 4:
      return std::string(kTooManyOpenFiles);
    case 5:
      return std::string(kFileAccessDenied);
    default:
      return IoError(code);
  }
}

std::string MessageOf(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
    return std::string(base_messages::kInsufficientMemory);
  }
  return failure.what();
}

std::string TableMessage(std::string_view componentName, std::string_view message) {
  std::string text;
  text.reserve(componentName.size() + 2 + message.size());
  text.append(componentName).append(": ").append(message);
  return text;
}

}  // namespace qvtl
