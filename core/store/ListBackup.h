// The copies that an import keeps of the lists it replaced ("<file name>.bak"), and putting them
// back (qvtl restore).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvtl {

// The list folder of the store: `listFolder` with a separator at its end, or the user's default
// list folder when it is empty.
std::string ListFolderPath(const std::string& listFolder);

// After a replace of the list `path` that kept "<file name>.bak": records which file the replace
// wrote, in "<file name>.bak.stamp", so that putting the copy back can tell whether the list
// changed after this import. A failure leaves no record (and the copy is then not put back).
void RecordBackup(const std::string& path) noexcept;

// What putting the copies back did.
struct RestoreResult {
  std::vector<std::string> restored;  // the lists put back, full paths
  std::vector<std::string> refusals;  // why nothing was put back; empty when it worked
};

// Puts the ".bak" copy of each list in `listFolder` (as ListFolderPath takes it) back over the
// list, by the same safe replace as the import's, while holding the folder as an import does
// (told `reportWaiting` first when another holds it), then removes the copy and its record.
// Refuses, putting nothing back, when no list has a copy, or when a list changed after the import
// that made its copy (or the copy has no record of that import).
RestoreResult RestoreBackups(const std::string& listFolder,
                             const std::function<void(const std::string& folder)>& reportWaiting);

}  // namespace qvtl
