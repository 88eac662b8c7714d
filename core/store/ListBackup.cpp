// The lists' copies and their records: a record holds the stamp of the list file that the import
// wrote, as four decimal numbers (device, file, size, time of the last write) on one line.
#include "core/store/ListBackup.h"

#include <optional>
#include <sstream>
#include <string_view>

#include "core/base/QvError.h"
#include "core/platform/FileReplace.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFolderHold.h"
#include "core/store/StoreMessages.h"

namespace qvtl {
namespace {

std::string RecordOf(const std::string& path) { return path + ".bak.stamp"; }

std::string StampText(const platform::FileStamp& stamp) {
  return std::to_string(stamp.device) + ' ' + std::to_string(stamp.file) + ' ' + std::to_string(stamp.size) +
         ' ' + std::to_string(stamp.modified) + '\n';
}

// The stamp a record holds; nothing when there is no record or it cannot be read.
std::optional<platform::FileStamp> RecordedStamp(const std::string& path) {
  if (!platform::IsExistingFile(RecordOf(path))) return std::nullopt;
  try {
    const ByteBuffer text = platform::ReadWholeFile(RecordOf(path));
    std::istringstream numbers{std::string(text.View())};
    platform::FileStamp stamp;
    if (numbers >> stamp.device >> stamp.file >> stamp.size >> stamp.modified) return stamp;
  } catch (const Error&) {
  }
  return std::nullopt;
}

// A list whose copy goes back over it, and the copy's bytes.
struct Backup {
  std::string list;
  ByteBuffer copy;
};

}  // namespace

void RecordBackup(const std::string& path) noexcept {
  try {
    const std::optional<platform::FileStamp> written = platform::StampOf(path);
    if (written) platform::WriteFileBeside(path, RecordOf(path), StampText(*written));
  } catch (const std::exception&) {
    // Without its record the copy is refused when put back, which tells the user why.
  }
}

RestoreResult RestoreBackups(const std::string& listFolder,
                             const std::function<void(const std::string& folder)>& reportWaiting) {
  const std::string folder = ListFolderPath(listFolder);
  const std::vector<platform::FolderHold> holds =
      HoldListFolders(folder, HoldMode::WaitWhenHeld, reportWaiting);
  RestoreResult result;
  std::vector<Backup> backups;
  for (const std::string_view file : {lists::kEmailFile, lists::kDomainFile}) {
    const std::string list = folder + std::string(file);
    if (!platform::IsExistingFile(list + ".bak")) continue;
    const std::optional<platform::FileStamp> recorded = RecordedStamp(list);
    if (!recorded) {
      result.refusals.push_back(store_messages::BackupWithoutRecord(list));
    } else if (platform::StampOf(list) != recorded) {
      result.refusals.push_back(store_messages::ChangedSinceBackup(list));
    } else {
      backups.push_back({list, platform::ReadWholeFile(list + ".bak")});
    }
  }
  if (backups.empty() && result.refusals.empty())
    result.refusals.push_back(store_messages::NoBackupToRestore(folder));
  if (!result.refusals.empty()) return result;
  for (const Backup& backup : backups) {
    platform::ReplaceFileAtomically(backup.list, backup.copy.View());
    platform::RemoveFile(RecordOf(backup.list));
    platform::RemoveFile(backup.list + ".bak");
    result.restored.push_back(backup.list);
  }
  return result;
}

}  // namespace qvtl
