// What loading and saving the lists may touch: the reader resolves no entity and follows no
// reference out of the file, and saving writes only inside the list folder, through a temporary
// file created exclusively there with the old file's permissions, and through a symbolic link.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ReaderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Every file that the process opens for writing or renames while recording is on. The test
// executable's own open, openat, rename, renameat and renameat2 stand in front of the C
// library's, which they call; a name relative to a folder's descriptor is recorded as the path it
// names. The two lists are written side by side, so the calls come from two threads at once.
struct FileCall {
  std::string call;
  std::string path;
  int flags = 0;
  mode_t mode = 0;
};
std::atomic<bool> recording = false;
// Read only while no list is being written.
std::vector<FileCall>& Calls() {
  static std::vector<FileCall> calls;
  return calls;
}
void Record(FileCall call) {
  static std::mutex calls;
  const std::lock_guard lock(calls);
  Calls().push_back(std::move(call));
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The path that `name` relative to the folder descriptor `folder` names.
std::string PathAt(int folder, const char* name) {
  if (folder == AT_FDCWD || name[0] == '/') return name;
  std::string link = "/proc/self/fd/" + std::to_string(folder);
  std::string target(4096, '\0');
  static auto readlinkNext =
      reinterpret_cast<ssize_t (*)(const char*, char*, size_t)>(::dlsym(RTLD_NEXT, "readlink"));
  const ssize_t n = readlinkNext(link.c_str(), target.data(), target.size());
  target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return target + "/" + name;
}

mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" int openat(int folder, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (recording && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) {
    Record({"open", PathAt(folder, name), flags, mode});
  }
  static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  return next(folder, name, flags, mode);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  if (recording) Record({"rename", PathAt(toFolder, to), 0, 0});
  static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return next(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) noexcept {
  if (recording) Record({"rename", PathAt(toFolder, to), 0, 0});
  static auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return next(fromFolder, from, toFolder, to, flags);
}

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  if (recording && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) {
    Record({"open", path, flags, mode});
  }
  static auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (recording) Record({"rename", to, 0, 0});
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

