#include "core/store/ListFileLoad.h"

#include "core/packet/read/ListPacketReader.h"
#include "core/platform/Platform.h"
#include "core/store/AntiSpamLists.h"
#include "core/table/KeyIndex.h"
#include "core/table/ListTable.h"

namespace qvtl {

std::vector<std::size_t> LoadAntiSpamList(ListTable& table, const std::string& path, AntiSpamList list,
                                          std::shared_ptr<const CodePage> codePage) {
  const bool email = list == AntiSpamList::Email;
  const std::string_view component = email ? lists::kEmailComponent : lists::kDomainComponent;
  const std::span<const ExpectedField> expected = email
                                                      ? std::span<const ExpectedField>(lists::kEmailFields)
                                                      : std::span<const ExpectedField>(lists::kDomainFields);
  try {
    LoadedList loaded = LoadListPacket(platform::ReadWholeFile(path), component, expected, codePage);
    table = std::move(loaded.table);
    std::vector<std::size_t> columns = std::move(loaded.columns);
    table.SetIndex(std::make_unique<KeyIndex>(table, columns.front(), table.SharedCollation()));
    table.changeLogging = false;
    table.changeCount = 0;
    return columns;
  } catch (...) {
    table = ListTable(std::move(codePage));
    throw;
  }
}

}  // namespace qvtl
