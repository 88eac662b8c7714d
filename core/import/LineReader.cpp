// Line splitting of the backup file over a small read buffer, scanning each buffer load with
// the platform's byte search and copying only the line's own bytes into one reused line buffer.
#include "core/import/LineReader.h"

#include "core/base/BaseMessages.h"
#include "core/base/QvError.h"
#include "core/platform/ByteSearch.h"
#include "core/platform/Platform.h"

namespace qvtl {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = 26;  // Ctrl-Z

const char* Find(const char* from, const char* to, char byte) { return platform::FindByte(from, to, byte); }

}  // namespace

LineReader::LineReader(platform::SequentialFile& file, std::size_t bufferSize, std::size_t longestLine)
    : file_(file),
      buffer_(std::make_unique<char[]>(bufferSize)),
      bufferSize_(bufferSize),
      longestLine_(longestLine) {}

bool LineReader::Refill() {
  if (exhausted_) return false;
  std::size_t got = file_.Read(buffer_.get(), bufferSize_);
  next_ = buffer_.get();
  end_ = next_ + got;
  exhausted_ = got == 0;
  bytesRead_ += got;
  return !exhausted_;
}

bool LineReader::AtEnd() {
  if (next_ == end_ && !Refill()) return true;
  return *next_ == kEndOfText;
}

std::string_view LineReader::ReadLine() {
  line_.clear();
  for (;;) {
    if (next_ == end_ && !Refill()) return line_;
    const char* lineFeed = Find(next_, end_, kLineFeed);
    const char* textEnd = lineFeed != nullptr ? lineFeed : end_;
    if (const char* endOfText = Find(next_, textEnd, kEndOfText)) {
      AppendWithoutCarriageReturns(next_, endOfText);
      next_ = endOfText;
      SkipRestOfLine();
      return line_;
    }
    if (line_.size() + static_cast<std::size_t>(textEnd - next_) > longestLine_) {
      throw Error(std::string(base_messages::kInsufficientMemory));
    }
    AppendWithoutCarriageReturns(next_, textEnd);
    if (lineFeed != nullptr) {
      next_ = lineFeed + 1;
      return line_;
    }
    next_ = end_;
  }
}

// A CR before the LF and a lone CR alike leave no trace in the text.
void LineReader::AppendWithoutCarriageReturns(const char* from, const char* to) {
  while (const char* carriageReturn = Find(from, to, kCarriageReturn)) {
    line_.append(from, carriageReturn);
    from = carriageReturn + 1;
  }
  line_.append(from, to);
}

void LineReader::SkipRestOfLine() {
  for (;;) {
    if (next_ == end_ && !Refill()) return;
    if (const char* lineFeed = Find(next_, end_, kLineFeed)) {
      next_ = lineFeed + 1;
      return;
    }
    next_ = end_;
  }
}

}  // namespace qvtl
