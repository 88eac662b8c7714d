/*
 * Builds the window's texts as QStrings from the string constants and, for the import result, from
 * the core's message function.
 */
#include "ui/QVTLResString.h"

namespace qvtl {

namespace {

// The texts are ASCII.
QString FromAscii(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString ApplicationTitleText() { return FromAscii(SApplicationTitle); }

QString BackupFileNotLocatedText() { return FromAscii(SBackupFileNotLocated); }

QString RecordsImportedText(std::int64_t added) {
  return QString::fromStdString(RecordsImportedMessage(added));
}

// A percent of 0 still shows; with 42 and closing, "42% - " comes first, then the closing note,
// then the title.
QString MainWindowCaption(int percent, bool closing) {
  QString caption;
  if (percent >= 0) caption += FromAscii(SProgressCaption).arg(percent);
  if (closing) caption += FromAscii(SClosingAfterImport);
  return caption + ApplicationTitleText();
}

}  // namespace qvtl
