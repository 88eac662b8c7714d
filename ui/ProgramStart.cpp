/*
 * Sets the scale rounding, and finds the first command-line argument that can name a file.
 */
#include "ui/ProgramStart.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace qvtl {

void PrepareApplication() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

QString BackupFileArgument(const QStringList& arguments) {
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (options && argument == QLatin1String("--")) {
      // From here a leading dash is part of a name: `-- -a.fbk` gives the file -a.fbk.
      options = false;
      continue;
    }
    // An empty argument, or an option that Qt left (it takes its own, such as -platform).
    if (argument.isEmpty() || (options && argument.startsWith(QLatin1Char('-')))) continue;
    const QUrl url(argument, QUrl::StrictMode);
    const bool fileUrl =
        argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) && url.isLocalFile();
    const QString path = fileUrl ? url.toLocalFile() : argument;
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  }
  return {};
}

}  // namespace qvtl
