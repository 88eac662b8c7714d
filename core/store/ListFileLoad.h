// Loads one list file exactly as the list store loads the Email List or the Domain List, for
// the store and for anything that must tell whether a list file would load.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/store/AntiSpamLists.h"

namespace qvtl {

class CodePage;
class ListTable;
struct StoreList;

// Loads the file at `path` into `list`: reads the whole file, LoadListPacket (ReadListPacket and
// BindListFields with the list's table name and expected fields), then StoreList::Bind, which
// builds the store's case-insensitive key index on the key field over the live rows ("Key
// violation.") and turns change logging off. Errors go on unchanged, and `list` is then left
// empty.
void LoadStoreList(StoreList& list, const std::string& path, std::shared_ptr<const CodePage> codePage);

// The same for a caller that keeps only the table: the key index checks the keys and is dropped.
// Returns the bound column of each expected field, in order (the key field first). Errors go on
// unchanged, and `table` is then left empty.
std::vector<std::size_t> LoadAntiSpamList(ListTable& table, const std::string& path, AntiSpamList list,
                                          std::shared_ptr<const CodePage> codePage);

}  // namespace qvtl
