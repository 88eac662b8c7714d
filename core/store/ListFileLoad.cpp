#include "core/store/ListFileLoad.h"

#include "core/platform/Platform.h"
#include "core/store/ListFieldBinding.h"
#include "core/store/StoreList.h"
#include "core/table/ListTable.h"

namespace qvtl {

void LoadStoreList(StoreList& list, const std::string& path, std::shared_ptr<const CodePage> codePage) {
  const lists::ListDefinition& definition = list.definition;
  try {
    platform::FileStamp stamp;
    LoadedList loaded = LoadListPacket(platform::ReadWholeFile(path, &stamp), definition.component,
                                       definition.fields, std::move(codePage));
    list.Bind(std::move(loaded.table), std::move(loaded.columns));
    list.loadedStamp = stamp;
  } catch (...) {
    list.Clear();
    throw;
  }
}

std::vector<std::size_t> LoadAntiSpamList(ListTable& table, const std::string& path, AntiSpamList list,
                                          std::shared_ptr<const CodePage> codePage) {
  StoreList loaded(lists::DefinitionOf(list), codePage);
  try {
    LoadStoreList(loaded, path, codePage);
  } catch (...) {
    table = ListTable(std::move(codePage));
    throw;
  }
  loaded.guards.clear();
  loaded.index.reset();
  table = std::move(loaded.table);
  return std::move(loaded.columns);
}

}  // namespace qvtl
