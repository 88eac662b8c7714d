// The list store's own unique, case-insensitive index on one text field of a ListTable.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace qvtl {

class Collation;
class ListTable;

class KeyIndex {
 public:
  // Indexes the live rows of `table` on `column`; throws Error("Key violation.") when two
  // live rows have keys that compare equal with letter case ignored.
  KeyIndex(const ListTable& table, std::size_t column, std::shared_ptr<const Collation> collation);
  ~KeyIndex();
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  // The row whose key equals `key` ignoring case, if any; O(1) on average.
  std::optional<std::size_t> Find(std::string_view key) const;
  // Adds the key of an appended row; the caller has checked that Find gave nothing.
  void Insert(std::string_view key, std::size_t row);
  std::size_t Size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvtl
