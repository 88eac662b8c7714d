// Memory running out while the lists are written at the end: the list that could not be made
// keeps its file and shows "Insufficient memory for this operation.", the other is still written
// and reported as saved. Allocations are made to fail above a size, through this executable's
// own operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/store/QVTLDataAntiSpam.h"
#include "tests/support/ListTexts.h"
#include "tests/support/SizeLimitedNew.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using testing::failFrom;

namespace fs = std::filesystem;

constexpr std::size_t kLimit = std::size_t{1} << 20;

// Rows enough for a list whose writing needs a block above the limit. The text itself no longer
// does (it goes to the file in pieces); the order of the rows that the list declares does, as the
// Domain List's does below.
std::string ManyEmailRows() {
  std::string rows;
  for (int i = 0; i < 40000; ++i) {
    const std::string address = "friend" + std::to_string(i) + "@example.com";
    rows += "<ROW Email=\"" + address + "\" Name=\"" + address + "\" Friend=\"TRUE\"/>";
  }
  return rows;
}

std::string ManyDomainRows() {
  std::string rows;
  for (int i = 0; i < 40000; ++i)
    rows += "<ROW Domain=\"domain" + std::to_string(i) + ".example\" State=\"2\"/>";
  return rows;
}

TEST(MemoryAtTheEnd, ListThatCannotBeMadeKeepsItsFileAndTheOtherIsWritten) {
  const struct {
    const char* name;
    bool largeEmailList;
  } cases[] = {{"the Email List, written second", true}, {"the Domain List, written first", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string email = testing::EmailListText(
        c.largeEmailList ? ManyEmailRows() : "<ROW Email=\"a@b.example\" Name=\"a\" Friend=\"TRUE\"/>",
        c.largeEmailList ? "<PARAMS DEFAULT_ORDER=\"16385\"/>" : "<PARAMS/>");
    const std::string domain = testing::DomainListText(
        c.largeEmailList ? "<ROW Domain=\"b.example\" State=\"2\"/>" : ManyDomainRows());
    testing::WriteFile(dir.File("EmailList.xml"), email);
    testing::WriteFile(dir.File("DomainList.xml"), domain);
    ASSERT_GT((c.largeEmailList ? email : domain).size(), kLimit);
    StoreSettings settings;
    settings.listFolder = dir.Folder();
    settings.reportError = [](const Error& error) { ADD_FAILURE() << error.what(); };
    TdmTLAntiSpam store(std::move(settings));
    ASSERT_TRUE(store.FReady());
    EXPECT_TRUE(store.AddEmail("new@x.example", true));
    EXPECT_TRUE(store.AddDomain("new.example", true));

    failFrom = kLimit;
    CloseResult closed = store.CloseLists();
    failFrom = std::numeric_limits<std::size_t>::max();

    const std::string failed =
        (dir.Path() / (c.largeEmailList ? "EmailList.xml" : "DomainList.xml")).string();
    const std::string written =
        (dir.Path() / (c.largeEmailList ? "DomainList.xml" : "EmailList.xml")).string();
    EXPECT_EQ(closed.ErrorMessages(), std::vector<std::string>{"Insufficient memory for this operation."});
    EXPECT_EQ(closed.saved, std::vector<std::string>{written});
    EXPECT_EQ(testing::ReadFile(failed), c.largeEmailList ? email : domain);
    EXPECT_NE(testing::ReadFile(written).find("new"), std::string::npos);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DomainList.xml", "EmailList.xml"}));
  }
}

}  // namespace
}  // namespace qvtl
