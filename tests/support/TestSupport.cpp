#include "tests/support/TestSupport.h"

#include "core/platform/Files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvtl::testing {

#ifdef _WIN32
// A folder of a new name: create_directory fails on one that exists, so a name is never shared.
TempDir::TempDir() {
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                      ("qvtl-test-" + std::to_string((seed + attempt) % 1000000007ull));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtl-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything writable again, so that tests that took rights away clean up too. A link
  // is passed over: the rights would go to what it points to, which can lie anywhere (a test's
  // link to /dev/null made that writable for its group and others).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_symlink(ignored)) continue;
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                 ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32
std::string MissingFileText() { return platform::ErrorDescription(2); }   // ERROR_FILE_NOT_FOUND
std::string FolderAsFileText() { return platform::ErrorDescription(5); }  // ERROR_ACCESS_DENIED
#else
std::string MissingFileText() { return platform::ErrorDescription(ENOENT); }
std::string FolderAsFileText() { return platform::ErrorDescription(EISDIR); }
#endif

std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path DataFile(std::string_view name) { return std::filesystem::path(QVTL_TEST_DATA) / name; }

#ifndef _WIN32
std::string DropRootRights() {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) return {};
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return "cannot become an unprivileged user";
  return {};
}

#endif

}  // namespace qvtl::testing
