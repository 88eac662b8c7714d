// An ImportView that shows nothing, so that a measurement of an import is the import's own work.
#pragma once

#include <string_view>

#include "core/import/BackupFileImport.h"

namespace qvtl::bench {

class SilentView final : public ImportView {
 public:
  void AddAcceptedLine(std::string_view) override {}
  void AddSkippedLine(std::string_view) override {}
  void ShowValidCount(qvtl::ImportCount) override {}
  void ShowSkippedCount(qvtl::ImportCount) override {}
  void ProcessPendingEvents() override {}
};

}  // namespace qvtl::bench
