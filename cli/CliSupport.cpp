#include "cli/CliSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/base/AsciiText.h"
#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/platform/CodePage.h"
#include "core/platform/Platform.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
#include "core/table/ListTable.h"

namespace qvtl::cli {
namespace {

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void AppendEscapedByte(unsigned char byte, std::string& out) {
  constexpr std::string_view digits = "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

}  // namespace

void AddCodePageOption(CLI::App& command, std::string& name) {
  command
      .add_option("--code-page", name, "Code page of the backup files and the lists (default windows-1252)")
      ->type_name("NAME");
}

std::shared_ptr<const CodePage> OpenCodePage(const std::string& name) {
  if (name.empty()) return CodePage::Default();
  try {
    return CodePage::Open(name);
  } catch (const Error&) {
    throw UsageError("--code-page: unknown code page \"" + name + "\"");
  }
}

void AddListKindOption(CLI::App& command, std::optional<ListKind>& kind) {
  auto choose = [&kind](const std::string& name) {
    kind = name == "email" ? ListKind::Email : name == "domain" ? ListKind::Domain : ListKind::Table;
  };
  command
      .add_option_function<std::string>(
          "--as", choose, "Load as the Email List, the Domain List or a bare table (default: by file name)")
      ->type_name("email|domain|table")
      ->check(CLI::IsMember({"email", "domain", "table"}).description(""));
}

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
      table = ReadListPacket(platform::ReadWholeFile(path), codePage);
      return;
  }
}

std::string Utf8FromCodePage(std::string_view bytes, const CodePage& page) { return page.ToUtf8(bytes); }

std::string Utf8FromNative(std::string_view bytes, const CodePage& page) {
  return IsValidUtf8(bytes) ? std::string(bytes) : page.ToUtf8(bytes);
}

std::string ForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const bool c0 = (byte < 0x20 && byte != '\t') || byte == 0x7F;
    // U+0080 to U+009F: some terminals take them as control sequences too.
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c0) {
      AppendEscapedByte(byte, out);
    } else if (c1) {
      AppendEscapedByte(static_cast<unsigned char>(utf8[++i]), out);
    } else {
      out += utf8[i];
    }
  }
  return out;
}

bool WriteStandardOutput(std::string_view bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  return (std::fflush(stdout) == 0) && written;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qvtl::cli
