// The Windows file rules: share modes and the system's own error codes and texts, the existence
// check, the list folder under the shell's application-data folder, the safe replace, and
// names outside the code page.
#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/FileReplace.h"
#include "core/platform/Files.h"
#include "core/platform/FolderHold.h"
#include "core/platform/SequentialFile.h"
#include "core/platform/windows/WideText.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ListTexts.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A handle that another program would hold: the file open for writing, reading shared.
class HeldOpen {
 public:
  // OPEN_EXISTING creates nothing, so the file must be written first. A failed opening does not
  // throw but leaves INVALID_HANDLE_VALUE, which is why tests ask IsOpen before they rely on the
  // hold.
  HeldOpen(const fs::path& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.wstring().c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // The destructor closes the handle, so a copy would close the same one twice.
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Gives 0 when the file opens, and the file is closed again on leaving the try block. Only
// InOutError turns into a code; another exception escapes and fails the calling test.
int CodeOfOpening(const std::string& path) {
  try {
    platform::SequentialFile file(path);
  } catch (const InOutError& error) {
    return error.Code();
  }
  return 0;
}

TEST(WindowsFiles, FileOpenForWritingElsewhereGivesTheSharingViolation) {
  TempDir dir;
  const fs::path path = dir.File("Filtrano.fbk");
  WriteFile(path, "[Data - Friends]\r\n");
  // This handle shares both reading and writing, so it would admit a second opener. The refusal
  // comes from the other side: the opening under test does not admit a handle that already writes.
  HeldOpen writer(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.IsOpen());
  EXPECT_EQ(CodeOfOpening(path.string()), 32);
  // One failure has two forms: SequentialFile throws InOutError with the bare number, while
  // ReadWholeFile throws an Error that names the path and adds the system's text for code 32.
  EXPECT_THROW_MSG(platform::SequentialFile(path.string()), InOutError, "I/O error 32");
  EXPECT_THROW_MSG(platform::ReadWholeFile(path.string()), Error,
                   "Cannot open file \"" + path.string() + "\". " + platform::ErrorDescription(32));
}

TEST(WindowsFiles, OtherFailuresCarryTheSystemsCodes) {
  TempDir dir;
  fs::create_directory(dir.File("folder"));
  struct Case {
    std::string path;
    int code;
  };
  // Code 2 means that only the last part of the path is missing, code 3 that a folder on the way
  // is. The folder itself exists, yet opening it as a plain file is denied, and a question mark
  // cannot stand in a Windows file name.
  const Case cases[] = {
      {dir.File("missing.fbk").string(), 2},        // ERROR_FILE_NOT_FOUND
      {dir.File("none\\missing.fbk").string(), 3},  // ERROR_PATH_NOT_FOUND
      {dir.File("folder").string(), 5},             // ERROR_ACCESS_DENIED
      {dir.File("what?.fbk").string(), 123},        // ERROR_INVALID_NAME
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOfOpening(c.path), c.code) << c.path;
}

TEST(WindowsFiles, SystemTextIsTheMessageWithoutItsLineBreak) {
  for (int code : {2, 3, 5, 32}) {
    const std::string text = platform::ErrorDescription(code);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, buffer, 512, nullptr);
    // rfind with position 0 tests for a prefix: the description must be the beginning of the
    // system's own message, which goes on with at least the line break. Inserts are ignored above
    // because no arguments are passed for them.
    EXPECT_EQ(platform::windows::Narrow(std::wstring(buffer, length)).rfind(text, 0), 0u) << code;
  }
}

TEST(WindowsFiles, ExistingFileIsNoFolderAndNoPattern) {
  TempDir dir;
  WriteFile(dir.File("a.fbk"), "x");
  fs::create_directory(dir.File("b.fbk"));
  EXPECT_TRUE(platform::IsExistingFile(dir.File("a.fbk").string()));
  EXPECT_FALSE(platform::IsExistingFile(dir.File("b.fbk").string()));
  EXPECT_TRUE(platform::PathExists(dir.File("b.fbk").string()));
  // Each pattern matches a name in the folder, "a.fb?" for instance a.fbk, so a check that
  // expanded wildcards would wrongly find something here.
  for (const char* pattern : {"*.fbk", "?.fbk", "a.*", "a.fb?"}) {
    EXPECT_FALSE(platform::IsExistingFile(dir.File(pattern).string())) << pattern;
    EXPECT_FALSE(platform::PathExists(dir.File(pattern).string())) << pattern;
  }
}

TEST(WindowsFiles, ListFolderIsBelowTheShellsApplicationDataFolder) {
  wchar_t appData[MAX_PATH];
  // SHGFP_TYPE_CURRENT asks for the folder's present place, so the test also holds where the
  // user's application data has been moved from its default.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData), S_OK);
  const std::string expected = platform::windows::NarrowPath(appData);
  EXPECT_EQ(platform::UserAppDataFolder(), expected);
  EXPECT_EQ(platform::PathSeparator(), '\\');
  // No list folder is set here, so the store falls back on its default below the application data.
  // The folder it reports ends in a separator.
  TdmTLAntiSpam store(StoreSettings{});
  EXPECT_EQ(store.FListFolder(), expected + "\\Quorvalen\\Pavrok\\Tessaline\\");
}

TEST(WindowsFiles, ListHeldOpenForWritingIsNotLoaded) {
  TempDir dir;
  WriteFile(dir.File("EmailList.xml"), testing::EmailListText(""));
  WriteFile(dir.File("DomainList.xml"), testing::DomainListText(""));
  // The hold must exist before the store does, because the constructor already loads the lists.
  // Only the domain list is held: the one error expected below names it, and that alone keeps the
  // store from being ready.
  HeldOpen writer(dir.File("DomainList.xml"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  std::vector<std::string> errors;
  StoreSettings settings;
  settings.listFolder = dir.Folder();
  settings.reportError = [&errors](const Error& error) { errors.emplace_back(error.what()); };
  TdmTLAntiSpam store(std::move(settings));
  EXPECT_FALSE(store.FReady());
  EXPECT_EQ(errors, std::vector<std::string>{"Cannot open file \"" + dir.File("DomainList.xml").string() +
                                             "\". " + platform::ErrorDescription(32)});
}

TEST(WindowsFiles, ReplaceKeepsTheAttributesAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path path = dir.File("EmailList.xml");
  WriteFile(path, "old");
  // A file newly created and moved into place would not be hidden by itself, so the hidden
  // attribute shows whether the old file's attributes were carried over.
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  platform::ReplaceFileAtomically(path.string(), "new");
  EXPECT_EQ(ReadFile(path), "new");
  // Masked to the two attributes set above, since the file system may add others of its own.
  EXPECT_EQ(GetFileAttributesW(path.wstring().c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"EmailList.xml"});
}

TEST(WindowsFiles, ListHeldOpenByTheMailApplicationKeepsItsBytes) {
  TempDir dir;
  const fs::path path = dir.File("EmailList.xml");
  WriteFile(path, "old");
  {
    // Without FILE_SHARE_DELETE the system lets nobody delete, rename or replace the file while
    // this handle is open, although others may still read it.
    HeldOpen reader(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.IsOpen());
    try {
      platform::ReplaceFileAtomically(path.string(), "new");
      ADD_FAILURE() << "replaced a file held open without delete sharing";
    } catch (const Error& error) {
      // Only the beginning of the message is compared, which leaves the system's reason open;
      // EXPECT_THROW_MSG is used elsewhere with the full text.
      EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + path.string() + "\". ", 0), 0u)
          << error.what();
    }
  }
  EXPECT_EQ(ReadFile(path), "old");
  // The list is the only entry left, so the failed replace has also removed its own temporary
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// The mail application opens a list without delete sharing after the import loaded it: the write
// is tried again for a while, then the message names the list and says that another program uses
// it, the result goes beside it, and the list stays open to be written again once let go.
TEST(WindowsFiles, ListHeldOpenAtTheWriteIsToldKeptBesideAndWrittenOnceLetGo) {
  TempDir dir;
  const fs::path email = dir.File("EmailList.xml");
  WriteFile(email, testing::EmailListText(""));
  WriteFile(dir.File("DomainList.xml"), testing::DomainListText(""));
  StoreSettings settings;
  settings.listFolder = dir.Folder();
  // Loading must succeed in this test, so an error reported through the callback is a failure at
  // once. The refused write is expected in the CloseResult instead.
  settings.reportError = [](const Error& error) { ADD_FAILURE() << error.what(); };
  TdmTLAntiSpam store(settings);
  ASSERT_TRUE(store.FReady());
  ASSERT_TRUE(store.AddEmail("new@x.example", true));

  // Declared outside the block so that the result can be examined after the mail application's
  // handle is closed.
  CloseResult held;
  {
    HeldOpen mailApplication(email, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(mailApplication.IsOpen());
    held = store.CloseLists();
  }
  const std::string path = email.string();
  EXPECT_EQ(held.ErrorMessages(),
            std::vector<std::string>{"\"" + path +
                                     "\" could not be written: another program is using it (Cannot "
                                     "create file \"" +
                                     path + "\". " + platform::ErrorDescription(32) +
                                     "). This import's result is in \"" + path + ".imported\"."});
  ASSERT_EQ(held.failures.size(), 1u);
  // The retry path is the list itself and not the ".imported" file beside it.
  EXPECT_EQ(held.failures[0].retryPath, path);
  EXPECT_TRUE(held.saved.empty());
  EXPECT_EQ(ReadFile(email), testing::EmailListText(""));
  EXPECT_NE(ReadFile(path + ".imported").find("new@x.example"), std::string::npos);

  // The second call finds the list free and writes the address added before the first one, so a
  // failed write must not drop the changes in memory. The domain list had no change and appears
  // among the saved lists neither time.
  CloseResult again = store.CloseLists();
  EXPECT_TRUE(again.failures.empty());
  EXPECT_EQ(again.saved, std::vector<std::string>{path});
  EXPECT_NE(ReadFile(email).find("new@x.example"), std::string::npos);
}

TEST(WindowsFiles, ListLetGoWhileTheWriteTriesAgainIsWritten) {
  TempDir dir;
  const fs::path path = dir.File("EmailList.xml");
  WriteFile(path, "old");
  // Held through a pointer so that the other thread can close the handle early by resetting it.
  auto mailApplication = std::make_unique<HeldOpen>(path, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(mailApplication->IsOpen());
  // The replace below starts while the file is held and succeeds only if its attempts go on for
  // longer than this half second. Until the join, only this thread touches the pointer.
  std::thread lettingGo([&] {
    Sleep(500);
    mailApplication.reset();
  });
  platform::ReplaceFileAtomically(path.string(), "new");
  lettingGo.join();
  EXPECT_EQ(ReadFile(path), "new");
}

// A list with an access list of its own (here: protected from the folder's, everybody may only
// read it) keeps it when it is replaced; a new file would take the folder's.
TEST(WindowsFiles, ReplaceKeepsTheListsOwnAccessList) {
  TempDir dir;
  const fs::path path = dir.File("EmailList.xml");
  WriteFile(path, "old");
  EXPLICIT_ACCESS_W readOnly{};
  wchar_t everyone[] = L"Everyone";
  // The old list passed to SetEntriesInAclW is null, so the new one consists of this single entry.
  BuildExplicitAccessWithNameW(&readOnly, everyone, GENERIC_READ, SET_ACCESS, NO_INHERITANCE);
  PACL list = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &readOnly, nullptr, &list), static_cast<DWORD>(ERROR_SUCCESS));
  std::wstring name = path.wstring();
  // The protected flag cuts the file off from the entries of its folder. Without it, inherited
  // entries would join the one set here.
  const DWORD set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, list, nullptr);
  // SetEntriesInAclW allocated the list and the caller must free it. This comes before the check
  // of the result, so a skipped test frees it too.
  LocalFree(list);
  if (set != ERROR_SUCCESS) GTEST_SKIP() << "this system keeps no access lists here (" << set << ")";
  // Sums up the access list as text: "protected" or "inherits", then the mask of each entry in
  // order, or "(none)" when it cannot be read. Two calls can then be compared as strings.
  auto accessList = [&] {
    PACL now = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string text = "(none)";
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &now,
                              nullptr, &descriptor) == ERROR_SUCCESS) {
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      GetSecurityDescriptorControl(descriptor, &control, &revision);
      text = ((control & SE_DACL_PROTECTED) != 0 ? "protected" : "inherits");
      for (DWORD index = 0; now != nullptr && index < now->AceCount; ++index) {
        void* entry = nullptr;
        GetAce(now, index, &entry);
        // The cast fits the entry made above, since SET_ACCESS yields an entry that allows access.
        text.append(" ").append(std::to_string(static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask));
      }
      // The list in "now" points into the descriptor, so it is not freed by itself, and the
      // descriptor must live until the loop is done.
      LocalFree(descriptor);
    }
    return text;
  };
  const std::string before = accessList();
  // Wine reports a default list whatever was set: there is nothing to keep then.
  if (!before.starts_with("protected")) GTEST_SKIP() << "this system does not keep a file's own access list";
  platform::ReplaceFileAtomically(path.string(), "new");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(accessList(), before);
}

