// The rows of a ListTable as they grow: a large table's rows move to new room touched on all
// cores first, and every value and row state is where it was after each move.
#include "core/table/ListTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/TableBuilder.h"

namespace qvtl {
namespace {

std::string KeyOf(std::size_t row) {
  std::string key = "r";
  key += std::to_string(row);
  return key;
}

// Rows appended one by one, past several moves of a room of many large pages, with a text, an
// integer and a null in each, and every eighth row in another state.
TEST(ListTable, RowsAppendedPastManyMovesKeepTheirValuesAndStates) {
  ListTable table = testing::EmailTable();
  constexpr std::size_t kRows = 400000;  // over 18 MB of values: the last moves take large pages
  for (std::size_t row = 0; row < kRows; ++row) {
    const std::uint8_t state = row % 8 == 0 ? kRowInserted : 0;
    ASSERT_EQ(table.AppendRow(state), row);
    table.At(row, 0) = table.TextValue(KeyOf(row));
    table.At(row, 2) = Value::OfInteger(static_cast<std::int64_t>(row) * 3);
  }
  ASSERT_EQ(table.RowCount(), kRows);
  for (std::size_t row = 0; row < kRows; ++row) {
    ASSERT_EQ(table.At(row, 0).Bytes(), KeyOf(row)) << row;
    ASSERT_TRUE(table.At(row, 1).IsNull()) << row;
    ASSERT_EQ(table.At(row, 2).Integer(), static_cast<std::int64_t>(row) * 3) << row;
    ASSERT_EQ(table.RowState(row), row % 8 == 0 ? kRowInserted : 0) << row;
  }
  table.DropLastRow();
  EXPECT_EQ(table.RowCount(), kRows - 1);
}

}  // namespace
}  // namespace qvtl
