/*
 * Swaps the count for the format's %d; without one, replace would throw std::out_of_range.
 */
#include "core/import/ImportMessages.h"

namespace qvtl {

std::string RecordsImportedMessage(std::int64_t added) {
  constexpr std::string_view placeholder = "%d";
  std::string text(kRecordsImportedFormat);
  text.replace(text.find(placeholder), placeholder.size(), std::to_string(added));
  return text;
}

}  // namespace qvtl
