#include "core/packet/write/PacketOutput.h"

#include <algorithm>

#include "core/platform/Memory.h"

namespace qvtl {

void PacketBuffer::Grow(std::size_t n) {
  const std::size_t used = Size();
  const std::size_t size = std::max({text_.size() + text_.size() / 2, used + n, std::size_t{256}});
  if (platform::TakesLargePages(size)) {
    // Advice before the first touch: a packet of a million rows then costs a few dozen page
    // faults instead of tens of thousands.
    text_.reserve(size);
    platform::AdviseLargePages(text_.data(), text_.capacity());
  }
  text_.resize(size);
  cursor_ = text_.data() + used;
  end_ = text_.data() + text_.size();
}

std::string PacketBuffer::Take() {
  text_.resize(Size());
  std::string taken = std::move(text_);
  text_.clear();
  cursor_ = end_ = text_.data();
  return taken;
}

AttributePrefix::AttributePrefix(std::string_view name) {
  bytes_.append(" ").append(name).append("=\"");
  size_ = bytes_.size();
  if (bytes_.size() < kBlock) bytes_.resize(kBlock, '\0');
}

}  // namespace qvtl
