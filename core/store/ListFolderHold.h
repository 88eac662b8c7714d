// The hold on the folders where a list folder's lists really live, taken the same way by an
// import's store and by putting the lists' copies back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/platform/FolderHold.h"
#include "core/store/QVTLDataAntiSpam.h"

namespace qvtl {

// Holds the list folder `folder` (ending with a separator) and every folder that a list's link
// finally points into, in the order of their names, so that two imports whose lists are links to
// one shared pair hold the same folder and never wait for each other crosswise. Another holder
// makes it throw Error(ListsHeld) with FailWhenHeld, or wait with WaitWhenHeld, telling
// `reportWaiting` once first. Nothing is held with HoldMode::None.
std::vector<platform::FolderHold> HoldListFolders(
    const std::string& folder, HoldMode mode, const std::function<void(const std::string&)>& reportWaiting);

}  // namespace qvtl
