// The system's ANSI code page: which bytes lead double-byte characters, and conversions
// between its bytes and Unicode. A setting of the run (Windows-1252 unless chosen otherwise).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvtl {

class CodePage {
 public:
  // The code page of that name ("windows-1252", "cp932", "932", "iso-8859-1", ...; the names of
  // CodePageNames.h, the same on every system); throws Error when unknown.
  static std::shared_ptr<const CodePage> Open(std::string_view name);
  // The default of a run: the system's active code page on Windows, Windows-1252 elsewhere.
  static std::shared_ptr<const CodePage> Default();

  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // The name as the user gave it.
  const std::string& Name() const { return name_; }
  bool IsDoubleByte() const { return doubleByte_; }
  // Whether the bytes of printable ASCII, tab, line feed and carriage return stand for those
  // characters, each alone, as the backup file's keys and the list file's markup need (not so
  // in UTF-16, UTF-32, UTF-7 or EBCDIC).
  bool IsAsciiBased() const;
  bool IsLeadByte(unsigned char byte) const { return leadBytes_[byte]; }

  // Code-page bytes to UTF-16, appended to `out`.
  void AppendUtf16(std::string_view bytes, std::u16string& out) const;
  std::u16string ToUtf16(std::string_view bytes) const;
  // Code-page bytes to UTF-8.
  std::string ToUtf8(std::string_view bytes) const;
  // One Unicode character as code-page bytes, appended to `out`; a character the page
  // cannot represent gives the replacement character.
  void AppendCodePoint(char32_t codePoint, std::string& out) const;
  // UTF-8 text to code-page bytes, appended to `out`; false when a character had no place in the
  // page or a sequence was not UTF-8 (each then given as the replacement character).
  bool AppendFromUtf8(std::string_view utf8, std::string& out) const;
  // UTF-16 text to code-page bytes, with the replacement character for what cannot be represented.
  std::string FromUtf16(std::u16string_view text) const;

  // What stands for a character that the page cannot represent ("?", as Windows uses).
  static constexpr char kReplacement = '?';

 private:
  struct Converter;
  CodePage(std::string name, std::unique_ptr<Converter> converter);

  std::string name_;
  std::unique_ptr<Converter> converter_;
  bool doubleByte_ = false;
  std::array<bool, 256> leadBytes_{};
  std::array<char16_t, 256> singleByteToUnicode_{};  // single-byte pages only
};

}  // namespace qvtl
