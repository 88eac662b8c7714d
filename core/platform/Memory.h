// Advice to the system about large buffers, the one memory service the core asks for.
#pragma once

#include <cstddef>

namespace qvtl::platform {

// Asks the system to back the bytes with large pages where it can, before they are first
// touched, so that filling a buffer of many megabytes takes few page faults. Only advice:
// where the system refuses or has no such pages, nothing changes.
void AdviseLargePages(void* data, std::size_t size);

}  // namespace qvtl::platform
