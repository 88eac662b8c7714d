/*
 * Pins the user-visible import texts byte for byte: a table of messages goes through ErrorBoxText,
 * and the completion and missing-backup messages are compared with their full wording.
 */
#include "core/import/ErrorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/import/ImportMessages.h"

namespace qvtl {
namespace {

struct BoxCase {
  const char* name;
  // A std::string rather than a C string, so that a case can hold a NUL inside the text.
  std::string message;
  std::string shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<BoxCase> {};

// The last byte alone decides: "t" (116) is above 46 and gains a stop, while "." itself, ")" (41)
// and a space (32) leave the message as it is.
TEST_P(ErrorBoxTextTest, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

// Each name becomes part of a test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTest,
    ::testing::Values(BoxCase{"Letter", "File not found", "File not found."},
                      BoxCase{"Digit", "I/O error 32", "I/O error 32."},
                      BoxCase{"FullStopAlready", "Key violation.", "Key violation."},
                      BoxCase{"Empty", "", ""}, BoxCase{"Slash", "a/", "a/."},  // 47 sorts after 46
                      BoxCase{"Hyphen", "a-", "a-"},                            // 45 sorts before 46
                      BoxCase{"ClosingParenthesis", "(none)", "(none)"},
                      BoxCase{"Space", "trailing ", "trailing "},
                      BoxCase{"Quote", "Cannot open \"x\"", "Cannot open \"x\""},
                      BoxCase{"HighByte", "caf\xE9", "caf\xE9."},  // bytes compare unsigned
                      BoxCase{"NulInside", std::string("a\0b", 3), std::string("a\0b.", 4)}),
    [](const ::testing::TestParamInfo<BoxCase>& testCase) { return std::string(testCase.param.name); });

TEST(ImportMessages, CompletionTextCarriesTheCountInDecimal) {
  EXPECT_EQ(RecordsImportedMessage(0),
            "0 records imported into the Email and Domain List of Quorvalen Tessaline.");
  EXPECT_EQ(RecordsImportedMessage(2147483647),
            "2147483647 records imported into the Email and Domain List of Quorvalen Tessaline.");
  // One past the unsigned 32-bit range: a count cut to 32 bits would print 0. The shift needs the
  // 64-bit operand, since shifting a 32-bit int by 32 is undefined.
  EXPECT_EQ(RecordsImportedMessage(std::int64_t{1} << 32),
            "4294967296 records imported into the Email and Domain List of Quorvalen Tessaline.");
  EXPECT_EQ(kBackupFileNotLocated, "The Filtrano 4.0 Backup File specified cannot be located.");
}

}  // namespace
}  // namespace qvtl
