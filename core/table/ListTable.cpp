#include "core/table/ListTable.h"

#include <algorithm>

#include "core/base/AsciiText.h"
#include "core/base/ParallelParts.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/platform/Memory.h"
#include "core/platform/Process.h"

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
    GrowRows(std::max<std::size_t>(16, RowCount() * 2));
  rowStates_.push_back(state);
  values_.resize(values_.size() + fields.size());
  return rowStates_.size() - 1;
}

void ListTable::ReserveRows(std::size_t rows) {
  rowStates_.reserve(rows);
  values_.reserve(rows * fields.size());
}

// The system zeroes each fresh page at its first touch, one page at a time on the thread that
// touches it, slower than the rows are copied. A large table's new room is touched first on all
// cores, as far as the rows kept so far will fill it, so that the copy finds its pages there; the
// room beyond is touched by the rows appended later, as it would be anyway.
void ListTable::GrowRows(std::size_t rows) {
  const std::size_t count = rows * fields.size();
  const std::size_t kept = values_.size() * sizeof(Value);
  if (!platform::TakesLargePages(kept)) {
    ReserveRows(rows);
    return;
  }
  rowStates_.reserve(rows);
  decltype(values_) grown;
  grown.reserve(count);
  char* room = reinterpret_cast<char*>(grown.data());
  const std::size_t pieces = (kept + platform::kLargePageSize - 1) / platform::kLargePageSize;
  ParallelParts::Run(pieces, platform::UsableCores(), [&](std::size_t piece) {
    const std::size_t begin = piece * platform::kLargePageSize;
    const std::size_t end = std::min(kept, begin + platform::kLargePageSize);
    for (std::size_t at = begin; at < end; at += kPageSize) static_cast<volatile char*>(room)[at] = 0;
  });
  grown.assign(values_.begin(), values_.end());
  values_.swap(grown);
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
