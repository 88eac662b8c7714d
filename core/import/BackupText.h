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

  bool AtEnd();
  // The next line, as LineReader::ReadLine gives it, in the code page. The first line of UTF-16
  // text throws Error("The backup file is UTF-16 text, ...").
  std::string_view ReadLine();
  // Whether a character of the line last read had no place in the code page (or was no UTF-8):
  // the line stands there with the replacement character.
  bool LastLineLost() const { return lost_; }
  // The bytes taken from the file so far.
  std::uint64_t BytesRead() const;

 private:
  enum class Form { NotSeenYet, CodePage, Utf8 };
  std::string_view Recognise(std::string_view firstLine);

  LineReader& reader_;
  const CodePage& page_;
  Form form_ = Form::NotSeenYet;
  std::string converted_;  // reused, as the reader's own line
  bool lost_ = false;
};

}  // namespace qvtl
