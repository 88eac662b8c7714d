/*
 * Loads a list file into a StoreList, or through a temporary StoreList into a bare table with its
 * bound columns. On failure both functions empty their target and rethrow the same exception.
 */
#include "core/store/ListFileLoad.h"

#include "core/platform/Files.h"
#include "core/store/ListFieldBinding.h"
#include "core/store/StoreList.h"
#include "core/table/ListTable.h"

namespace qvtl {

void LoadStoreList(StoreList& list, const std::string& path, std::shared_ptr<const CodePage> codePage) {
  const lists::ListDefinition& definition = list.definition;
  try {
    platform::LoadedFile file;
    LoadedList loaded = LoadListPacket(platform::ReadWholeFile(path, file), definition.component,
                                       definition.fields, std::move(codePage));
    list.Bind(std::move(loaded.table), std::move(loaded.columns));
    // Closing the store later compares this stamp with the file's current one to notice a change
    // by another program.
    list.loadedFile = file;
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
    // The calls above were given copies of codePage, so it can still be moved here.
    table = ListTable(std::move(codePage));
    throw;
  }
  loaded.guards.clear();
  loaded.index.reset();
  table = std::move(loaded.table);
  return std::move(loaded.columns);
}

}  // namespace qvtl
