// In-memory inputs shared by the micro-benchmarks: a small slice of the seeded data set that
// bench/compare measures at full size, built once per process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvtl::bench {

// An Email List of 10,000 rows, a Domain List of 2,000 rows and a backup file of 20,000 lines,
// in their exact file forms.
const std::string& SmallEmailList();
const std::string& SmallDomainList();
const std::string& SmallBackupFile();

// The values of the backup file's accepted-looking entry lines (between the key's separator
// and the type code): addresses and domains as the store is asked to find them.
const std::vector<std::string>& SmallBackupValues();

// A file with `bytes` for the benchmarks that need a path; removed at the end of the process.
const std::string& TemporaryFile(std::string_view name, std::string_view bytes);

}  // namespace qvtl::bench
