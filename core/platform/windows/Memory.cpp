#include "core/platform/Memory.h"

namespace qvtl::platform {

// Windows gives large pages only to memory allocated for them, by a user holding the right to
// lock pages in memory; there is no advice for memory already allocated. Nothing to do.
void AdviseLargePages(void* /*data*/, std::size_t /*size*/) {}

}  // namespace qvtl::platform
