// Loads one list file exactly as the list store loads the Email List or the Domain List, for
// the store and for anything that must tell whether a list file would load.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qvtl {

class CodePage;
class ListTable;

enum class AntiSpamList { Email, Domain };

// Loads the file at `path` into `table`: reads the whole file, LoadListPacket (ReadListPacket and
// BindListFields with the list's table name and expected fields), then builds the store's case-insensitive
// key index on the key field over the live rows ("Key violation.") and turns change logging off. Returns the
// bound column of each expected field, in order (the key field first). The index belongs to `table` where it
// stands: the caller keeps the table in place from then on. Errors go on unchanged, and `table` is then left
// empty.
std::vector<std::size_t> LoadAntiSpamList(ListTable& table, const std::string& path, AntiSpamList list,
                                          std::shared_ptr<const CodePage> codePage);

}  // namespace qvtl