TEST(WindowsFiles, ReadOnlyListIsNotReplaced) {
  TempDir dir;
  const fs::path path = dir.File("EmailList.xml");
  WriteFile(path, "old");
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_THROW_MSG(platform::ReplaceFileAtomically(path.string(), "new"), Error,
                   "Cannot create file \"" + path.string() + "\". " + platform::ErrorDescription(5));
  // A read-only file resists deletion on Windows, so the attribute is taken off once the refusal
  // has been checked.
  SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile(path), "old");
}

// A killed writer's temporary file is closed, so the next replace removes it; a live writer
// holds its own open without sharing, and it stays.
TEST(WindowsFiles, KilledWritersTemporaryIsRemovedALiveOnesStays) {
  TempDir dir;
  const fs::path path = dir.File("EmailList.xml");
  WriteFile(path, "old");
  const fs::path killed = dir.File(".EmailList.xml.4242-17.tmp");
  const fs::path live = dir.File(".EmailList.xml.4343-18.tmp");
  // It carries the same numbers as the killed writer's file and is just as closed, so only the
  // list name in it can keep it from being removed.
  const fs::path other = dir.File(".DomainList.xml.4242-17.tmp");
  for (const fs::path& temporary : {killed, live, other}) WriteFile(temporary, "half");
  // Share mode 0 makes an attempt to delete the file fail for as long as this handle is open.
  HeldOpen liveWriter(live, GENERIC_WRITE, 0);
  ASSERT_TRUE(liveWriter.IsOpen());
  platform::ReplaceFileAtomically(path.string(), "new");
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other)) << "another list's temporary is not this one's";
  EXPECT_EQ(ReadFile(path), "new");
}

