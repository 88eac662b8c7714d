// The texts the importer's window shows. The two message texts are the core's own
// (core/import/ImportMessages.h), which the qvtl command shows as well.
#pragma once

#include <QString>

#include <string_view>

#include "core/import/ImportMessages.h"

namespace qvtl {

// The application's title, also the main window's caption.
inline constexpr std::string_view SApplicationTitle = "Quorvalen Tessaline - Filtrano 4.0 Importer";
// The chosen backup file does not exist.
inline constexpr std::string_view SBackupFileNotLocated = kBackupFileNotLocated;
// The end of a completed import; %d is the number of records added.
inline constexpr std::string_view SRecordsImported = kRecordsImportedFormat;

// The window's caption while a long run lasts: %1 is how far the outermost run has read its
// file, in percent, before the application's title.
inline constexpr std::string_view SProgressCaption = "%1% - %2";
// After the caption when the window was closed during an import.
inline constexpr std::string_view SClosingAfterImport = " (closes when the import has finished)";

// The texts as the window's controls and boxes take them.
QString ApplicationTitleText();
QString BackupFileNotLocatedText();
QString RecordsImportedText(int added);
// The window's caption: the application's title, with the progress in percent in front when
// `percent` is not negative, and the closing note behind when `closing`.
QString MainWindowCaption(int percent, bool closing);

}  // namespace qvtl
