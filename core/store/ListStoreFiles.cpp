// The list store's files: both lists loaded when the store is created (DataModuleCreate), and
// each written back when the store is closed, if rows were added to it or its file is gone.
#include <new>
#include <utility>

#include "core/base/BaseMessages.h"
#include "core/base/SideTask.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/Platform.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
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

// The replaced file's copy "<file name>.bak". Without it the list is not replaced, and the
// message says so.
void KeepBackupCopy(const std::string& path) {
  try {
    platform::WriteFileBeside(path, path + ".bak", platform::ReadWholeFile(path).View());
  } catch (const Error& error) {
    throw Error(std::string(error.what()) + ". " + std::string(store_messages::kListNotReplaced));
  }
}

// Whether the list's file is no longer the one loaded: another program replaced or rewrote it.
bool ChangedSinceLoaded(const StoreList& list, const std::string& path) {
  if (!list.loadedStamp) return false;
  const std::optional<platform::FileStamp> now = platform::StampOf(path);
  return now && *now != *list.loadedStamp;
}

// A folder that ends in either separator of the system ("C:/lists/" as well as "C:\\lists\\")
// takes no second one.
std::string WithSeparator(std::string folder) {
  if (!platform::IsPathSeparator(folder.back())) folder.push_back(platform::PathSeparator());
  return folder;
}

// Every part of `later` after the same part of `result`: the outcome of two closes in order.
void AppendCloseResult(CloseResult& result, const CloseResult& later) {
  for (auto [to, from] : {std::pair{&result.saved, &later.saved}, std::pair{&result.errors, &later.errors},
                          std::pair{&result.failed, &later.failed}, std::pair{&result.notes, &later.notes}})
    to->insert(to->end(), from->begin(), from->end());
}

}  // namespace

TdmTLAntiSpam::TdmTLAntiSpam(StoreSettings settings)
    : settings_(std::move(settings)),
      emailList_(lists::kEmailList, settings_.codePage),
      domainList_(lists::kDomainList, settings_.codePage) {
  DataModuleCreate();
}

void TdmTLAntiSpam::DataModuleCreate() {
  fListFolder_ = settings_.listFolder.empty() ? DefaultListFolder() : WithSeparator(settings_.listFolder);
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
  SideTask domain([this, path = DomainListPath()] { LoadStoreList(domainList_, path, settings_.codePage); });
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
  if (settings_.hold == FolderHold::None) return;
  folderLock_ = platform::FolderLock::TryAcquire(fListFolder_);
  if (folderLock_) return;
  if (settings_.hold == FolderHold::FailWhenHeld) throw Error(store_messages::ListsHeld(fListFolder_));
  if (settings_.reportWaiting) settings_.reportWaiting(fListFolder_);
  folderLock_ = platform::FolderLock::Acquire(fListFolder_);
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
    SideTask domain([&] { CloseList(domainList_, DomainListPath(), options, result); });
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

// The folder stays held while a list that failed waits to be written again.
void TdmTLAntiSpam::ReleaseFolderWhenClosed() {
  if (!emailList_.open && !domainList_.open) folderLock_.reset();
}

// A failure is reported, leaves the list open and does not keep the other list from being written.
void TdmTLAntiSpam::CloseList(StoreList& list, const std::string& path, const CloseOptions& options,
                              CloseResult& result) {
  if (!list.open) return;
  list.open = false;
  if (list.changeCount == 0 && platform::PathExists(path)) return;
  try {
    StoreList merged(list.definition, list.table.SharedPage());
    const StoreList* written = &list;
    if (!options.dryRun && ChangedSinceLoaded(list, path)) {
      if (!MergeIntoChangedFile(list, path, merged, result)) return;
      written = &merged;
    }
    // Whatever the writer refuses, it refuses here, before the file is touched; the text then
    // goes to the file in pieces through one small buffer.
    ListPacketPieces text(written->table, PacketForm::PlainXml);
    if (!options.dryRun) {
      if (options.keepBackup && platform::IsExistingFile(path)) KeepBackupCopy(path);
      platform::ReplaceFileAtomically(path, [&text](const platform::ByteSink& sink) { text.WriteTo(sink); });
    }
    result.saved.push_back(path);
  } catch (const Error& error) {
    list.open = true;
    result.errors.emplace_back(error.what());
    result.failed.push_back(path);
  } catch (const std::bad_alloc& error) {
    list.open = true;
    result.errors.push_back(MessageOf(error));
    result.failed.push_back(path);
  }
}

// Loads the changed file into `merged` and adds the list's additions to it; true when that
// worked. Otherwise nothing is written over the file, the list as it stands goes beside it, and
// the message says so.
bool TdmTLAntiSpam::MergeIntoChangedFile(const StoreList& list, const std::string& path, StoreList& merged,
                                         CloseResult& result) {
  try {
    LoadStoreList(merged, path, list.table.SharedPage());
    const ListTable& table = list.table;
    for (std::size_t row = list.boundRows; row < table.RowCount(); ++row) {
      const bool friendFlag = table.At(row, list.columns.back()).Integer() == list.definition.friendMark;
      Append(merged, table.At(row, list.KeyColumn()).Bytes(), friendFlag);
    }
  } catch (const Error& error) {
    platform::WriteFileBeside(path, path + ".imported", WriteListPacket(list.table, PacketForm::PlainXml));
    result.errors.push_back(store_messages::ChangedListKeptBeside(path, error.what()));
    result.failed.emplace_back();  // closed: there is nothing to write again
    return false;
  }
  result.notes.push_back(store_messages::ChangedListMerged(path));
  return true;
}

AntiSpamStoreSlot::AntiSpamStoreSlot(StoreSettings settings)
    : factory_([settings = std::move(settings)] { return std::make_unique<TdmTLAntiSpam>(settings); }) {}

CloseResult AntiSpamStoreSlot::Destroy(const CloseOptions& options) {
  std::unique_ptr<TdmTLAntiSpam> store = std::move(store_);
  return store ? store->CloseLists(options) : CloseResult{};
}

}  // namespace qvtl
