// The lines of a backup file in the run's code page, whatever form the file was saved in: as
// they stand, or, after a UTF-8 byte-order mark, converted from UTF-8. UTF-16 text is refused
// rather than read as no lines at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvtl {

class CodePage;
class LineReader;

class BackupLines {
 public:
  // Reads the lines of `reader` (which must outlive this) for a run in `page`.
  BackupLines(LineReader& reader, const CodePage& page) : reader_(reader), page_(page) {}

  // True at the end of the text. UTF-16 text throws as ReadLine does.
  bool AtEnd();
  // The next line, as LineReader::ReadLine gives it, in the code page. UTF-16 text (see
  // LooksLikeUtf16) throws Error("The backup file is UTF-16 text, ...") before its first line.
  std::string_view ReadLine();
  // Whether a character of the line last read had no place in the code page (or was no UTF-8):
  // the line stands there with the replacement character.
  bool LastLineLost() const { return lost_; }
  // The bytes taken from the file so far.
  std::uint64_t BytesRead() const;

 private:
  // Utf8Mark: UTF-8, the first line still to be read with its mark.
  enum class Form { NotSeenYet, CodePage, Utf8Mark, Utf8 };
  // Decides the form from the file's opening bytes; refuses UTF-16.
  void LookAtOpening();

  LineReader& reader_;
  const CodePage& page_;
  Form form_ = Form::NotSeenYet;
  std::string converted_;  // reused, as the reader's own line
  bool lost_ = false;
};

}  // namespace qvtl
