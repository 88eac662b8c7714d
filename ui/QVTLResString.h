// The texts the importer shows the user.
#pragma once

#include <string_view>

namespace qvtl {

// The application's title, also the main window's caption.
inline constexpr std::string_view SApplicationTitle = "Quorvalen Tessaline - Filtrano 4.0 Importer";

// The chosen backup file does not exist.
extern const std::string_view SBackupFileNotLocated;
// The end of a completed import; %d is the number of records added.
extern const std::string_view SRecordsImported;

}  // namespace qvtl
