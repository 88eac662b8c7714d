// What each system's folder hold provides to FolderHold: taking the hold and letting it go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvtl::platform {

// The handle of a FolderHold that holds nothing.
inline constexpr std::intptr_t kNothingHeld = -1;

// The handle holding the lock, kNothingHeld when nothing can be held here, or nullopt when
// another holder has it and `wait` is false.
std::optional<std::intptr_t> LockFolder(const std::string& folder, bool wait);
// Lets go of a handle that LockFolder gave (kNothingHeld included).
void ReleaseFolder(std::intptr_t handle);

}  // namespace qvtl::platform
