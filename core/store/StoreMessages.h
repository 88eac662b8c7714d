// The texts of the list store's failures, word for word as the user sees them.
#pragma once

#include <string>
#include <string_view>

namespace qvtl::store_messages {

inline constexpr std::string_view kReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kInsertsNotAllowed = "Inserts are not allowed";
inline constexpr std::string_view kFieldValueRequired = "Field value required.";

// "Field '%s' not found"
std::string FieldNotFound(std::string_view field);
// "Type mismatch for field '%s', expecting: %s actual: %s"
std::string TypeMismatch(std::string_view field, std::string_view expected, std::string_view actual);
// "Size mismatch for field '%s', expecting: %d actual: %d"
std::string SizeMismatch(std::string_view field, int expected, int actual);

}  // namespace qvtl::store_messages
