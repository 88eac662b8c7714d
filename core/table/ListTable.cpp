#include "core/table/ListTable.h"

#include <algorithm>

#include "core/base/AsciiText.h"
#include "core/base/ParallelParts.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"
#include "core/platform/Memory.h"
#include "core/platform/Process.h"

namespace qvtl {
namespace {

// The system zeroes each fresh page at its first touch, on the thread that touches it and more
// slowly than rows are copied or made: a byte of each page is touched first, on `threads`
// threads, in parts of whole large pages.
void TouchPages(char* room, std::size_t bytes, unsigned threads) {
  constexpr std::size_t kPageSize = 4096;  // the smallest page a system gives
  constexpr std::size_t kPart = platform::kLargePageSize;
  ParallelParts::Run((bytes + kPart - 1) / kPart, threads, [room, bytes](std::size_t part) {
    const std::size_t end = std::min(bytes, (part + 1) * kPart);
    for (std::size_t at = part * kPart; at < end; at += kPageSize) static_cast<volatile char*>(room)[at] = 0;
  });
}

}  // namespace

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

std::size_t ListTable::AppendRows(std::size_t count, unsigned threads) {
  const std::size_t first = RowCount();
  const std::size_t values = (first + count) * fields.size();
  if (threads > 1 && values > values_.capacity()) {
    values_.reserve(values);
    // The room the rows take, touched before the rows are made there.
    TouchPages(reinterpret_cast<char*>(values_.data() + values_.size()),
               (values - values_.size()) * sizeof(Value), threads);
  }
  rowStates_.resize(first + count);
  values_.resize(values_.size() + count * fields.size());
  return first;
}

void ListTable::TruncateRows(std::size_t rows) {
  if (rows >= RowCount()) return;
  rowStates_.resize(rows);
  values_.resize(rows * fields.size());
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
  TouchPages(reinterpret_cast<char*>(grown.data()), kept, platform::UsableCores());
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
