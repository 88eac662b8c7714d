/*
 * Holds the option handling, list loading and output helpers that subcommands share. Option
 * functions store what the parser hands them in variables of the caller, and later calls turn
 * those into a folder, a code page or a list kind, throwing UsageError for values that parse but
 * cannot be used. Text for a terminal is first brought to UTF-8 and then stripped of raw control
 * characters. Failures of standard output are kept with their errno until the command ends.
 */
#include "cli/CliSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "core/base/AsciiText.h"
#include "core/base/QvError.h"
#include "core/base/Utf8Text.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/platform/CodePage.h"
#include "core/platform/Console.h"
#include "core/platform/Files.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
#include "core/table/ListTable.h"

namespace qvtl::cli {
namespace {

// Steps over one sequence at a time; a length of 0 marks a malformed one and ends the test. Empty
// text counts as valid.
bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = utf8::SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// Two hex digits, high half first: 0x1B becomes \x1b.
void AppendEscapedByte(unsigned char byte, std::string& out) {
  constexpr std::string_view digits = "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

}  // namespace

ListsDirOption::ListsDirOption(CLI::App& command)
    : option_(command
                  .add_option("--lists-dir", dir_,
                              "Folder of EmailList.xml and DomainList.xml (default: the window's)")
                  ->type_name("DIR")) {}

std::string ListsDirOption::Folder() const {
  // The count, not the text, tells whether the option was given, so an explicitly empty DIR is an
  // error instead of the default folder.
  if (option_->count() == 0) return {};
  if (dir_.empty()) throw UsageError("--lists-dir: the folder name is empty");
  // Callers can append a file name directly: "lists" gains a separator, while "lists/" stays as it
  // is.
  return platform::IsPathSeparator(dir_.back()) ? dir_ : dir_ + platform::PathSeparator();
}

bool ListsDirOption::DefaultFolderUnknown() const {
  return option_->count() == 0 && platform::UserAppDataFolder().empty();
}

// The callback writes through the reference during parsing, so `name` must outlive the parser's
// use of the command.
void AddCodePageOption(CLI::App& command, std::optional<std::string>& name) {
  command
      .add_option_function<std::string>(
          "--code-page", [&name](const std::string& given) { name = given; },
          "Code page of the backup files and the lists (default " + CodePage::Default()->Name() +
              ", this system's)")
      ->type_name("NAME");
}

std::shared_ptr<const CodePage> OpenCodePage(const std::optional<std::string>& given) {
  if (!given) return CodePage::Default();
  const std::string& name = *given;
  if (name.empty()) throw UsageError("--code-page: no code page named; give one such as windows-1252");
  std::shared_ptr<const CodePage> page;
  // An Error from opening becomes a UsageError, so a mistyped name counts as a bad command line
  // and not as a failed run.
  try {
    page = CodePage::Open(name);
  } catch (const Error&) {
    throw UsageError("--code-page: unknown code page \"" + name + "\"");
  }
  if (!page->IsAsciiBased()) {
    throw UsageError("--code-page: \"" + name +
                     "\" is not an ASCII-based code page; give a single- or double-byte code page whose "
                     "first 128 characters are ASCII, such as windows-1252, windows-1250 or cp932");
  }
  return page;
}

void AddListKindOption(CLI::App& command, std::optional<ListKind>& kind) {
  auto choose = [&kind](const std::string& name) {
    // The IsMember check below lets only three words through, so the last branch stands for
    // "table".
    kind = name == "email" ? ListKind::Email : name == "domain" ? ListKind::Domain : ListKind::Table;
  };
  command
      .add_option_function<std::string>(
          "--as", choose, "Load as the Email List, the Domain List or a bare table (default: by file name)")
      ->type_name("email|domain|table")
      ->check(CLI::IsMember({"email", "domain", "table"}).description(""));
}

// An explicit kind wins over the name. Without one, only the last path component counts:
// "old/EMAILLIST.XML" loads as the Email List, "EmailList.xml.bak" as a table.
ListKind KindFor(const std::string& path, const std::optional<ListKind>& given) {
  if (given) return *given;
  const std::string name = std::filesystem::path(path).filename().string();
  if (ascii::EqualIgnoringCase(name, lists::kEmailFile)) return ListKind::Email;
  if (ascii::EqualIgnoringCase(name, lists::kDomainFile)) return ListKind::Domain;
  return ListKind::Table;
}

void LoadListFile(ListTable& table, const std::string& path, ListKind kind,
                  const std::shared_ptr<const CodePage>& codePage) {
  switch (kind) {
    case ListKind::Email:
      LoadAntiSpamList(table, path, AntiSpamList::Email, codePage);
      return;
    case ListKind::Domain:
      LoadAntiSpamList(table, path, AntiSpamList::Domain, codePage);
      return;
    case ListKind::Table:
      // Assigned only once the read has succeeded; if it throws, `table` keeps its earlier
      // content.
      table = ReadListPacket(platform::ReadWholeFile(path), codePage);
      return;
  }
}

std::string Utf8FromCodePage(std::string_view bytes, const CodePage& page) { return page.ToUtf8(bytes); }

std::string Utf8FromNative(std::string_view bytes, const CodePage& page) {
  // The test covers the whole text: a single malformed sequence sends all of it through the code
  // page, including parts that were valid UTF-8.
  return IsValidUtf8(bytes) ? std::string(bytes) : page.ToUtf8(bytes);
}

std::string ForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // A line feed is escaped too, so a message cannot spill onto a second line; tab passes
    // unchanged.
    const bool c0 = (byte < 0x20 && byte != '\t') || byte == 0x7F;
    // U+0080 to U+009F: some terminals take them as control sequences too.
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c0) {
      AppendEscapedByte(byte, out);
    } else if (c1) {
      // Takes the second byte and skips the lead: C2 9B comes out as \x9b. Other sequences
      // starting with C2, such as C2 A9, are copied.
      AppendEscapedByte(static_cast<unsigned char>(utf8[++i]), out);
    } else {
      out += utf8[i];
    }
  }
  return out;
}

std::string ForTerminal(std::string_view nativeBytes, const CodePage& page) {
  return ForTerminal(Utf8FromNative(nativeBytes, page));
}

bool WriteStandardOutput(std::string_view bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  // The flush comes first in the expression so that it runs even after a short write; buffered
  // bytes may fail only here.
  return (std::fflush(stdout) == 0) && written;
}

void StandardOutputWatch::Check() {
  // errno still holds the failed write's reason when the failure came before this flush, in the
  // output just written: callers check right after writing.
  std::cout.flush();
  // The stream stays failed once it has failed, so the test on error_ keeps later calls from
  // replacing the first reason with an unrelated errno. EIO stands in when errno is 0.
  if (error_ == 0 && !std::cout) error_ = errno != 0 ? errno : EIO;
}

bool StandardOutputWatch::Report() {
  // Catches a failure in output written since the last Check.
  Check();
  if (error_ != 0) ReportStandardOutputFailure(error_);
  return error_ == 0;
}

void ReportStandardOutputFailure(int error) {
  std::cerr << "qvtl: cannot write to standard output: " << std::strerror(error) << std::endl;
}

bool StandardErrorIsTerminal() { return platform::IsConsole(platform::StandardStream::Error); }

}  // namespace qvtl::cli
