/*
 * Refuses a row whose key is already taken, by one of two routes that Prepare picks: a key index
 * plus a null flag for a single text column, or a set of byte strings for any other key. Prepare
 * comes first, then Check and Insert in pairs for each appended row.
 */
#include "core/table/UniqueKeyGuard.h"

#include "core/base/QvError.h"
#include "core/table/KeyCompare.h"
#include "core/table/KeyIndex.h"
#include "core/table/TableMessages.h"

namespace qvtl {

UniqueKeyGuard::UniqueKeyGuard(KeyOrder key) : key_(std::move(key)) {}
// Defined here because unique_ptr needs the complete KeyIndex to delete it, and the header only
// declares that class.
UniqueKeyGuard::~UniqueKeyGuard() = default;

bool UniqueKeyGuard::OneTextField(const ListTable& table) const {
  return key_.fields.size() == 1 &&
         table.fields[static_cast<std::size_t>(key_.fields.front().column)].type.Class() ==
             FieldClass::String;
}

void UniqueKeyGuard::Prepare(const ListTable& table) {
  if (prepared_) return;
  if (OneTextField(table)) {
    const KeyField& field = key_.fields.front();
    auto column = static_cast<std::size_t>(field.column);
    index_ = std::make_unique<KeyIndex>(table, column, table.SharedCollation(), field.caseInsensitive);
    // One live null settles the flag, so the scan stops there.
    for (std::size_t row = 0; row < table.RowCount() && !hasNullKey_; ++row) {
      hasNullKey_ = table.IsLive(row) && table.At(row, column).IsNull();
    }
  } else {
    std::string key;
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      // A row that is not live may repeat a live row's key without a violation.
      if (!table.IsLive(row)) continue;
      key.clear();
      AppendRowKey(table, key_, row, key);
      if (!rowKeys_.insert(key).second) throw Error(std::string(table_messages::kKeyViolation));
    }
  }
  prepared_ = true;
}

void UniqueKeyGuard::Check(const ListTable& table, std::size_t row) {
  if (index_) {
    const Value& value = table.At(row, static_cast<std::size_t>(key_.fields.front().column));
    // Nulls are answered by the flag alone: once one is taken in, the next null throws.
    if (value.IsNull() ? hasNullKey_ : index_->Find(value.Bytes()).has_value())
      throw Error(std::string(table_messages::kKeyViolation));
    return;
  }
  checkedKey_.clear();
  AppendRowKey(table, key_, row, checkedKey_);
  if (rowKeys_.count(checkedKey_) != 0) throw Error(std::string(table_messages::kKeyViolation));
}

void UniqueKeyGuard::Insert(const ListTable& table, std::size_t row) {
  if (index_) {
    const Value& value = table.At(row, static_cast<std::size_t>(key_.fields.front().column));
    if (value.IsNull()) {
      hasNullKey_ = true;
    } else {
      index_->Insert(value.Bytes(), row);
    }
    return;
  }
  // Stores the key that Check left behind instead of building it from the row, so another Check in
  // between would record the wrong key.
  rowKeys_.insert(checkedKey_);
}

}  // namespace qvtl
