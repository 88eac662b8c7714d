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

// Put in front of the window's caption while a long run lasts: how far the outermost run has
// read its file, in percent. The caption keeps ending with the application's title, so that
// the desktop adds nothing behind it.
inline constexpr std::string_view SProgressCaption = "%1% - ";
// Put in front of the caption (behind the progress) once the window was closed during an import.
inline constexpr std::string_view SClosingAfterImport = "Closing when the import has finished - ";

// The texts as the window's controls and boxes take them.
QString ApplicationTitleText();
QString BackupFileNotLocatedText();
QString RecordsImportedText(std::int64_t added);
// The window's caption: the application's title, behind the progress when `percent` is not
// negative and behind the closing note when `closing`.
QString MainWindowCaption(int percent, bool closing);

}  // namespace qvtl
