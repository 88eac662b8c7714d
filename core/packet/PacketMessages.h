// The texts of the list file reader's and writer's failures, word for word as the user sees them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/BaseMessages.h"
#include "core/base/QvError.h"

namespace qvtl::packet_messages {

inline constexpr std::string_view kMismatch = "Mismatch in datapacket.";
inline constexpr std::string_view kNoMetaData = "Datapacket contains no meta data.";
inline constexpr std::string_view kInvalidFieldType = "Invalid field type.";
inline constexpr std::string_view kInvalidParameter = "Invalid parameter.";
inline constexpr std::string_view kOutOfRange = "Number is out of range.";
inline constexpr std::string_view kMissingDataPacket = "Missing data provider or data packet";
using base_messages::kInsufficientMemory;
inline constexpr std::string_view kBinaryPacket =
    "The list is in the binary packet form, which this program does not read.";

// Ends the read with one of the texts above.
[[noreturn]] inline void Fail(std::string_view message) { throw Error(std::string(message)); }
// Same, at a byte of the text being read.
[[noreturn]] inline void FailAt(std::string_view message, std::size_t offset) {
  throw Error(std::string(message), offset);
}

}  // namespace qvtl::packet_messages

namespace qvtl::writer_messages {

inline constexpr std::string_view kUnsupportedType = "Fieldtype not supported for XML.";
using packet_messages::kInvalidFieldType;
inline constexpr std::string_view kNotApplicable = "Operation not applicable.";

}  // namespace qvtl::writer_messages
