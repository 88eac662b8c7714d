// The list store in memory: the two tables, their key indexes, and the adds of the import.
// Loading and writing the list files is in ListStoreFiles.cpp, so that a store built over tables
// in memory needs neither the reader nor the writer.
#include "core/store/QVTLDataAntiSpam.h"

#include <algorithm>
#include <stdexcept>

#include "core/store/AntiSpamLists.h"
#include "core/store/StoreMessages.h"
#include "core/table/KeyIndex.h"
#include "core/table/UniqueKeyGuard.h"

namespace qvtl {
namespace {

// The text as the store puts it into a field: up to its first NUL, cut to `width` bytes,
// without trailing spaces.
std::string_view StoredForm(std::string_view value, std::size_t width) {
  value = value.substr(0, std::min(value.find('\0'), width));
  std::size_t end = value.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : value.substr(0, end + 1);
}

bool IsTextField(const FieldDescriptor& field) {
  return field.type.Class() == FieldClass::String || field.type.Class() == FieldClass::WideString;
}

void CheckRequiredFields(const ListTable& table, std::size_t row) {
  for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
    const FieldDescriptor& field = table.fields[column];
    if ((field.flags & kFieldRequired) == 0) continue;
    const Value& value = table.At(row, column);
    if (value.IsNull() || (IsTextField(field) && value.Bytes().empty()))
      throw Error(std::string(store_messages::kFieldValueRequired));
  }
}

std::size_t BoundColumn(const ListTable& table, std::string_view component, std::string_view name) {
  if (auto column = table.FindField(name)) return *column;
  throw Error(TableMessage(component, store_messages::FieldNotFound(name)));
}

// Whether a declared key is the store's own: one field, the key field, letter case ignored.
bool IsStoreKey(const KeyOrder& key, std::size_t keyColumn) {
  return key.fields.size() == 1 && static_cast<std::size_t>(key.fields.front().column) == keyColumn &&
         key.fields.front().caseInsensitive;
}

}  // namespace

TdmTLAntiSpam::TdmTLAntiSpam(ListTable emailList, ListTable domainList)
    : inMemory_(true), cdsEmailList_(std::move(emailList)), cdsDomainList_(std::move(domainList)) {
  if (cdsEmailList_.componentName.empty()) cdsEmailList_.componentName = lists::kEmailComponent;
  if (cdsDomainList_.componentName.empty()) cdsDomainList_.componentName = lists::kDomainComponent;
  const std::string& email = cdsEmailList_.componentName;
  cdsEmailListEmail_ = BoundColumn(cdsEmailList_, email, "Email");
  cdsEmailListName_ = BoundColumn(cdsEmailList_, email, "Name");
  cdsEmailListFriend_ = BoundColumn(cdsEmailList_, email, "Friend");
  IndexInMemory(cdsEmailList_, cdsEmailListEmail_);
  GuardDeclaredKeys(cdsEmailList_, cdsEmailListEmail_, emailGuards_);
  emailOpen_ = true;
  const std::string& domain = cdsDomainList_.componentName;
  cdsDomainListDomain_ = BoundColumn(cdsDomainList_, domain, "Domain");
  cdsDomainListState_ = BoundColumn(cdsDomainList_, domain, "State");
  IndexInMemory(cdsDomainList_, cdsDomainListDomain_);
  GuardDeclaredKeys(cdsDomainList_, cdsDomainListDomain_, domainGuards_);
  domainOpen_ = true;
  fReady_ = true;
}

TdmTLAntiSpam::~TdmTLAntiSpam() = default;

// What loading a file does after binding (LoadAntiSpamList), for a table built in memory.
void TdmTLAntiSpam::IndexInMemory(ListTable& table, std::size_t keyColumn) {
  table.SetIndex(std::make_unique<KeyIndex>(table, keyColumn, table.SharedCollation(), true));
  table.changeLogging = false;
  table.changeCount = 0;
}

