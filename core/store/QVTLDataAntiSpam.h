// The list store: the Email List and the Domain List in memory while the importer runs, loaded
// from the list folder when created, added to by the import, written back when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/FolderHold.h"
#include "core/store/StoreList.h"
#include "core/table/ListTable.h"

namespace qvtl {

class CodePage;

// Where an error that nobody else catches is shown: the application's standard error box.
using ErrorReporter = std::function<void(const Error&)>;

// How the store holds its list folder from the first load to the last write, so that a second
// import cannot load the same lists meanwhile and overwrite what this one adds.
enum class HoldMode {
  None,          // no hold (a dry run writes nothing)
  FailWhenHeld,  // another import holds it: the store is not ready
  WaitWhenHeld,  // another import holds it: wait until it ends
};

// What a store is created with.
struct StoreSettings {
  // The list folder, ending with a path separator; empty: the user's default list folder.
  std::string listFolder;
  // The system's code page (Windows-1252 when null).
  std::shared_ptr<const CodePage> codePage;
  // Shows a loading error; creation itself never fails towards its caller.
  ErrorReporter reportError;
  HoldMode hold = HoldMode::FailWhenHeld;
  // Told the list folder before the store waits for another import's hold on it.
  std::function<void(const std::string& folder)> reportWaiting{};
};

// A list that could not be written at the end.
struct CloseFailure {
  std::string message;
  // The full path of the list, which stays open to be written again; empty when that list was
  // closed all the same.
  std::string retryPath;
};

// What writing the lists at the end did.
struct CloseResult {
  std::vector<std::string> saved;      // full paths written (in a dry run: that would be), in order
  std::vector<CloseFailure> failures;  // one per list that could not be written, in order
  std::vector<std::string> notes;      // what the user should know of a list that was written

  // The failures' messages, in order.
  std::vector<std::string> ErrorMessages() const {
    std::vector<std::string> messages;
    messages.reserve(failures.size());
    for (const CloseFailure& failure : failures) messages.push_back(failure.message);
    return messages;
  }
};

// How the lists are written at the end.
struct CloseOptions {
  bool dryRun = false;      // write nothing
  bool keepBackup = false;  // keep a replaced file as "<file name>.bak" beside it
};

class TdmTLAntiSpam {
 public:
  // Creates the store and runs DataModuleCreate: loads both lists from the list folder. A load
  // error goes to settings.reportError and leaves the store not ready; nothing is thrown.
  explicit TdmTLAntiSpam(StoreSettings settings);
  // A ready store over two tables built in memory (tests); their files are never written.
  // The expected fields are found by name; throws the store's Error when a field is missing
  // or the key index finds two equal keys.
  TdmTLAntiSpam(ListTable emailList, ListTable domainList);
  // Writes nothing: the lists are written by CloseLists (AntiSpamStoreSlot::Destroy).
  ~TdmTLAntiSpam();
  TdmTLAntiSpam(const TdmTLAntiSpam&) = delete;
  TdmTLAntiSpam& operator=(const TdmTLAntiSpam&) = delete;

  bool FReady() const { return fReady_; }
  const std::string& FListFolder() const { return fListFolder_; }

  // True when a row was appended, false when the list already held the value. The table's
  // refusals throw Error; a refused row is dropped at once and the change count stays.
  bool AddEmail(std::string_view value, bool friendFlag);
  bool AddDomain(std::string_view value, bool friendFlag);

  // A value read some adds ahead of its own: its stored form classified and hashed, and the
  // first thing its lookup waits for asked from memory; Advance, called again as its add comes
  // nearer, asks for the next (after LookUp, for the first again). For a caller that reads its
  // values ahead: each value is then hashed once, and its waits overlap with the adds before it.
  // Changes nothing.
  class Ahead {
   public:
    // Whether LookUp found the value in its list: its add then returns false at once.
    bool Held() const { return held; }

   private:
    friend class TdmTLAntiSpam;
    std::optional<KeyIndex::Ahead> key;  // none while the list is not bound
    bool email = false;
    bool held = false;
    bool asked = false;  // whether Advance has asked for its first slot since it was made
  };
  Ahead LookAheadEmail(std::string_view value) const;
  Ahead LookAheadDomain(std::string_view value) const;
  void Advance(Ahead& ahead) const;
  // Looks the value up in its list as it stands, where that needs nothing but reading (a
  // printable key): a value found there is held for good, since rows are only ever added. One
  // not found may still be held by a key beyond ASCII, or be added before its own add. Only
  // reads, so threads may look up values at once while no add runs.
  void LookUp(Ahead& ahead) const;
  // AddEmail / AddDomain of the value that `ahead` was made for, whose bytes have stayed where
  // they were.
  bool AddEmail(std::string_view value, bool friendFlag, const Ahead& ahead);
  bool AddDomain(std::string_view value, bool friendFlag, const Ahead& ahead);

