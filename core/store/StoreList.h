// One list as the store holds it: the table, the columns of its expected fields, the store's
// own key index over the key field (letter case ignored), the unique keys the file declares
// besides it, and the number of rows added since the list was bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/Files.h"
#include "core/store/AntiSpamLists.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"
#include "core/table/UniqueKeyGuard.h"

namespace qvtl {

struct StoreList {
  // An empty, unbound list of `definition`, whose texts are bytes of `codePage`.
  StoreList(const lists::ListDefinition& definition, std::shared_ptr<const CodePage> codePage);
  // The index and the guards point into the table: a bound list stays where it is.
  StoreList(const StoreList&) = delete;
  StoreList& operator=(const StoreList&) = delete;

  // Binds `loaded` as the store uses it, `boundColumns` being its expected fields in order:
  // builds the key index over the live rows ("Key violation."), turns change logging off,
  // guards the other unique keys the table declares and opens the list. On a failure the list
  // is left empty and unbound.
  void Bind(ListTable loaded, std::vector<std::size_t> boundColumns);
  // Empty and unbound again, as created.
  void Clear();

  std::size_t KeyColumn() const { return columns.front(); }

  const lists::ListDefinition& definition;
  ListTable table;
  std::vector<std::size_t> columns;  // of the expected fields, in the order of the definition
  std::unique_ptr<KeyIndex> index;   // null while the list is not bound
  std::vector<std::unique_ptr<UniqueKeyGuard>> guards;
  std::int64_t changeCount = 0;
  bool open = false;
  // The rows the table had when bound: those after them are the additions, in their order.
  std::size_t boundRows = 0;
  // The file as it was loaded, to tell at the end whether another program replaced it meanwhile.
  std::optional<platform::LoadedFile> loadedFile;
};

}  // namespace qvtl
