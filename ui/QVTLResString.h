// The texts the importer's window shows. The two message texts are the core's own
// (core/import/ImportMessages.h), which the qvtl command shows as well.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

#include "core/import/ImportMessages.h"

namespace qvtl {

// The application's title, also the main window's caption.
inline constexpr std::string_view SApplicationTitle = "Quorvalen Tessaline - Filtrano 4.0 Importer";
// The chosen backup file does not exist.
inline constexpr std::string_view SBackupFileNotLocated = kBackupFileNotLocated;
// The end of a completed import; %d is the number of records added.
inline constexpr std::string_view SRecordsImported = kRecordsImportedFormat;

// The texts as the window's controls and boxes take them.
QString ApplicationTitleText();
QString BackupFileNotLocatedText();
QString RecordsImportedText(std::int64_t added);

}  // namespace qvtl
