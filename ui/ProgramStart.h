// The start of the window program: what is set before the application object exists, and the
// backup file named on its command line.
#pragma once

#include <QString>
#include <QStringList>

namespace qvtl {

// What must be set before the application object exists: a screen of 1.5 or 2.5 times the
// standard resolution scales the window by whole pixels (the rest of the factor goes to the fonts,
// and the window scales its layout with them), so that one-pixel lines such as the panes' borders
// stay whole.
void PrepareApplication();

// The backup file named on the command line (`QVTL_FT4Importer FILE.fbk`, or a file:// URL), as
// an absolute path; empty when none is named. `arguments` are the program's, its name first.
QString BackupFileArgument(const QStringList& arguments);

}  // namespace qvtl
