// The key comparison that orders rows under a declared order and finds equal keys.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvtl {

class ListTable;
struct KeyOrder;

// <0, 0, >0 for rows `a` and `b` under `order`: field by field, nulls equal and first, texts by
// the table's collation (case set aside for case-insensitive fields), numbers by value,
// descending fields reversed.
int CompareRowKeys(const ListTable& table, const KeyOrder& order, std::size_t a, std::size_t b);

// Appends the byte key of `row` under `order`: keys of two rows compare by memcmp as the rows
// compare by CompareRowKeys, and are equal exactly when the rows' keys are equal.
void AppendRowKey(const ListTable& table, const KeyOrder& order, std::size_t row, std::string& out);

// How a sort of many rows is split: on how many threads, in parts of at least how many rows.
struct SortLayout {
  unsigned threads = 0;         // 0: the usable cores
  std::size_t rowsPerPart = 0;  // 0: as many as are worth a thread
};

// The live rows in `order`, equal keys in insertion order.
std::vector<std::size_t> LiveRowsInOrder(const ListTable& table, const KeyOrder& order,
                                         SortLayout layout = {});

// Throws Error("Key violation.") when two live rows have equal keys under `order`.
void CheckUniqueKey(const ListTable& table, const KeyOrder& order);

}  // namespace qvtl