  // Closes the Domain List, then the Email List, writing each whose write rule holds (rows were
  // added, or its file is gone). Every list is tried even when another fails. A list that could
  // not be written stays open, so that another call tries it again (once the user has mended the
  // cause); the others are closed. A store that is not ready writes nothing. A list file that
  // another program replaced or rewrote since it was loaded is loaded again and gets the
  // additions, in their order, by the rules of AddEmail and AddDomain (a note says so); when it
  // no longer loads, nothing is written over it and the store's list goes to
  // "<file name>.imported".
  CloseResult CloseLists(const CloseOptions& options = {});
  // Closes the list whose file is `path` without writing it: its additions are given up.
  void AbandonList(std::string_view path);
  // The rows added to the list whose file is `path` (0 for another path).
  std::int64_t AdditionsOf(std::string_view path) const;
  // Closes the list whose file is `path` without writing over it: the list as it stands goes
  // beside it, to "<file name>.imported". Gives what the user should be told, and whether the
  // result was kept (false: it could not be written either, and the additions are lost).
  struct SetAside {
    bool kept = false;
    std::string message;
  };
  SetAside SetListAside(std::string_view path);

  const ListTable& cdsEmailList() const { return emailList_.table; }
  const ListTable& cdsDomainList() const { return domainList_.table; }
  // Each list with its key index and the number of rows added to it.
  const StoreList& EmailList() const { return emailList_; }
  const StoreList& DomainList() const { return domainList_; }

  // The file of each list: FListFolder followed by the file name.
  std::string EmailListPath() const;
  std::string DomainListPath() const;

 private:
  void DataModuleCreate();
  void LoadBothLists();
  void HoldListFolder();
  void RemoveStaleTemporaries() const;
  void LoadEmailList();
  static void BindInMemory(StoreList& list, ListTable table);
  bool AppendIfNew(StoreList& list, std::string_view value, bool friendFlag, const Ahead* ahead);
  // AppendIfNew on a bound list, ready or not.
  static bool Append(StoreList& list, std::string_view value, bool friendFlag, const Ahead* ahead = nullptr);
  static bool MergeIntoChangedFile(const StoreList& list, const std::string& path, StoreList& merged,
                                   CloseResult& result);
  static Ahead LookAheadFor(const StoreList& list, std::string_view value);
  std::string PathOf(const StoreList& list) const;
  static void CloseList(StoreList& list, const std::string& path, const CloseOptions& options,
                        CloseResult& result);
  static bool WriteList(const StoreList& list, const std::string& path, const CloseOptions& options,
                        CloseResult& result);
  static void RefuseAnotherPlace(const StoreList& list, const StoreList& merged, const std::string& path);
  static void KeepResultBeside(const StoreList& list, const std::string& path,
                               const std::function<std::string(const std::string&)>& notKept);
  void ReleaseFolderWhenClosed();

  StoreSettings settings_;
  std::string fListFolder_;
  // From before the first load to after the last write: the folders where the lists live.
  std::vector<platform::FolderHold> folderHolds_;
  bool fReady_ = false;
  bool inMemory_ = false;
  StoreList emailList_;
  StoreList domainList_;
};

// The application's place for the one store, dmTLAntiSpam: empty until the first import.
class AntiSpamStoreSlot {
 public:
  using Factory = std::function<std::unique_ptr<TdmTLAntiSpam>()>;
  explicit AntiSpamStoreSlot(Factory factory);
  // A slot whose store loads from the folder of `settings`.
  explicit AntiSpamStoreSlot(StoreSettings settings);

  // The store, created (and loaded) when there is none.
  TdmTLAntiSpam& GetOrCreate();
  TdmTLAntiSpam* Get() { return store_.get(); }
  // Drops the store without writing (a store that is not ready has nothing to write).
  void Discard() { store_.reset(); }
  // Program end: closes and writes the lists, then drops the store. Nothing when there is none.
  CloseResult Destroy(const CloseOptions& options = {});

 private:
  Factory factory_;
  std::unique_ptr<TdmTLAntiSpam> store_;
};

}  // namespace qvtl