// A file whose name the code page cannot write is given by its short name, which opens it.
TEST(WindowsFiles, NameOutsideTheCodePageStillOpens) {
  TempDir dir;
  const fs::path path = dir.Path() / L"\u0416\u0436\u4E2D.fbk";  // Cyrillic and Han letters
  WriteFile(path, "content");
  // The short name belongs to a file on disk, so the file has to be written before its path is
  // narrowed.
  const std::string narrow = platform::windows::NarrowPath(path.wstring());
  // A Windows file name cannot contain a question mark, so one in the result could only be the
  // replacement for a lost character.
  EXPECT_EQ(narrow.find('?'), std::string::npos) << narrow;
  EXPECT_TRUE(platform::IsExistingFile(narrow)) << narrow;
  EXPECT_EQ(platform::ReadWholeFile(narrow).View(), "content");
  // Without a file to name, the characters become the replacement, and the name opens nothing.
  const std::string missing = platform::windows::NarrowPath((dir.Path() / L"\u0416.fbk").wstring());
  EXPECT_NE(missing.find('?'), std::string::npos) << missing;
  EXPECT_FALSE(platform::IsExistingFile(missing));
}

// The hold on a list folder: a second holder is refused while the first holds it, its lock file
// is there only meanwhile, and a store that loads the lists holds them until it writes.
TEST(WindowsFiles, FolderHoldRefusesASecondHolderAndLeavesNothingBehind) {
  TempDir dir;
  const std::string folder = dir.Path().string();
  std::optional<platform::FolderHold> first = platform::FolderHold::TryAcquire(folder);
  ASSERT_TRUE(first);
  // Both attempts come from this one process, so the hold also works between two holders in the
  // same program.
  EXPECT_FALSE(platform::FolderHold::TryAcquire(folder));
  first.reset();
  // The hold returned here is a temporary that ends with the statement. It is released at once,
  // and its lock file is gone before the entries are counted.
  EXPECT_TRUE(platform::FolderHold::TryAcquire(folder));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);

  WriteFile(dir.File("EmailList.xml"), testing::EmailListText(""));
  WriteFile(dir.File("DomainList.xml"), testing::DomainListText(""));
  std::vector<std::string> errors;
  StoreSettings settings;
  settings.listFolder = dir.Folder();
  settings.reportError = [&errors](const Error& error) { errors.emplace_back(error.what()); };
  TdmTLAntiSpam store(settings);
  ASSERT_TRUE(store.FReady());
  // Both stores report into the same vector, so the single message expected below also shows that
  // the first one loaded without an error.
  TdmTLAntiSpam second(settings);
  EXPECT_FALSE(second.FReady());
  EXPECT_EQ(errors, std::vector<std::string>{"Another import holds the lists in \"" + dir.Folder() + "\"."});
  // Nothing was changed, yet closing the lists gives up the hold while the store object itself
  // lives on.
  store.CloseLists();
  EXPECT_TRUE(platform::FolderHold::TryAcquire(folder));
}

// A pipe or a device is no list file; the stamp tells a file replaced after it was read.
TEST(WindowsFiles, WhatIsNotAFileIsRefusedAndAReplacedFileIsSeen) {
  // NUL can be opened like a file, so the refusal rests on what kind of thing was opened, and the
  // message has its own reason in place of a system text.
  EXPECT_THROW_MSG(platform::ReadWholeFile("NUL"), Error, "Cannot open file \"NUL\". Not a regular file");
  TempDir dir;
  const std::string path = dir.File("EmailList.xml").string();
  WriteFile(path, "loaded");
  platform::FileStamp read;
  // The stamp is filled in by the same call that reads the content, so it describes the file that
  // was actually read.
  platform::ReadWholeFile(path, &read);
  EXPECT_EQ(platform::StampOf(path), read);
  // The new file has the same content and so the same size. The stamps must therefore differ by
  // something other than these.
  WriteFile(dir.File("new"), "loaded");
  // The rename puts the new file in the place of the existing one, as another program's safe
  // replace would.
  fs::rename(dir.File("new"), path);
  EXPECT_NE(platform::StampOf(path), read);
  EXPECT_EQ(platform::StampOf(dir.File("missing").string()), std::nullopt);
}

}  // namespace
}  // namespace qvtl
