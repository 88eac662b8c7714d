#include "ui/QVTLResString.h"

namespace qvtl {

const std::string_view SBackupFileNotLocated = "The Filtrano 4.0 Backup File specified cannot be located.";
const std::string_view SRecordsImported =
    "%d records imported into the Email and Domain List of Quorvalen Tessaline.";

}  // namespace qvtl
