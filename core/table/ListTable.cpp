#include "core/table/ListTable.h"

#include <algorithm>

#include "core/base/AsciiText.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/platform/Memory.h"

namespace qvtl {

ListTable::ListTable(std::shared_ptr<const CodePage> codePage)
    : codePage_(codePage ? std::move(codePage) : CodePage::Default()) {
  SetLocale(0);
}

void ListTable::SetLocale(std::uint32_t lcid) {
  lcid_ = Collation::IsInstalledLcid(lcid) ? lcid : 0;
  collation_ = Collation::ForLcid(lcid_, codePage_);
}
ListTable::~ListTable() = default;
ListTable::ListTable(ListTable&&) noexcept = default;
ListTable& ListTable::operator=(ListTable&&) noexcept = default;

bool ListTable::IsLive(std::size_t row) const {
  return changeSet || (rowStates_[row] & (kRowSuperseded | kRowDeleted | kRowFreeSlot)) == 0;
}

std::size_t ListTable::LiveRowCount() const {
  if (changeSet) return RowCount();
  return static_cast<std::size_t>(std::count_if(rowStates_.begin(), rowStates_.end(), [](std::uint8_t s) {
    return (s & (kRowSuperseded | kRowDeleted | kRowFreeSlot)) == 0;
  }));
}

std::size_t ListTable::AppendRow(std::uint8_t state) {
  // Doubled here: how a vector grows is its library's choice.
  if (values_.size() + fields.size() > values_.capacity())
    ReserveRows(std::max<std::size_t>(16, RowCount() * 2));
  rowStates_.push_back(state);
  values_.resize(values_.size() + fields.size());
  return rowStates_.size() - 1;
}

void ListTable::ReserveRows(std::size_t rows) {
  rowStates_.reserve(rows);
  values_.reserve(rows * fields.size());
}

std::size_t ListTable::AppendRows(std::size_t count) {
  const std::size_t first = RowCount();
  rowStates_.resize(first + count);
  values_.resize(values_.size() + count * fields.size());
  return first;
}

void ListTable::TruncateRows(std::size_t rows) {
  if (rows >= RowCount()) return;
  rowStates_.resize(rows);
  values_.resize(rows * fields.size());
}

void ListTable::DropLastRow() {
  rowStates_.pop_back();
  values_.resize(values_.size() - fields.size());
}

std::optional<std::size_t> ListTable::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (ascii::EqualIgnoringCase(fields[i].name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace qvtl
