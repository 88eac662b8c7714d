/*
 * Turns a loaded table into a list ready for adds and empties it again; Bind begins with Clear and
 * returns to it on failure, so no half-bound state remains.
 */
#include "core/store/StoreList.h"

#include <utility>

namespace qvtl {
namespace {

// Whether a declared key is the store's own: one field, the key field, letter case ignored.
bool IsStoreKey(const KeyOrder& key, std::size_t keyColumn) {
  return key.fields.size() == 1 && static_cast<std::size_t>(key.fields.front().column) == keyColumn &&
         key.fields.front().caseInsensitive;
}

std::vector<std::unique_ptr<UniqueKeyGuard>> GuardsOf(const ListTable& table, std::size_t keyColumn) {
  std::vector<std::unique_ptr<UniqueKeyGuard>> guards;
  auto guard = [&](const KeyOrder& key) {
    // The store's own key is left to the KeyIndex; a key over two fields, or over the key field
    // with letter case, still gets a guard.
    if (!key.fields.empty() && !IsStoreKey(key, keyColumn))
      guards.push_back(std::make_unique<UniqueKeyGuard>(key));
  };
  if (table.defaultOrder && (table.defaultOrder->unique || table.defaultOrder->primary))
    guard(*table.defaultOrder);
  for (const KeyOrder& key : table.uniqueKeys) guard(key);
  return guards;
}

}  // namespace

StoreList::StoreList(const lists::ListDefinition& list, std::shared_ptr<const CodePage> codePage)
    : definition(list), table(std::move(codePage)) {}

void StoreList::Bind(ListTable loaded, std::vector<std::size_t> boundColumns) {
  Clear();
  // Table and columns are set first, since KeyColumn reads the columns and the index is built over
  // the member table.
  table = std::move(loaded);
  columns = std::move(boundColumns);
  try {
    index = std::make_unique<KeyIndex>(table, KeyColumn(), table.SharedCollation());
    guards = GuardsOf(table, KeyColumn());
  } catch (...) {
    Clear();
    throw;
  }
  table.changeLogging = false;
  changeCount = 0;
  boundRows = table.RowCount();
  open = true;
}

void StoreList::Clear() {
  // Guards and index go before the table they point into is replaced.
  guards.clear();
  index.reset();
  columns.clear();
  table = ListTable(table.SharedPage());
  changeCount = 0;
  boundRows = 0;
  loadedFile.reset();
  open = false;
}

}  // namespace qvtl
