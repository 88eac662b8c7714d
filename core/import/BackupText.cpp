#include "core/import/BackupText.h"

#include <algorithm>

#include "core/base/QvError.h"
#include "core/import/ImportMessages.h"
#include "core/import/LineReader.h"
#include "core/platform/CodePage.h"

namespace qvtl {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The look at the file's form covers its first bytes only: enough for a few lines of text.
constexpr std::size_t kOpeningBytes = 512;
// UTF-16 without a mark: in at least this share (in tenths) of the opening's byte pairs, one
// byte is NUL and the other ASCII text, the NUL on the same side each time.
constexpr std::size_t kUtf16Tenths = 9;
// Fewer pairs than this say nothing either way.
constexpr std::size_t kFewestPairs = 4;

bool IsAsciiText(char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'; }

// A byte-order mark says UTF-16 at once. Without one, UTF-16 text of the ASCII characters that
// a backup file holds shows itself in its opening as NUL in every other byte, the text's bytes
// between; a few NUL bytes in text of the code page (which the reader takes as characters) do not.
bool LooksLikeUtf16(std::string_view opening) {
  if (opening.starts_with(kUtf16LittleEndianMark) || opening.starts_with(kUtf16BigEndianMark)) return true;
  const std::size_t pairs = opening.size() / 2;
  if (pairs < kFewestPairs) return false;
  std::size_t littleEndian = 0;
  std::size_t bigEndian = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const char first = opening[2 * i];
    const char second = opening[2 * i + 1];
    if (second == '\0' && IsAsciiText(first)) ++littleEndian;
    if (first == '\0' && IsAsciiText(second)) ++bigEndian;
  }
  return std::max(littleEndian, bigEndian) * 10 >= pairs * kUtf16Tenths;
}

}  // namespace

std::uint64_t BackupLines::BytesRead() const { return reader_.BytesRead(); }

bool BackupLines::AtEnd() {
  if (form_ == Form::NotSeenYet) LookAtOpening();
  return reader_.AtEnd();
}

std::string_view BackupLines::ReadLine() {
  if (form_ == Form::NotSeenYet) LookAtOpening();
  std::string_view line = reader_.ReadLine();
  if (form_ == Form::CodePage) return line;
  if (form_ == Form::Utf8Mark) {
    form_ = Form::Utf8;
    line.remove_prefix(std::min(line.size(), kUtf8Mark.size()));
  }
  if (form_ != Form::Utf8) return line;
  converted_.clear();
  lost_ = !page_.AppendFromUtf8(line, converted_);
  return converted_;
}

void BackupLines::LookAtOpening() {
  const std::string_view opening = reader_.Opening(kOpeningBytes);
  if (LooksLikeUtf16(opening)) throw Error(std::string(kUtf16BackupFile));
  form_ = opening.starts_with(kUtf8Mark) ? Form::Utf8Mark : Form::CodePage;
}

}  // namespace qvtl
