#include "core/store/StoreMessages.h"

namespace qvtl::store_messages {

std::string FieldNotFound(std::string_view field) { return "Field '" + std::string(field) + "' not found"; }

std::string TypeMismatch(std::string_view field, std::string_view expected, std::string_view actual) {
  return "Type mismatch for field '" + std::string(field) + "', expecting: " + std::string(expected) +
         " actual: " + std::string(actual);
}

std::string SizeMismatch(std::string_view field, int expected, int actual) {
  return "Size mismatch for field '" + std::string(field) + "', expecting: " + std::to_string(expected) +
         " actual: " + std::to_string(actual);
}

}  // namespace qvtl::store_messages
