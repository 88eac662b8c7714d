// The list store in memory: the two tables, their key indexes, and the adds of the import.
// Loading and writing the list files is in ListStoreFiles.cpp, so that a store built over tables
// in memory needs neither the reader nor the writer.
#include "core/store/QVTLDataAntiSpam.h"

#include <algorithm>
#include <stdexcept>

#include "core/store/AntiSpamLists.h"
#include "core/store/StoreMessages.h"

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

// Whether a declared key is the key field alone, with letter case.
bool IsKeyFieldWithCase(const KeyOrder& key, std::size_t keyColumn) {
  return key.fields.size() == 1 && static_cast<std::size_t>(key.fields.front().column) == keyColumn &&
         !key.fields.front().caseInsensitive;
}

}  // namespace

TdmTLAntiSpam::TdmTLAntiSpam(ListTable emailList, ListTable domainList)
    : inMemory_(true),
      emailList_(lists::kEmailList, emailList.SharedPage()),
      domainList_(lists::kDomainList, domainList.SharedPage()) {
  BindInMemory(emailList_, std::move(emailList));
  BindInMemory(domainList_, std::move(domainList));
  fReady_ = true;
}

TdmTLAntiSpam::~TdmTLAntiSpam() = default;

// A table built in memory has its expected fields found by name; then it is bound as a loaded
// list is.
void TdmTLAntiSpam::BindInMemory(StoreList& list, ListTable table) {
  if (table.componentName.empty()) table.componentName = list.definition.component;
  std::vector<std::size_t> columns;
  for (const ExpectedField& field : list.definition.fields)
    columns.push_back(BoundColumn(table, table.componentName, field.name));
  list.Bind(std::move(table), std::move(columns));
}

bool TdmTLAntiSpam::AddEmail(std::string_view value, bool friendFlag) {
  return AppendIfNew(emailList_, value, friendFlag, nullptr);
}

bool TdmTLAntiSpam::AddDomain(std::string_view value, bool friendFlag) {
  return AppendIfNew(domainList_, value, friendFlag, nullptr);
}

bool TdmTLAntiSpam::AddEmail(std::string_view value, bool friendFlag, const Ahead& ahead) {
  return AppendIfNew(emailList_, value, friendFlag, &ahead);
}

bool TdmTLAntiSpam::AddDomain(std::string_view value, bool friendFlag, const Ahead& ahead) {
  return AppendIfNew(domainList_, value, friendFlag, &ahead);
}

TdmTLAntiSpam::Ahead TdmTLAntiSpam::LookAheadEmail(std::string_view value) const {
  return LookAheadFor(emailList_, value);
}

TdmTLAntiSpam::Ahead TdmTLAntiSpam::LookAheadDomain(std::string_view value) const {
  return LookAheadFor(domainList_, value);
}

TdmTLAntiSpam::Ahead TdmTLAntiSpam::LookAheadFor(const StoreList& list, std::string_view value) {
  Ahead ahead;
  ahead.email = &list.definition == &lists::kEmailList;
  if (list.index) ahead.key = list.index->LookAhead(StoredForm(value, list.definition.width));
  ahead.asked = true;  // LookAhead asks for the first slot
  return ahead;
}

void TdmTLAntiSpam::Advance(Ahead& ahead) const {
  const StoreList& list = ahead.email ? emailList_ : domainList_;
  if (!ahead.key || !list.index) return;
  if (ahead.asked) {
    list.index->Advance(*ahead.key);
  } else {
    list.index->AskFirstSlot(*ahead.key);
    ahead.asked = true;
  }
}

void TdmTLAntiSpam::LookUp(Ahead& ahead) const {
  const StoreList& list = ahead.email ? emailList_ : domainList_;
  if (!ahead.key || !list.index) return;
  ahead.held = list.index->FindAhead(*ahead.key).row.has_value();
  // What was loaded is in this thread's cache: the add's own Advance starts over.
  ahead.asked = false;
}

bool TdmTLAntiSpam::AppendIfNew(StoreList& list, std::string_view value, bool friendFlag,
                                const Ahead* ahead) {
  if (!fReady_ || list.index == nullptr) throw std::logic_error("the list store is not ready");
  return Append(list, value, friendFlag, ahead);
}

bool TdmTLAntiSpam::Append(StoreList& list, std::string_view value, bool friendFlag, const Ahead* ahead) {
  const lists::ListDefinition& definition = list.definition;
  const std::string_view stored = StoredForm(value, definition.width);
  KeyIndex* index = list.index.get();
  // The look-ahead counts only for the index and the very bytes it was made for.
  const bool aheadFits = ahead != nullptr && ahead->key && ahead->key->Fits(*index, stored);
  if (aheadFits && ahead->held) return false;
  KeyIndex::Spot spot = aheadFits ? index->Locate(*ahead->key) : index->Locate(stored);
  if (index->RowOf(spot)) return false;
  ListTable& table = list.table;
  if (table.readOnly) throw Error(TableMessage(table.componentName, store_messages::kReadOnly));
  if (table.insertsDisabled)
    throw Error(TableMessage(table.componentName, store_messages::kInsertsNotAllowed));
  // A key the file declares with letter case on the key field alone cannot refuse a value that
  // the store's key found nowhere while the bytes decide its equality: equal with case then
  // means the same bytes, and those the store's key would have found. Such a guard is left out
  // until a value comes for which the bytes do not decide (in Turkish "I" equals "I\x01" with
  // case but not without it); from then on it takes part in every add.
  const bool bytesDecide = index->BytesDecide(stored);
  auto takesPart = [&](const UniqueKeyGuard& guard) {
    return !bytesDecide || guard.Prepared() || !IsKeyFieldWithCase(guard.Key(), list.KeyColumn());
  };
  for (auto& guard : list.guards)
    if (takesPart(*guard)) guard->Prepare(table);

  Value text = table.TextValue(stored);
  std::size_t row = table.AppendRow(0);
  for (std::size_t i = 0; i < definition.textFields; ++i) table.At(row, list.columns[i]) = text;
  table.At(row, list.columns.back()) =
      Value::OfInteger(friendFlag ? definition.friendMark : definition.enemyMark);
  try {
    CheckRequiredFields(table, row);
    for (auto& guard : list.guards)
      if (takesPart(*guard)) guard->Check(table, row);
  } catch (...) {
    table.DropLastRow();
    throw;
  }
  for (auto& guard : list.guards)
    if (takesPart(*guard)) guard->Insert(table, row);
  // Nothing since the lookup changed this index: the guards keep indexes of their own.
  index->InsertAt(spot, table.At(row, list.KeyColumn()).Bytes(), row);
  ++list.changeCount;
  return true;
}

std::string TdmTLAntiSpam::PathOf(const StoreList& list) const {
  return std::string(fListFolder_).append(list.definition.file);
}

std::string TdmTLAntiSpam::EmailListPath() const { return PathOf(emailList_); }
std::string TdmTLAntiSpam::DomainListPath() const { return PathOf(domainList_); }

AntiSpamStoreSlot::AntiSpamStoreSlot(Factory factory) : factory_(std::move(factory)) {}

TdmTLAntiSpam& AntiSpamStoreSlot::GetOrCreate() {
  if (!store_) {
    store_ = factory_();
    if (!store_) throw std::logic_error("the list store factory gave no store");
  }
  return *store_;
}

}  // namespace qvtl
