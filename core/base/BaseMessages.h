// The texts of failures that any layer can meet, word for word as the user sees them.
#pragma once

#include <string>
#include <string_view>

namespace qvtl::base_messages {

inline constexpr std::string_view kInsufficientMemory = "Insufficient memory for this operation.";

// The texts of InOutError by its code.
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInvalidFilename = "Invalid filename";
inline constexpr std::string_view kTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kFileAccessDenied = "File access denied";
// "I/O error %d"
inline std::string IoError(int code) { return "I/O error " + std::to_string(code); }

}  // namespace qvtl::base_messages
