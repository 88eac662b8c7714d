// The texts of the table layer's failures, word for word as the user sees them.
#pragma once

#include <string_view>

namespace qvtl::table_messages {

inline constexpr std::string_view kKeyViolation = "Key violation.";
inline constexpr std::string_view kKeyIndexFull = "The list is too large for its key index.";

}  // namespace qvtl::table_messages
