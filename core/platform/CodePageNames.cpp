/*
 * Turns a code page's name into its number: whole names from the table first, then a known prefix
 * followed by digits, then bare digits.
 */
#include "core/platform/CodePageNames.h"

#include "core/base/AsciiText.h"

namespace qvtl::platform {
namespace {

struct NamedPage {
  std::string_view name;
  unsigned number;
};

constexpr NamedPage kNamedPages[] = {
    {"us-ascii", 20127},   {"ascii", 20127},      {"iso-8859-1", 28591},  {"latin1", 28591},
    {"iso-8859-2", 28592}, {"latin2", 28592},     {"iso-8859-3", 28593},  {"iso-8859-4", 28594},
    {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"iso-8859-9", 28599}, {"latin5", 28599},     {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"latin9", 28605},     {"koi8-r", 20866},     {"koi8-u", 21866},      {"shift_jis", 932},
    {"windows-31j", 932},  {"gbk", 936},          {"gb2312", 936},        {"euc-kr", 949},
    {"big5", 950},         {"gb18030", 54936},    {"iso-2022-jp", 50220}, {"utf-7", 65000},
    {"utf-8", 65001},      {"utf-16", 1200},      {"utf-16le", 1200},     {"utf-16be", 1201},
    {"utf-32", 12000},     {"utf-32le", 12000},   {"utf-32be", 12001},
};

// The prefixes before a page's number; the longest that fits is taken.
constexpr std::string_view kNumberPrefixes[] = {"windows-", "ibm-", "ibm", "cp"};

std::optional<unsigned> Number(std::string_view digits) {
  // Five digits reach 99999 at most, so the sum below cannot overflow. Leading zeros count towards
  // the five: "00932" gives 932, "000932" nothing.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // Tests the range only, 1 to 65535, not whether a page has that number.
  if (number == 0 || number > 65535) return std::nullopt;
  return number;
}

}  // namespace

std::optional<unsigned> CodePageNumber(std::string_view name) {
  for (const NamedPage& page : kNamedPages) {
    if (ascii::EqualIgnoringCase(name, page.name)) return page.number;
  }
  // The order matters: "ibm-437" must meet "ibm-" before "ibm", which would leave "-437" for
  // Number to refuse.
  for (const std::string_view prefix : kNumberPrefixes) {
    if (name.size() > prefix.size() && ascii::EqualIgnoringCase(name.substr(0, prefix.size()), prefix)) {
      // A matched prefix settles the result: "cp12x" gives nothing, with no further prefix tried.
      return Number(name.substr(prefix.size()));
    }
  }
  return Number(name);
}

}  // namespace qvtl::platform
