/*
 * Finds the real folders behind a list folder and its two list files, then takes a hold on each in
 * sorted order. If a later hold fails, the vector's destruction gives up the earlier ones.
 */
#include "core/store/ListFolderHold.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/QvError.h"
#include "core/platform/Files.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/StoreMessages.h"

namespace qvtl {
namespace {

std::vector<std::string> FoldersToHold(const std::string& folder) {
  std::vector<std::string> folders{platform::RealFolderOf(folder)};
  for (const std::string_view file : {lists::kEmailFile, lists::kDomainFile}) {
    std::string real = platform::RealFolderOf(folder + std::string(file), true);
    if (!real.empty()) folders.push_back(std::move(real));
  }
  // Must come before the sort, while the first entry is still the list folder itself.
  if (folders.front().empty()) folders.front() = folder;
  std::sort(folders.begin(), folders.end());
  // Two links into one shared folder give that folder twice; without this the second attempt would
  // meet this run's own hold.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

}  // namespace

std::vector<platform::FolderHold> HoldListFolders(
    const std::string& folder, HoldMode mode, const std::function<void(const std::string&)>& reportWaiting) {
  std::vector<platform::FolderHold> holds;
  if (mode == HoldMode::None) return holds;
  bool waited = false;
  for (const std::string& held : FoldersToHold(folder)) {
    // Tried without blocking first, so that the wait can be refused or reported before Acquire.
    std::optional<platform::FolderHold> hold = platform::FolderHold::TryAcquire(held);
    if (!hold) {
      if (mode == HoldMode::FailWhenHeld) throw Error(store_messages::ListsHeld(folder));
      if (reportWaiting && !waited) reportWaiting(folder);
      waited = true;
      hold = platform::FolderHold::Acquire(held);
    }
    holds.push_back(std::move(*hold));
  }
  return holds;
}

}  // namespace qvtl
