// Line splitting of the backup file over a read buffer: one scan for the three bytes that
// matter (line feed, carriage return, Ctrl-Z) with the platform's byte search. A line that lies
// whole in the buffer and ends with CR LF or LF is given as a view of the buffer; only the others
// are put together in one reused line buffer.
#include "core/import/LineReader.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/BaseMessages.h"
#include "core/base/QvError.h"
#include "core/platform/ByteSearch.h"
#include "core/platform/SequentialFile.h"

namespace qvtl {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = 26;  // Ctrl-Z

const char* Find(const char* from, const char* to, char byte) { return platform::FindByte(from, to, byte); }

// The first line feed, carriage return or Ctrl-Z in [from, to), or `to`.
const char* FindStop(const char* from, const char* to) {
  return platform::FindAnyOfThree(from, to, kLineFeed, kCarriageReturn, kEndOfText);
}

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

std::string_view LineReader::Opening(std::size_t count) {
  if (next_ == nullptr) next_ = end_ = buffer_.get();
  if (next_ != buffer_.get()) throw std::logic_error("the opening bytes are gone once lines are read");
  count = std::min(count, bufferSize_);
  // A read may give less than asked (a pipe, a terminal): the opening is read up to its length.
  while (!exhausted_ && static_cast<std::size_t>(end_ - next_) < count) {
    char* room = buffer_.get() + (end_ - next_);
    std::size_t got = file_.Read(room, bufferSize_ - static_cast<std::size_t>(end_ - next_));
    exhausted_ = got == 0;
    end_ += got;
    bytesRead_ += got;
  }
  return {next_, std::min(count, static_cast<std::size_t>(end_ - next_))};
}

bool LineReader::AtEnd() {
  if (next_ == end_ && !Refill()) return true;
  return *next_ == kEndOfText;
}

std::string_view LineReader::ReadLine() {
  line_.clear();
  if (next_ != end_) {
    const char* start = next_;
    const char* stop = FindStop(start, end_);
    if (static_cast<std::size_t>(stop - start) > longestLine_) return AssembleLine();
    if (stop != end_ && *stop == kLineFeed) {
      next_ = stop + 1;
      return {start, static_cast<std::size_t>(stop - start)};
    }
    if (end_ - stop >= 2 && stop[0] == kCarriageReturn && stop[1] == kLineFeed) {
      next_ = stop + 2;
      return {start, static_cast<std::size_t>(stop - start)};
    }
  }
  return AssembleLine();
}

// The slow way, for a line that crosses a buffer load or holds a lone CR or a Ctrl-Z: a CR
// before the LF and a lone CR alike leave no trace in the text.
std::string_view LineReader::AssembleLine() {
  for (;;) {
    if (next_ == end_ && !Refill()) return line_;
    const char* stop = FindStop(next_, end_);
    if (line_.size() + static_cast<std::size_t>(stop - next_) > longestLine_) {
      throw Error(std::string(base_messages::kInsufficientMemory));
    }
    line_.append(next_, stop);
    if (stop == end_) {
      next_ = end_;
      continue;
    }
    next_ = stop + 1;
    if (*stop == kLineFeed) return line_;
    if (*stop == kEndOfText) {
      next_ = stop;
      SkipRestOfLine();
      return line_;
    }
  }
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
