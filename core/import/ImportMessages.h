// The message texts that end a press of Import, shared by the window and the qvtl command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvtl {

// Shown when the chosen backup file does not exist.
inline constexpr std::string_view kBackupFileNotLocated =
    "The Filtrano 4.0 Backup File specified cannot be located.";

// Shown when the backup file is UTF-16 text, which the import does not read.
inline constexpr std::string_view kUtf16BackupFile =
    "The backup file is UTF-16 text, which cannot be imported: save it as ANSI or UTF-8 text and "
    "import it again.";

// Shown when an import completed; %d is the number of records added.
inline constexpr std::string_view kRecordsImportedFormat =
    "%d records imported into the Email and Domain List of Quorvalen Tessaline.";

// kRecordsImportedFormat with %d replaced by `added` in decimal.
std::string RecordsImportedMessage(std::int64_t added);

}  // namespace qvtl
