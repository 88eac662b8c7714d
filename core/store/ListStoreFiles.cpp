// The list store's files: both lists loaded when the store is created (DataModuleCreate), and
// each written back when the store is closed, if rows were added to it or its file is gone.
#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "core/base/BaseMessages.h"
#include "core/base/SideTask.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/FileReplace.h"
#include "core/platform/Files.h"
#include "core/platform/FolderHold.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/Process.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListBackup.h"
#include "core/store/ListFileLoad.h"
#include "core/store/ListFolderHold.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/store/StoreMessages.h"

namespace qvtl {
namespace {

// The user's application-data folder followed by \Quorvalen\Pavrok\Tessaline\ in the system's
// separators; below the root when the system gives no such folder.
std::string DefaultListFolder() {
  const char separator = platform::PathSeparator();
  std::string folder = platform::UserAppDataFolder();
  for (const char* name : {"Quorvalen", "Pavrok", "Tessaline"}) folder.append(1, separator).append(name);
  folder.push_back(separator);
  return folder;
}

// The replaced file stays as "<file name>.bak": a second name of it, since the replace leaves the
// old file whole; a copy only on a file system without such names. Without it the list is not
// replaced, and the message says so. True when the copy is a second name of the file.
bool KeepBackupCopy(const std::string& path, const StoreList& list) {
  try {
    if (platform::LinkFileBeside(path, path + ".bak")) return true;
    platform::WriteFileBeside(path, path + ".bak", platform::ReadWholeFile(path).View(),
                              list.loadedFile ? &*list.loadedFile : nullptr);
    return false;
  } catch (const Error& error) {
    throw Error(std::string(error.what()) + ". " + std::string(store_messages::kListNotReplaced));
  }
}

// Whether the list's file is no longer the one loaded: another program replaced or rewrote it.
// A first look at its stamp; the replace itself looks at its bytes at the rename.
bool ChangedSinceLoaded(const StoreList& list, const std::string& path) {
  if (!list.loadedFile) return false;
  const std::optional<platform::FileStamp> now = platform::StampOf(path);
  return now && *now != list.loadedFile->stamp;
}

// How often a list that changes again while it is replaced is loaded and merged anew before its
// write gives up (and it stays open, to be written again).
constexpr int kReplaceAttempts = 3;

// A folder that ends in either separator of the system ("C:/lists/" as well as "C:\\lists\\")
// takes no second one.
std::string WithSeparator(std::string folder) {
  if (!platform::IsPathSeparator(folder.back())) folder.push_back(platform::PathSeparator());
  return folder;
}

// Every part of `later` after the same part of `result`: the outcome of two closes in order.
void AppendCloseResult(CloseResult& result, const CloseResult& later) {
  result.saved.insert(result.saved.end(), later.saved.begin(), later.saved.end());
  result.failures.insert(result.failures.end(), later.failures.begin(), later.failures.end());
  result.notes.insert(result.notes.end(), later.notes.begin(), later.notes.end());
}

}  // namespace

std::string ListFolderPath(const std::string& listFolder) {
  return listFolder.empty() ? DefaultListFolder() : WithSeparator(listFolder);
}

TdmTLAntiSpam::TdmTLAntiSpam(StoreSettings settings)
    : settings_(std::move(settings)),
      emailList_(lists::kEmailList, settings_.codePage),
      domainList_(lists::kDomainList, settings_.codePage) {
  DataModuleCreate();
}

void TdmTLAntiSpam::DataModuleCreate() {
  fListFolder_ = ListFolderPath(settings_.listFolder);
  fReady_ = false;
  try {
    HoldListFolder();
    LoadBothLists();
    fReady_ = true;
  } catch (const Error& error) {
    if (settings_.reportError) settings_.reportError(error);
  } catch (const std::bad_alloc&) {
    if (settings_.reportError) settings_.reportError(Error(std::string(base_messages::kInsufficientMemory)));
  }
}

// The Domain List is read beside the Email List. It counts only when the Email List loaded: a
// failure of the Email List ends the load as if the Domain List had never been read, and its
// error is the one shown.
void TdmTLAntiSpam::LoadBothLists() {
  SideTask domain([this, path = DomainListPath()] { LoadStoreList(domainList_, path, settings_.codePage); },
                  platform::UsableCores());
  try {
    LoadEmailList();
  } catch (...) {
    domain.Abandon();
    domainList_.Clear();
    throw;
  }
  domain.Finish();
}

void TdmTLAntiSpam::HoldListFolder() {
  folderHolds_ = HoldListFolders(fListFolder_, settings_.hold, settings_.reportWaiting);
  if (settings_.hold != HoldMode::None) RemoveStaleTemporaries();
}

// Temporary files that a killed run left, of the lists, their copies beside them and the files
// that their links point to: only a run that has ended can have left them, since this one holds.
void TdmTLAntiSpam::RemoveStaleTemporaries() const {
  std::vector<std::string> names;
  for (const lists::ListDefinition* list : {&lists::kEmailList, &lists::kDomainList}) {
    const std::string file(list->file);
    for (const char* suffix : {"", ".bak", ".imported"}) names.push_back(file + suffix);
  }
  platform::RemoveStaleTemporaries(fListFolder_, names);
  for (const std::string& path : {EmailListPath(), DomainListPath()}) {
    const std::string real = platform::RealPathOf(path);
    const std::string folder = platform::RealFolderOf(path, true);
    if (real.empty() || folder.empty() || folder == platform::RealFolderOf(fListFolder_)) continue;
    platform::RemoveStaleTemporaries(folder, {real.substr(folder.size())});
  }
}

void TdmTLAntiSpam::LoadEmailList() { LoadStoreList(emailList_, EmailListPath(), settings_.codePage); }

CloseResult TdmTLAntiSpam::CloseLists(const CloseOptions& options) {
  CloseResult result;
  // A store that is not ready is discarded unwritten, even when a list that did load has lost
  // its file meanwhile; tables built in memory have no files.
  // The two lists are written side by side; their outcomes are told in the order of the close,
  // the Domain List first.
  if (fReady_ && !inMemory_) {
    CloseResult email;
    SideTask domain([&] { CloseList(domainList_, DomainListPath(), options, result); },
                    platform::UsableCores());
    CloseList(emailList_, EmailListPath(), options, email);
    domain.Finish();
    AppendCloseResult(result, email);
  }
  if (!fReady_ || inMemory_) {
    emailList_.open = false;
    domainList_.open = false;
  }
  ReleaseFolderWhenClosed();
  return result;
}

void TdmTLAntiSpam::AbandonList(std::string_view path) {
  if (path == DomainListPath()) domainList_.open = false;
  if (path == EmailListPath()) emailList_.open = false;
  ReleaseFolderWhenClosed();
}

std::int64_t TdmTLAntiSpam::AdditionsOf(std::string_view path) const {
  if (path == DomainListPath()) return domainList_.changeCount;
  if (path == EmailListPath()) return emailList_.changeCount;
  return 0;
}

TdmTLAntiSpam::SetAside TdmTLAntiSpam::SetListAside(std::string_view path) {
  const StoreList& list = path == DomainListPath() ? domainList_ : emailList_;
  const std::string file(path);
  SetAside outcome;
  try {
    platform::WriteFileBeside(file, file + ".imported", WriteListPacket(list.table, PacketForm::PlainXml),
                              list.loadedFile ? &*list.loadedFile : nullptr);
    outcome = {true, store_messages::ListKeptBeside(file, list.changeCount)};
  } catch (const std::exception& error) {
    outcome = {false, store_messages::ListLost(file, list.changeCount, MessageOf(error))};
  }
  AbandonList(path);
  return outcome;
}

// The folder stays held while a list that failed waits to be written again.
void TdmTLAntiSpam::ReleaseFolderWhenClosed() {
  if (!emailList_.open && !domainList_.open) folderHolds_.clear();
}

// A failure is reported, leaves the list open and does not keep the other list from being written.
void TdmTLAntiSpam::CloseList(StoreList& list, const std::string& path, const CloseOptions& options,
                              CloseResult& result) {
  if (!list.open) return;
  list.open = false;
  if (list.changeCount == 0 && platform::PathExists(path)) return;
  try {
    if (options.dryRun) {
      // Whatever the writer refuses, it refuses in a dry run too.
      ListPacketPieces text(list.table, PacketForm::PlainXml);
    } else if (!WriteList(list, path, options, result)) {
      return;
    }
    result.saved.push_back(path);
  } catch (const Error& error) {
    list.open = true;
    result.failures.push_back({error.what(), path});
  } catch (const std::bad_alloc& error) {
    list.open = true;
    result.failures.push_back({MessageOf(error), path});
  }
}

// Writes the list over its file, merged into the file when another program changed it since the
// load, as often as it changes again during the replace (up to kReplaceAttempts). False when the
// result went beside the file instead (the message is in `result`).
bool TdmTLAntiSpam::WriteList(const StoreList& list, const std::string& path, const CloseOptions& options,
                              CloseResult& result) {
  bool mergedOnce = false;
  for (int attempt = 1;; ++attempt) {
    try {
      std::unique_ptr<StoreList> merged;
      const StoreList* written = &list;
      if (attempt > 1 || ChangedSinceLoaded(list, path)) {
        merged = std::make_unique<StoreList>(list.definition, list.table.SharedPage());
        if (!MergeIntoChangedFile(list, path, *merged, result)) return false;
        written = merged.get();
        mergedOnce = true;
      }
      // Whatever the writer refuses, it refuses here, before the file is touched; the text then
      // goes to the file in pieces through one small buffer.
      ListPacketPieces text(written->table, PacketForm::PlainXml);
      auto produce = [&text](const platform::ByteSink& sink) { text.WriteTo(sink); };
      // A name that no longer holds what was loaded gets no copy: the replace refuses it.
      const bool keepBackup =
          options.keepBackup && platform::IsExistingFile(path) &&
          (!written->loadedFile || written->loadedFile->throughLink || !platform::IsSymbolicLink(path));
      // The ".bak" link is a name of the old file that this replace made itself.
      const bool backupLinked = keepBackup && KeepBackupCopy(path, *written);
      platform::ReplaceOutcome outcome;
      if (written->loadedFile) {
        outcome = platform::ReplaceLoadedFile(path, *written->loadedFile, produce);
      } else {
        platform::ReplaceFileAtomically(path, produce);
      }
      if (keepBackup) RecordBackup(path);
      if (mergedOnce) result.notes.push_back(store_messages::ChangedListMerged(path));
      if (outcome.otherNames > (backupLinked ? 1 : 0))
        result.notes.push_back(store_messages::OtherNamesKeepTheOldContent(path));
      return true;
    } catch (const platform::ChangedMeanwhile&) {
      if (attempt == kReplaceAttempts) throw;
    } catch (const platform::FileInUse& inUse) {
      // Stays open, so that it is written again once the other program lets go of it.
      KeepResultBeside(list, path, [&](const std::string& keptError) {
        return store_messages::ListInUseNotKept(path, inUse.what(), keptError);
      });
      throw Error(store_messages::ListInUseKeptBeside(path, inUse.what()));
    } catch (const platform::NotTheLoadedFile& refused) {
      KeepResultBeside(list, path, [&](const std::string& keptError) {
        return store_messages::NotTheLoadedFileNotKept(refused.what(), keptError);
      });
      // Closed: writing again would meet the same file.
      result.failures.push_back({store_messages::NotTheLoadedFileKeptBeside(path, refused.what()), {}});
      return false;
    }
  }
}

// The list as it stands goes to "<file name>.imported" beside its file; when even that cannot be
// written, the message that `notKept` makes of the write's error is thrown.
void TdmTLAntiSpam::KeepResultBeside(const StoreList& list, const std::string& path,
                                     const std::function<std::string(const std::string&)>& notKept) {
  try {
    platform::WriteFileBeside(path, path + ".imported", WriteListPacket(list.table, PacketForm::PlainXml),
                              list.loadedFile ? &*list.loadedFile : nullptr);
  } catch (const Error& error) {
    throw Error(notKept(error.what()));
  }
}

// The changed file must have been read where the list was loaded: through a link only when its
// name was one at the load, and from the same folder. What a planted link led to is never merged.
void TdmTLAntiSpam::RefuseAnotherPlace(const StoreList& list, const StoreList& merged,
                                       const std::string& path) {
  if (!list.loadedFile || !merged.loadedFile || list.loadedFile->throughLink) return;
  if (merged.loadedFile->throughLink)
    throw platform::NotTheLoadedFile(platform_messages::NoLongerTheLoadedKind(path));
  if (merged.loadedFile->folderDevice != list.loadedFile->folderDevice ||
      merged.loadedFile->folderFile != list.loadedFile->folderFile) {
    throw platform::NotTheLoadedFile(platform_messages::FolderReplacedMeanwhile(path));
  }
}

// Loads the changed file into `merged` and adds the list's additions to it; true when that
// worked. Otherwise nothing is written over the file, the list as it stands goes beside it, and
// the message says so.
bool TdmTLAntiSpam::MergeIntoChangedFile(const StoreList& list, const std::string& path, StoreList& merged,
                                         CloseResult& result) {
  try {
    LoadStoreList(merged, path, list.table.SharedPage());
    RefuseAnotherPlace(list, merged, path);
    const ListTable& table = list.table;
    for (std::size_t row = list.boundRows; row < table.RowCount(); ++row) {
      const bool friendFlag = table.At(row, list.columns.back()).Integer() == list.definition.friendMark;
      Append(merged, table.At(row, list.KeyColumn()).Bytes(), friendFlag);
    }
  } catch (const platform::NotTheLoadedFile&) {
    throw;
  } catch (const Error& error) {
    KeepResultBeside(list, path, [&](const std::string& keptError) {
      return store_messages::ChangedListNotKept(path, error.what(), keptError);
    });
    // Closed: there is nothing to write again.
    result.failures.push_back({store_messages::ChangedListKeptBeside(path, error.what()), {}});
    return false;
  }
  return true;
}

AntiSpamStoreSlot::AntiSpamStoreSlot(StoreSettings settings)
    : factory_([settings = std::move(settings)] { return std::make_unique<TdmTLAntiSpam>(settings); }) {}

CloseResult AntiSpamStoreSlot::Destroy(const CloseOptions& options) {
  std::unique_ptr<TdmTLAntiSpam> store = std::move(store_);
  return store ? store->CloseLists(options) : CloseResult{};
}

}  // namespace qvtl
