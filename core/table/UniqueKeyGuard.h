// Keeps a unique key that a list file declares while the store appends rows: tells whether an
// appended row's key equals that of a live row, without scanning the table.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/table/ListTable.h"

namespace qvtl {

class KeyIndex;

class UniqueKeyGuard {
 public:
  explicit UniqueKeyGuard(KeyOrder key);
  ~UniqueKeyGuard();
  UniqueKeyGuard(const UniqueKeyGuard&) = delete;
  UniqueKeyGuard& operator=(const UniqueKeyGuard&) = delete;

  const KeyOrder& Key() const { return key_; }
  // Whether Prepare has taken in the table.
  bool Prepared() const { return prepared_; }

  // Takes in the live rows of `table` the first time; the rows must not be changed elsewhere
  // afterwards. Throws Error("Key violation.") when two of them are already equal.
  void Prepare(const ListTable& table);
  // Throws Error("Key violation.") when `row`, appended after Prepare, equals a row taken in.
  void Check(const ListTable& table, std::size_t row);
  // Takes in `row` after a successful Check.
  void Insert(const ListTable& table, std::size_t row);

 private:
  bool OneTextField(const ListTable& table) const;

  KeyOrder key_;
  bool prepared_ = false;
  // One text field: a key index, and whether a live row has a null key.
  std::unique_ptr<KeyIndex> index_;
  bool hasNullKey_ = false;
  // Any other key: the byte keys of the rows (AppendRowKey).
  std::unordered_set<std::string> rowKeys_;
  std::string checkedKey_;
};

}  // namespace qvtl
