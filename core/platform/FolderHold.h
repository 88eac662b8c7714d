// The hold on a list folder, so that two imports do not load and write the same lists at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvtl::platform {

// An exclusive hold on a folder, so that two processes do not load and write the same files at
// once. Released when destroyed, and by the system when the process ends, however it ends.
// POSIX: flock on the folder itself, so that nothing is created in it, or on a lock file in it
// where the folder cannot be read or locked; Windows: a hidden lock file in the folder, open
// without sharing and deleted on close. A missing folder gives a hold that holds nothing (its
// files' load then says what is wrong); a folder that cannot be held otherwise is refused:
// Error("Cannot hold the list folder "<folder>" against other imports. <description>").
class FolderHold {
 public:
  // Takes the hold, or gives nothing at once when another holder has it.
  static std::optional<FolderHold> TryAcquire(const std::string& folder);
  // Takes the hold, waiting as long as another holder has it.
  static FolderHold Acquire(const std::string& folder);

  FolderHold(FolderHold&& other) noexcept;
  FolderHold& operator=(FolderHold&& other) noexcept;
  ~FolderHold();

 private:
  explicit FolderHold(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's handle of what holds the folder; -1: nothing held
};

}  // namespace qvtl::platform
