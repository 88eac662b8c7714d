// The two anti-spam lists as the list store knows them (table name, file, key index, expected
// fields), and the loading of one list file exactly as the store loads it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ListPacketReader.h"

namespace qvtl {

class CodePage;
class ListTable;

struct AntiSpamListDefinition {
  std::string_view tableName;                     // "cdsEmailList": the prefix of its table messages
  std::string_view fileName;                      // "EmailList.xml", in the list folder
  std::string_view keyIndexName;                  // "cdsEmailListEmailX"
  std::span<const ExpectedField> expectedFields;  // the key field first
};

// Email, Name, Friend; keyed on Email.
const AntiSpamListDefinition& EmailListDefinition();
// Domain, State; keyed on Domain.
const AntiSpamListDefinition& DomainListDefinition();

// Loads the list file at `path` into `table`: reads the whole file, ReadListPacket,
// BindListFields with the list's table name and expected fields, then builds the store's
// case-insensitive unique key index on the key field over the live rows ("Key violation.")
// and turns change logging off. Returns the bound column of each expected field, in order.
// The index is built in `table` itself, which the caller keeps in place from then on.
// On failure the Error goes on unchanged and `table` is left empty.
std::vector<std::size_t> LoadAntiSpamList(ListTable& table, const std::string& path,
                                          const AntiSpamListDefinition& list,
                                          std::shared_ptr<const CodePage> codePage);

}  // namespace qvtl
