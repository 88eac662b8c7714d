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

}  // namespace qvtl
