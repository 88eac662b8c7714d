#include "core/import/BackupText.h"

#include "core/base/QvError.h"
#include "core/import/ImportMessages.h"
#include "core/import/LineReader.h"
#include "core/platform/CodePage.h"

namespace qvtl {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool IsPrintableAscii(char c) { return c >= 0x20 && c < 0x7F; }

// Text saved as UTF-16 without a mark still shows itself: its first character (a section
// header's "[", a letter) is ASCII, so one of its two bytes is 0.
bool LooksLikeUtf16(std::string_view line) {
  if (line.starts_with(kUtf16LittleEndianMark) || line.starts_with(kUtf16BigEndianMark)) return true;
  if (line.size() < 2) return false;
  return (IsPrintableAscii(line[0]) && line[1] == '\0') || (line[0] == '\0' && IsPrintableAscii(line[1]));
}

}  // namespace

std::uint64_t BackupLines::BytesRead() const { return reader_.BytesRead(); }

bool BackupLines::AtEnd() { return reader_.AtEnd(); }

std::string_view BackupLines::ReadLine() {
  std::string_view line = reader_.ReadLine();
  if (form_ == Form::CodePage) return line;
  if (form_ == Form::NotSeenYet) line = Recognise(line);
  if (form_ != Form::Utf8) return line;
  converted_.clear();
  lost_ = !page_.AppendFromUtf8(line, converted_);
  return converted_;
}

std::string_view BackupLines::Recognise(std::string_view firstLine) {
  if (LooksLikeUtf16(firstLine)) throw Error(std::string(kUtf16BackupFile));
  if (firstLine.starts_with(kUtf8Mark)) {
    form_ = Form::Utf8;
    return firstLine.substr(kUtf8Mark.size());
  }
  form_ = Form::CodePage;
  return firstLine;
}

}  // namespace qvtl
