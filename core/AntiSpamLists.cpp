/*
 * Describes the two lists as constant data and loads either through one routine. The definition
 * supplies the table name and expected fields; binding turns those fields into columns, and the
 * first column becomes the key of the index.
 */
#include "core/AntiSpamLists.h"

#include <array>

#include "core/KeyIndex.h"
#include "core/ListTable.h"
#include "core/platform/Platform.h"

namespace qvtl {
namespace {

// The key field must stay first, since LoadAntiSpamList indexes columns.front().
constexpr std::array<ExpectedField, 3> kEmailListFields{{
    {"Email", "String", 256},
    {"Name", "String", 256},
    {"Friend", "Boolean", 0},
}};

constexpr std::array<ExpectedField, 2> kDomainListFields{{
    {"Domain", "String", 100},
    {"State", "SmallInt", 0},
}};

}  // namespace

const AntiSpamListDefinition& EmailListDefinition() {
  // Static storage keeps the returned reference valid for the whole run.
  static constexpr AntiSpamListDefinition list{"cdsEmailList", "EmailList.xml", "cdsEmailListEmailX",
                                               kEmailListFields};
  return list;
}

const AntiSpamListDefinition& DomainListDefinition() {
  static constexpr AntiSpamListDefinition list{"cdsDomainList", "DomainList.xml", "cdsDomainListDomainX",
                                               kDomainListFields};
  return list;
}

std::vector<std::size_t> LoadAntiSpamList(ListTable& table, const std::string& path,
                                          const AntiSpamListDefinition& list,
                                          std::shared_ptr<const CodePage> codePage) {
  try {
    table = ReadListPacket(platform::ReadWholeFile(path), codePage);
    std::vector<std::size_t> columns = BindListFields(table, list.tableName, list.expectedFields);
    // Built only after the assignment to table, because the index is made over this very object
    // and its rows.
    table.SetIndex(std::make_unique<KeyIndex>(table, columns.front(), table.SharedCollation()));
    table.changeLogging = false;
    table.changeCount = 0;
    return columns;
  } catch (...) {
    // Drops a half-loaded table, for instance when duplicate keys make the index throw. The try
    // passes codePage without moving it, so it is still held here.
    table = ListTable(std::move(codePage));
    throw;
  }
}

}  // namespace qvtl