namespace qvtl {
namespace {

using testing::Packet;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

// ---- the reader ----

// A document type that declares entities, one of them a file of this machine, before the packet.
std::string WithDocumentType(const fs::path& secret, std::string_view afterIt) {
  std::string doctype =
      "<!DOCTYPE DATAPACKET [<!ENTITY secret SYSTEM \"file://" + secret.string() +
      "\"><!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>";
  return "<?xml version=\"1.0\" standalone=\"no\"?>" + doctype + std::string(afterIt) +
         Packet(testing::kEmailFields, "<ROW Email=\"&secret;\" Name=\"&lol2;\" Friend=\"&#84;\"/>")
             .substr(testing::kPlainHeader.size());
}

TEST(ReaderSafety, DeclaredEntitiesAndExternalReferencesAreNotResolved) {
  TempDir dir;
  fs::path secret = dir.File("secret.txt");
  WriteFile(secret, "TOP SECRET");

  // The declaration is passed over like a comment up to the next "-->"; the values keep their
  // entity references as text, except for the references of the format ("&l" is a less-than).
  ListTable table = ReadListPacket(WithDocumentType(secret, "<!-- list -->"));
  ASSERT_EQ(table.RowCount(), 1u);
  EXPECT_EQ(testing::Show(table, 0, 0), "&secret;");
  EXPECT_EQ(testing::Show(table, 0, 1), "<2;");
  EXPECT_EQ(testing::Show(table, 0, 2), "0");  // references count in string values only: not a T

  // Without a "-->" after it, a declaration cannot be placed.
  EXPECT_THROW_MSG(ReadListPacket(WithDocumentType(secret, "")), Error, "Mismatch in datapacket.");
}

// ---- saving ----

std::string DomainPacket(std::string_view rows) {
  return Packet(
      "<FIELD attrname=\"Domain\" fieldtype=\"string\" WIDTH=\"100\"/><FIELD attrname=\"State\" "
      "fieldtype=\"i2\"/>",
      rows);
}

// A list folder inside a tree that holds other files, beside and above it.
class ListTree {
 public:
  ListTree() {
    fs::create_directories(Folder());
    WriteFile(root_.File("beside.txt"), "beside");
    WriteFile(root_.File("home/above.txt"), "above");
    WriteFile(Folder() / "EmailList.xml", Packet(testing::kEmailFields, "<ROW Email=\"a@b.example\"/>"));
    WriteFile(Folder() / "DomainList.xml", DomainPacket("<ROW Domain=\"b.example\" State=\"2\"/>"));
    fs::permissions(Folder() / "EmailList.xml",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  fs::path Root() const { return root_.Path(); }
  fs::path Folder() const { return root_.File("home/Quorvalen/Pavrok/Tessaline"); }

 private:
  TempDir root_;
};

// Loads the lists, adds to both and writes them, recording the file calls of the writing.
// Loading and adding write nothing at all.
CloseResult LoadAddAndClose(const fs::path& folder, CloseOptions options = {}) {
  Calls().clear();
  recording = true;
  TdmTLAntiSpam store(
      StoreSettings{folder.string() + "/", nullptr, [](const Error& e) { ADD_FAILURE() << e.what(); }});
  EXPECT_TRUE(store.FReady());
  store.AddEmail("new@c.example", true);
  store.AddDomain("c.example", false);
  for (const FileCall& call : Calls())
    ADD_FAILURE() << "written before the end: " << call.call << " " << call.path;
  Calls().clear();
  CloseResult result = store.CloseLists(options);
  recording = false;
  return result;
}

TEST(SaveSafety, WritesOnlyTheListFilesThroughExclusiveTemporariesInTheListFolder) {
  ListTree tree;
  auto modeOf = [&](const char* name) {
    return static_cast<unsigned>(fs::status(tree.Folder() / name).permissions());
  };
  const unsigned emailMode = modeOf("EmailList.xml");
  const unsigned domainMode = modeOf("DomainList.xml");
  CloseResult result = LoadAddAndClose(tree.Folder());
  EXPECT_TRUE(result.failures.empty());
  ASSERT_EQ(result.saved.size(), 2u);

  int temporaries = 0;
  for (const FileCall& call : Calls()) {
    fs::path path = call.path;
    EXPECT_EQ(path.parent_path(), tree.Folder()) << call.call << " " << call.path;
    if (call.call == "rename") {
      EXPECT_TRUE(path.filename() == "EmailList.xml" || path.filename() == "DomainList.xml") << call.path;
      continue;
    }
    // Never the list file itself: only a new file, which must not exist yet.
    EXPECT_EQ(call.flags & (O_CREAT | O_EXCL), O_CREAT | O_EXCL) << call.path;
    EXPECT_EQ(call.flags & O_TRUNC, 0) << call.path;
    EXPECT_NE(path.filename(), "EmailList.xml");
    EXPECT_NE(path.filename(), "DomainList.xml");
    bool ofEmail = path.filename().string().starts_with(".EmailList.xml.");
    // Created with the old file's permissions, so that it is never readable by more users.
    EXPECT_EQ(call.mode, ofEmail ? emailMode : domainMode) << call.path;
    ++temporaries;
  }
  EXPECT_EQ(temporaries, 2);
  EXPECT_EQ(fs::status(tree.Folder() / "EmailList.xml").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(tree.Root())) {
    entries.push_back(fs::relative(entry.path(), tree.Root()).string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "beside.txt", "home", "home/Quorvalen", "home/Quorvalen/Pavrok",
                         "home/Quorvalen/Pavrok/Tessaline", "home/Quorvalen/Pavrok/Tessaline/DomainList.xml",
                         "home/Quorvalen/Pavrok/Tessaline/EmailList.xml", "home/above.txt"}));
  EXPECT_EQ(ReadFile(tree.Root() / "beside.txt"), "beside");
  EXPECT_EQ(ReadFile(tree.Root() / "home/above.txt"), "above");
}

TEST(SaveSafety, ListFileThatIsASymbolicLinkIsWrittenThroughIt) {
  ListTree tree;
  fs::path elsewhere = tree.Root() / "synced/EmailList.xml";
  fs::create_directories(elsewhere.parent_path());
  fs::rename(tree.Folder() / "EmailList.xml", elsewhere);
  fs::create_symlink("../../../../synced/EmailList.xml", tree.Folder() / "EmailList.xml");

  CloseResult result = LoadAddAndClose(tree.Folder());
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(fs::is_symlink(tree.Folder() / "EmailList.xml"));
  EXPECT_EQ(ReadListPacket(ReadFile(elsewhere)).RowCount(), 2u);
  // The temporary file stands beside the file it replaces, so that the rename stays on its disk.
  for (const FileCall& call : Calls()) {
    if (call.path.find("EmailList.xml") != std::string::npos) {
      EXPECT_TRUE(fs::equivalent(fs::path(call.path).parent_path(), elsewhere.parent_path())) << call.path;
    }
  }
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(SaveSafety, BackupCopyHasTheListsOwnPermissionsWhateverTheUmaskOrAnOlderCopy) {
  ListTree tree;
  const fs::path email = tree.Folder() / "EmailList.xml";
  fs::permissions(email, fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(tree.Folder() / "DomainList.xml.bak", "an older copy");
  fs::permissions(tree.Folder() / "DomainList.xml.bak", fs::perms::all);
  const std::string emailBefore = ReadFile(email);
  ScopedUmask openToAll(0);

  CloseResult result = LoadAddAndClose(tree.Folder(), CloseOptions{false, true});

  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(ReadFile(tree.Folder() / "EmailList.xml.bak"), emailBefore);
  EXPECT_EQ(fs::status(tree.Folder() / "EmailList.xml.bak").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(tree.Folder() / "DomainList.xml.bak").permissions(),
            fs::status(tree.Folder() / "DomainList.xml").permissions());
}

TEST(SaveSafety, LinkAtTheBackupNameIsReplacedNeverFollowed) {
  ListTree tree;
  const fs::path email = tree.Folder() / "EmailList.xml";
  const std::string emailBefore = ReadFile(email);
  fs::create_symlink(tree.Root() / "beside.txt", tree.Folder() / "EmailList.xml.bak");

  CloseResult result = LoadAddAndClose(tree.Folder(), CloseOptions{false, true});

  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(ReadFile(tree.Root() / "beside.txt"), "beside");
  EXPECT_FALSE(fs::is_symlink(tree.Folder() / "EmailList.xml.bak"));
  EXPECT_EQ(ReadFile(tree.Folder() / "EmailList.xml.bak"), emailBefore);
  for (const FileCall& call : Calls()) {
    EXPECT_EQ(fs::path(call.path).parent_path(), tree.Folder()) << call.call << " " << call.path;
  }
}

TEST(SaveSafety, ListWhoseBackupCopyCannotBeWrittenIsNotReplacedAndTheMessageSaysSo) {
  ListTree tree;
  const fs::path email = tree.Folder() / "EmailList.xml";
  const std::string emailBefore = ReadFile(email);
  fs::create_directory(tree.Folder() / "EmailList.xml.bak");

  CloseResult result = LoadAddAndClose(tree.Folder(), CloseOptions{false, true});

  EXPECT_EQ(result.ErrorMessages(),
            std::vector<std::string>{"Cannot create file \"" + email.string() +
                                     ".bak\". Is a directory. The list file itself was "
                                     "therefore not replaced."});
  EXPECT_EQ(result.saved, std::vector<std::string>{(tree.Folder() / "DomainList.xml").string()});
  EXPECT_EQ(ReadFile(email), emailBefore);
}

}  // namespace
}  // namespace qvtl
