// The end of the lists as the window and the command share it: attempts for as long as the face
// asks, the store dropped after them, and an error that escapes reported once the store is gone.
#include "core/import/ListsEnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "tests/support/TableBuilder.h"

namespace qvtl {
namespace {

// Writes down what it hears; `onWritten` runs in each Written and says whether to write again.
class RecordingFace final : public ListsEndFace {
 public:
  explicit RecordingFace(AntiSpamStoreSlot& slot) : slot_(slot) {}

  std::vector<std::string> log;
  std::function<bool(int attempt)> onWritten = [](int) { return false; };

  bool Written(TdmTLAntiSpam& lists, const CloseResult& result) override {
    EXPECT_EQ(&lists, slot_.Get());  // the store lives through its attempts
    log.push_back("written " + std::to_string(result.saved.size()) + " " +
                  std::to_string(result.failures.size()));
    return onWritten(++attempts_);
  }
  void Failed(const std::string& message) override {
    log.push_back("failed " + message + (slot_.Get() == nullptr ? " (store gone)" : " (store still there)"));
  }

 private:
  AntiSpamStoreSlot& slot_;
  int attempts_ = 0;
};

std::unique_ptr<TdmTLAntiSpam> StoreInMemory() {
  return std::make_unique<TdmTLAntiSpam>(testing::EmailTable(), testing::DomainTable());
}

struct EndCase {
  const char* name;
  bool hasStore;
  std::function<bool(int attempt)> onWritten;
  std::vector<std::string> log;
};

const EndCase kCases[] = {
    {"NoStoreNothingToWrite", false, [](int) { return false; }, {}},
    {"OneAttempt", true, [](int) { return false; }, {"written 0 0"}},
    {"AgainForAsLongAsTheFaceAsks",
     true,
     [](int attempt) { return attempt < 3; },
     {"written 0 0", "written 0 0", "written 0 0"}},
    {"ErrorOfTheFaceEndsTheWritingAfterTheStore",
     true,
     [](int attempt) -> bool {
       if (attempt == 2) throw Error("Cannot create file \"DomainList.xml.imported\".");
       return true;
     },
     {"written 0 0", "written 0 0", "failed Cannot create file \"DomainList.xml.imported\". (store gone)"}},
};

class ListsEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ListsEnd, AttemptsThenTheStoreIsDropped) {
  AntiSpamStoreSlot slot(StoreInMemory);
  if (GetParam().hasStore) slot.GetOrCreate();
  RecordingFace face(slot);
  face.onWritten = GetParam().onWritten;
  WriteListsAtTheEnd(slot, CloseOptions{}, face);
  EXPECT_EQ(face.log, GetParam().log);
  EXPECT_EQ(slot.Get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListsEnd, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace qvtl
