#include "cli/LineSpool.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qvtl::cli {

LineSpool::LineSpool(std::size_t memoryLimit) : memoryLimit_(memoryLimit) {}

void LineSpool::Add(std::string_view line) {
  buffer_.append(line).push_back('\n');
  ++count_;
  if (buffer_.size() >= memoryLimit_ && !spillFailed_) Spill();
}

// The buffer goes to the end of the temporary file and is reused. When no file can be had, or a
// write falls short, the lines stay in memory from there on: the report is then as complete as
// before, only not bounded.
void LineSpool::Spill() {
  if (!spill_) spill_.reset(std::tmpfile());
  // To the end, also after a ForEach read the file (an offset of 0 fits every file size).
  if (!spill_ || std::fseek(spill_.get(), 0, SEEK_END) != 0) {
    spillFailed_ = true;
    return;
  }
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), spill_.get()) != buffer_.size() ||
      std::fflush(spill_.get()) != 0) {
    spillFailed_ = true;
    return;
  }
  spilledBytes_ += buffer_.size();
  buffer_.clear();
}

void LineSpool::ForEach(const std::function<void(std::string_view)>& visit) const {
  std::string partial;  // a line cut by the end of a chunk
  if (spilledBytes_ != 0) {
    std::rewind(spill_.get());
    std::array<char, 64 * 1024> chunk;
    for (std::size_t left = spilledBytes_; left != 0;) {
      const std::size_t want = std::min(left, chunk.size());
      if (std::fread(chunk.data(), 1, want, spill_.get()) != want)
        throw std::runtime_error("cannot read back the lines kept");
      VisitLines({chunk.data(), want}, partial, visit);
      left -= want;
    }
  }
  VisitLines(buffer_, partial, visit);
}

void LineSpool::VisitLines(std::string_view text, std::string& partial,
                           const std::function<void(std::string_view)>& visit) {
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    if (partial.empty()) {
      visit(text.substr(0, end));
    } else {
      partial.append(text.substr(0, end));
      visit(partial);
      partial.clear();
    }
  }
  partial.append(text);
}

}  // namespace qvtl::cli
