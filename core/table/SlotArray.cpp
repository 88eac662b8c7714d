#include "core/table/SlotArray.h"

namespace qvtl {

SlotArray::SlotArray(std::size_t count) : slots_(count) {}

}  // namespace qvtl