void TdmTLAntiSpam::GuardDeclaredKeys(const ListTable& table, std::size_t keyColumn,
                                      std::vector<std::unique_ptr<UniqueKeyGuard>>& guards) {
  guards.clear();
  auto guard = [&](const KeyOrder& key) {
    if (!key.fields.empty() && !IsStoreKey(key, keyColumn))
      guards.push_back(std::make_unique<UniqueKeyGuard>(key));
  };
  if (table.defaultOrder && (table.defaultOrder->unique || table.defaultOrder->primary))
    guard(*table.defaultOrder);
  for (const KeyOrder& key : table.uniqueKeys) guard(key);
}

bool TdmTLAntiSpam::AddEmail(std::string_view value, bool friendFlag) {
  return AppendIfNew(cdsEmailList_, cdsEmailListEmail_, emailGuards_, StoredForm(value, lists::kEmailWidth),
                     friendFlag, true);
}

bool TdmTLAntiSpam::AddDomain(std::string_view value, bool friendFlag) {
  return AppendIfNew(cdsDomainList_, cdsDomainListDomain_, domainGuards_,
                     StoredForm(value, lists::kDomainWidth), friendFlag, false);
}

void TdmTLAntiSpam::PrefetchEmail(std::string_view value) const {
  if (const KeyIndex* index = cdsEmailList_.Index()) index->Prefetch(StoredForm(value, lists::kEmailWidth));
}

void TdmTLAntiSpam::PrefetchDomain(std::string_view value) const {
  if (const KeyIndex* index = cdsDomainList_.Index()) index->Prefetch(StoredForm(value, lists::kDomainWidth));
}

bool TdmTLAntiSpam::AppendIfNew(ListTable& table, std::size_t keyColumn,
                                std::vector<std::unique_ptr<UniqueKeyGuard>>& guards, std::string_view stored,
                                bool friendFlag, bool isEmailList) {
  KeyIndex* index = table.Index();
  if (!fReady_ || index == nullptr) throw std::logic_error("the list store is not ready");
  KeyIndex::Spot spot = index->Locate(stored);
  if (index->RowOf(spot)) return false;
  if (table.readOnly) throw Error(TableMessage(table.componentName, store_messages::kReadOnly));
  if (table.insertsDisabled)
    throw Error(TableMessage(table.componentName, store_messages::kInsertsNotAllowed));
  for (auto& guard : guards) guard->Prepare(table);

  Value text = table.TextValue(stored);
  std::size_t row = table.AppendRow(0);
  if (isEmailList) {
    table.At(row, cdsEmailListEmail_) = text;
    table.At(row, cdsEmailListName_) = text;
    table.At(row, cdsEmailListFriend_) = Value::OfInteger(friendFlag ? 1 : 0);
  } else {
    table.At(row, cdsDomainListDomain_) = text;
    table.At(row, cdsDomainListState_) =
        Value::OfInteger(friendFlag ? lists::kStateFriend : lists::kStateEnemy);
  }
  try {
    CheckRequiredFields(table, row);
    for (auto& guard : guards) guard->Check(table, row);
  } catch (...) {
    table.DropLastRow();
    throw;
  }
  for (auto& guard : guards) guard->Insert(table, row);
  // Nothing since the lookup changed this index: the guards keep indexes of their own.
  index->InsertAt(spot, table.At(row, keyColumn).Bytes(), row);
  ++table.changeCount;
  return true;
}

std::string TdmTLAntiSpam::EmailListPath() const {
  return std::string(fListFolder_).append(lists::kEmailFile);
}
std::string TdmTLAntiSpam::DomainListPath() const {
  return std::string(fListFolder_).append(lists::kDomainFile);
}

AntiSpamStoreSlot::AntiSpamStoreSlot(Factory factory) : factory_(std::move(factory)) {}

TdmTLAntiSpam& AntiSpamStoreSlot::GetOrCreate() {
  if (!store_) {
    store_ = factory_();
    if (!store_) throw std::logic_error("the list store factory gave no store");
  }
  return *store_;
}

}  // namespace qvtl
