// The text each kind of failure shows where the program shows an error.
#include "core/base/QvError.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace qvtl {
namespace {

TEST(MessageOf, MemoryRunningOutHasItsOwnTextOthersTheirs) {
  EXPECT_EQ(MessageOf(std::bad_alloc()), "Insufficient memory for this operation.");
  EXPECT_EQ(MessageOf(std::bad_array_new_length()), "Insufficient memory for this operation.");
  EXPECT_EQ(MessageOf(Error("Key violation.")), "Key violation.");
  EXPECT_EQ(MessageOf(InOutError(2)), "File not found");
  EXPECT_EQ(MessageOf(std::runtime_error("other")), "other");
}

}  // namespace
}  // namespace qvtl
