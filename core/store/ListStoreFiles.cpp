// The list store's files: both lists loaded when the store is created (DataModuleCreate), and
// each written back when the store is closed, if rows were added to it or its file is gone.
#include <new>

#include "core/base/BaseMessages.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/Platform.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
#include "core/store/QVTLDataAntiSpam.h"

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
    : settings_(std::move(settings)),
      emailList_(lists::kEmailList, settings_.codePage),
      domainList_(lists::kDomainList, settings_.codePage) {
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
    if (settings_.reportError) settings_.reportError(Error(std::string(base_messages::kInsufficientMemory)));
  }
}

void TdmTLAntiSpam::LoadEmailList() { LoadStoreList(emailList_, EmailListPath(), settings_.codePage); }

void TdmTLAntiSpam::LoadDomainList() { LoadStoreList(domainList_, DomainListPath(), settings_.codePage); }

CloseResult TdmTLAntiSpam::CloseLists(const CloseOptions& options) {
  CloseResult result;
  // A store that is not ready is discarded unwritten, even when a list that did load has lost
  // its file meanwhile; tables built in memory have no files.
  if (fReady_ && !inMemory_) {
    CloseList(domainList_, DomainListPath(), options, result);
    CloseList(emailList_, EmailListPath(), options, result);
  }
  if (!fReady_ || inMemory_) {
    emailList_.open = false;
    domainList_.open = false;
  }
  return result;
}

void TdmTLAntiSpam::AbandonList(std::string_view path) {
  if (path == DomainListPath()) domainList_.open = false;
  if (path == EmailListPath()) emailList_.open = false;
}

// A failure is reported, leaves the list open and does not keep the other list from being written.
void TdmTLAntiSpam::CloseList(StoreList& list, const std::string& path, const CloseOptions& options,
                              CloseResult& result) {
  if (!list.open) return;
  list.open = false;
  if (list.changeCount == 0 && platform::PathExists(path)) return;
  try {
    std::string text = WriteListPacket(list.table, PacketForm::PlainXml);
    if (!options.dryRun) {
      if (options.keepBackup && platform::IsExistingFile(path)) {
        platform::ReplaceFileAtomically(path + ".bak", platform::ReadWholeFile(path).View());
      }
      platform::ReplaceFileAtomically(path, text);
    }
    result.saved.push_back(path);
  } catch (const Error& error) {
    list.open = true;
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
