#include "core/base/QvError.h"

namespace qvtl {

InOutError::InOutError(int code) : Error(MessageFor(code)), code_(code) {}

std::string InOutError::MessageFor(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(code);
  }
}

std::string TableMessage(std::string_view componentName, std::string_view message) {
  std::string text;
  text.reserve(componentName.size() + 2 + message.size());
  text.append(componentName).append(": ").append(message);
  return text;
}

}  // namespace qvtl
