// The texts of the list file reader's failures, word for word as the user sees them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/QvError.h"

namespace qvtl::reader_messages {

inline constexpr std::string_view kMismatch = "Mismatch in datapacket.";
inline constexpr std::string_view kNoMetaData = "Datapacket contains no meta data.";
inline constexpr std::string_view kInvalidFieldType = "Invalid field type.";
inline constexpr std::string_view kInvalidParameter = "Invalid parameter.";
inline constexpr std::string_view kOutOfRange = "Number is out of range.";
inline constexpr std::string_view kMissingDataPacket = "Missing data provider or data packet";
inline constexpr std::string_view kInsufficientMemory = "Insufficient memory for this operation.";
inline constexpr std::string_view kBinaryPacket =
    "The list is in the binary packet form, which this program does not read.";

// "Field '%s' not found"
std::string FieldNotFound(std::string_view field);
// "Type mismatch for field '%s', expecting: %s actual: %s"
std::string TypeMismatch(std::string_view field, std::string_view expected, std::string_view actual);
// "Size mismatch for field '%s', expecting: %d actual: %d"
std::string SizeMismatch(std::string_view field, int expected, int actual);

// Ends the read with one of the texts above.
[[noreturn]] inline void Fail(std::string_view message) { throw Error(std::string(message)); }
// Same, at a byte of the text being read.
[[noreturn]] inline void FailAt(std::string_view message, std::size_t offset) {
  throw Error(std::string(message), offset);
}

}  // namespace qvtl::reader_messages
