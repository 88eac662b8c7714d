// The list store's files: both lists loaded when the store is created (DataModuleCreate), and
// each written back when the store is closed, if rows were added to it or its file is gone.
#include <new>

#include "core/packet/ReaderMessages.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/Platform.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/UniqueKeyGuard.h"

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

std::string ListsHeldMessage(const std::string& folder) {
  return "Another import holds the lists in \"" + folder + "\".";
}

// The replaced file's copy "<file name>.bak". Without it the list is not replaced, and the
// message says so.
void KeepBackupCopy(const std::string& path) {
  try {
    platform::CopyFileAtomically(path, path + ".bak");
  } catch (const Error& error) {
    throw Error(std::string(error.what()) + ". The list file itself was therefore not replaced.");
  }
}

std::string WithSeparator(std::string folder) {
  if (folder.back() != platform::PathSeparator()) folder.push_back(platform::PathSeparator());
  return folder;
}

}  // namespace

TdmTLAntiSpam::TdmTLAntiSpam(StoreSettings settings)
    : settings_(std::move(settings)), cdsEmailList_(settings_.codePage), cdsDomainList_(settings_.codePage) {
  DataModuleCreate();
}

void TdmTLAntiSpam::DataModuleCreate() {
  fListFolder_ = settings_.listFolder.empty() ? DefaultListFolder() : WithSeparator(settings_.listFolder);
  fReady_ = false;
  try {
    HoldListFolder();
    LoadEmailList();
    LoadDomainList();  // not reached when the Email List failed
    fReady_ = true;
  } catch (const Error& error) {
    if (settings_.reportError) settings_.reportError(error);
  } catch (const std::bad_alloc&) {
    if (settings_.reportError)
      settings_.reportError(Error(std::string(reader_messages::kInsufficientMemory)));
  }
}

void TdmTLAntiSpam::HoldListFolder() {
  if (settings_.hold == FolderHold::None) return;
  folderLock_ = platform::FolderLock::TryAcquire(fListFolder_);
  if (folderLock_) return;
  if (settings_.hold == FolderHold::FailWhenHeld) throw Error(ListsHeldMessage(fListFolder_));
  if (settings_.reportWaiting) settings_.reportWaiting(fListFolder_);
  folderLock_ = platform::FolderLock::Acquire(fListFolder_);
}

void TdmTLAntiSpam::LoadEmailList() {
  std::vector<std::size_t> columns =
      LoadAntiSpamList(cdsEmailList_, EmailListPath(), AntiSpamList::Email, settings_.codePage);
  cdsEmailListEmail_ = columns[0];
  cdsEmailListName_ = columns[1];
  cdsEmailListFriend_ = columns[2];
  GuardDeclaredKeys(cdsEmailList_, cdsEmailListEmail_, emailGuards_);
  emailOpen_ = true;
}

void TdmTLAntiSpam::LoadDomainList() {
  std::vector<std::size_t> columns =
      LoadAntiSpamList(cdsDomainList_, DomainListPath(), AntiSpamList::Domain, settings_.codePage);
  cdsDomainListDomain_ = columns[0];
  cdsDomainListState_ = columns[1];
  GuardDeclaredKeys(cdsDomainList_, cdsDomainListDomain_, domainGuards_);
  domainOpen_ = true;
}

CloseResult TdmTLAntiSpam::CloseLists(const CloseOptions& options) {
  CloseResult result;
  // A store that is not ready is discarded unwritten, even when a list that did load has lost
  // its file meanwhile; tables built in memory have no files.
  if (fReady_ && !inMemory_) {
    CloseList(cdsDomainList_, domainOpen_, DomainListPath(), options, result);
    CloseList(cdsEmailList_, emailOpen_, EmailListPath(), options, result);
  }
  emailOpen_ = false;
  domainOpen_ = false;
  folderLock_.reset();
  return result;
}

// A failure is reported and does not keep the other list from being written.
void TdmTLAntiSpam::CloseList(const ListTable& table, bool& open, const std::string& path,
                              const CloseOptions& options, CloseResult& result) {
  if (!open) return;
  open = false;
  if (table.changeCount == 0 && platform::PathExists(path)) return;
  try {
    std::string text = WriteListPacket(table, PacketForm::PlainXml);
    if (!options.dryRun) {
      if (options.keepBackup && platform::IsExistingFile(path)) KeepBackupCopy(path);
      platform::ReplaceFileAtomically(path, text);
    }
    result.saved.push_back(path);
  } catch (const Error& error) {
    result.errors.emplace_back(error.what());
  }
}

AntiSpamStoreSlot::AntiSpamStoreSlot(StoreSettings settings)
    : factory_([settings = std::move(settings)] { return std::make_unique<TdmTLAntiSpam>(settings); }) {}

CloseResult AntiSpamStoreSlot::Destroy(const CloseOptions& options) {
  std::unique_ptr<TdmTLAntiSpam> store = std::move(store_);
  return store ? store->CloseLists(options) : CloseResult{};
}

}  // namespace qvtl
