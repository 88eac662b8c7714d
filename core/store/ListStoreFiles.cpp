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
  if (!fReady_ || inMemory_) {
    emailOpen_ = false;
    domainOpen_ = false;
  }
  return result;
}

void TdmTLAntiSpam::AbandonList(std::string_view path) {
  if (path == DomainListPath()) domainOpen_ = false;
  if (path == EmailListPath()) emailOpen_ = false;
}

// A failure is reported, leaves the list open and does not keep the other list from being written.
void TdmTLAntiSpam::CloseList(const ListTable& table, bool& open, const std::string& path,
                              const CloseOptions& options, CloseResult& result) {
  if (!open) return;
  open = false;
  if (table.changeCount == 0 && platform::PathExists(path)) return;
  try {
    std::string text = WriteListPacket(table, PacketForm::PlainXml);
    if (!options.dryRun) {
      if (options.keepBackup && platform::IsExistingFile(path)) {
        platform::ReplaceFileAtomically(path + ".bak", platform::ReadWholeFile(path).View());
      }
      platform::ReplaceFileAtomically(path, text);
    }
    result.saved.push_back(path);
  } catch (const Error& error) {
    open = true;
    result.errors.emplace_back(error.what());
    result.failed.push_back(path);
  }
}

AntiSpamStoreSlot::AntiSpamStoreSlot(StoreSettings settings)
    : factory_([settings = std::move(settings)] { return std::make_unique<TdmTLAntiSpam>(settings); }) {}

CloseResult AntiSpamStoreSlot::Destroy(const CloseOptions& options) {
  std::unique_ptr<TdmTLAntiSpam> store = std::move(store_);
  return store ? store->CloseLists(options) : CloseResult{};
}

}  // namespace qvtl
