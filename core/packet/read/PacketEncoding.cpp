#include "core/packet/read/PacketEncoding.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/base/AsciiText.h"
#include "core/packet/PacketMessages.h"
#include "core/packet/read/PacketMarkup.h"
#include "core/platform/CodePage.h"

namespace qvtl::packet {

using packet_messages::Fail;
using packet_messages::FailAt;

namespace {

std::uint32_t LittleEndianAt(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

bool StartsWithBom(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

constexpr bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The length of the UTF-8 sequence of one to three bytes at `at`, or 0 when none starts there.
std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
  unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(p[1]) ? 2 : 0;
  if (lead == 0xE0) return left >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && IsContinuation(p[2]) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return left >= 3 && IsContinuation(p[1]) && IsContinuation(p[2]) ? 3 : 0;
  return 0;
}

// Whether the pseudo-attributes of the declaration body (after "<?", up to its closing "?")
// name the encoding UTF-8. Each name is the bytes up to the next "=" with spaces dropped;
// a byte below 32 ends the scan, so does a value that is not in double quotes.
bool DeclaresUtf8(std::string_view body) {
  std::size_t i = 0;
  while (i < body.size() && !ascii::IsSpaceOrControl(body[i])) ++i;  // the target, "xml"
  std::array<char, 16> name{};
  while (i < body.size()) {
    std::size_t length = 0;
    bool tooLong = false;
    for (; i < body.size() && body[i] != '='; ++i) {
      auto byte = static_cast<unsigned char>(body[i]);
      if (byte < 32) return false;
      if (byte == ' ') continue;
      if (length < name.size()) {
        name[length++] = body[i];
      } else {
        tooLong = true;
      }
    }
    if (i + 1 >= body.size() || body[i + 1] != '"') return false;
    std::size_t valueBegin = i + 2;
    std::size_t quote = body.find('"', valueBegin);
    if (quote == std::string_view::npos) return false;
    if (!tooLong && ascii::EqualIgnoringCase(std::string_view(name.data(), length), "encoding") &&
        ascii::EqualIgnoringCase(body.substr(valueBegin, quote - valueBegin), "UTF-8")) {
      return true;
    }
    i = quote + 1;
  }
  return false;
}

// The end of the declaration whose "<" is at `lessThan` and whose "?" is at `question` (just
// past its ">").
std::size_t EndOfDeclaration(std::string_view text, std::size_t lessThan, std::size_t question,
                             std::size_t& closingQuestion) {
  for (std::size_t i = question + 1; i < text.size(); ++i) {
    if (text[i] == '\0') break;
    if (text[i] != '?') continue;
    std::size_t j = i + 1;
    while (j < text.size() && ascii::IsSpaceOrControl(text[j])) ++j;
    if (j < text.size() && text[j] == '>') {
      closingQuestion = i;
      return j + 1;
    }
  }
  FailAt(packet_messages::kMismatch, lessThan);
}

// The characters the code page gives for code points, remembered for the conversion of
// one file: most texts repeat a handful of accented letters.
class CodePointCache {
 public:
  explicit CodePointCache(const CodePage& page) : page_(page) {}

  std::string_view BytesFor(char32_t codePoint) {
    Entry& entry = entries_[codePoint & (kEntries - 1)];
    if (entry.codePoint != codePoint || entry.length == 0) {
      scratch_.clear();
      page_.AppendCodePoint(codePoint, scratch_);
      entry.codePoint = codePoint;
      entry.length = static_cast<std::uint8_t>(std::min(scratch_.size(), entry.bytes.size()));
      std::memcpy(entry.bytes.data(), scratch_.data(), entry.length);
    }
    return {entry.bytes.data(), entry.length};
  }

 private:
  static constexpr std::size_t kEntries = 256;
  struct Entry {
    char32_t codePoint = 0;
    std::uint8_t length = 0;
    std::array<char, 7> bytes{};
  };
  const CodePage& page_;
  std::string scratch_;
  std::array<Entry, kEntries> entries_{};
};

// A growing output buffer of known initial size.
class Output {
 public:
  explicit Output(std::size_t capacity)
      : buffer_{std::make_unique_for_overwrite<char[]>(capacity + 1), capacity + 1} {}

  void Append(const void* bytes, std::size_t size) {
    if (used_ + size > buffer_.size) Grow(used_ + size);
    std::memcpy(buffer_.data.get() + used_, bytes, size);
    used_ += size;
  }
  std::size_t Size() const { return used_; }
  ByteBuffer Finish() {
    buffer_.size = used_;
    return std::move(buffer_);
  }

 private:
  void Grow(std::size_t needed) {
    std::size_t capacity = std::max(needed, buffer_.size + buffer_.size / 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(bigger.get(), buffer_.data.get(), used_);
    buffer_ = ByteBuffer{std::move(bigger), capacity};
  }

  ByteBuffer buffer_;
  std::size_t used_ = 0;
};

// The code point of the sequence of `length` (2 or 3) bytes at `p`.
char32_t CodePointOf(const unsigned char* p, std::size_t length) {
  return length == 2 ? ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)
                     : ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

// The code-page bytes of the character at `p`, and the UTF-8 bytes it takes: a space for a
// byte from 0x80 up that begins no sequence of one to three bytes.
std::pair<std::string_view, std::size_t> Character(const unsigned char* p, std::size_t left,
                                                   CodePointCache& cache) {
  std::size_t length = SequenceLength(p, left);
  if (length == 0) return {" ", 1};
  return {cache.BytesFor(CodePointOf(p, length)), length};
}

// Notes a character the code page could not hold, written as `bytes` at `at` of the text.
void NoteReplacement(std::vector<TextOrigin::Replacement>& replacements, std::string_view bytes,
                     std::size_t fileBytes, std::size_t at) {
  if (bytes.size() == 1 && bytes[0] == CodePage::kReplacement && fileBytes > 1)
    replacements.push_back({at, fileBytes});
}

// Converts `text` into `out` in one pass: ASCII runs copied as they are.
void ConvertInto(Output& out, std::string_view text, CodePointCache& cache,
                 std::vector<TextOrigin::Replacement>& replacements) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    std::size_t run = ascii::AsciiRunLength(p + i, size - i);
    out.Append(p + i, run);
    i += run;
    if (i == size) break;
    auto [bytes, length] = Character(p + i, size - i, cache);
    NoteReplacement(replacements, bytes, length, out.Size());
    out.Append(bytes.data(), bytes.size());
    i += length;
  }
}

// One pass from UTF-8 into the code page, from `start` on. The result is written over the
// file's own bytes, since a character seldom needs more bytes in the code page than in UTF-8;
// should one need more, the rest goes into a new buffer.
ByteBuffer ConvertFromUtf8(ByteBuffer file, std::size_t start, const CodePage& page,
                           std::vector<TextOrigin::Replacement>& replacements) {
  CodePointCache cache(page);
  char* data = file.data.get();
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  const std::size_t size = file.size;
  std::size_t read = start;
  std::size_t written = 0;
  while (read < size) {
    std::size_t run = ascii::AsciiRunLength(in + read, size - read);
    if (written != read) std::memmove(data + written, data + read, run);
    read += run;
    written += run;
    if (read == size) break;
    auto [bytes, length] = Character(in + read, size - read, cache);
    if (written + bytes.size() > read + length) {
      Output out(written + 2 * (size - read));
      out.Append(data, written);
      ConvertInto(out, file.View().substr(read), cache, replacements);
      return out.Finish();
    }
    NoteReplacement(replacements, bytes, length, written);
    std::memcpy(data + written, bytes.data(), bytes.size());
    written += bytes.size();
    read += length;
  }
  file.size = written;
  return file;
}

}  // namespace

bool IsBinaryPacket(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  std::uint32_t magic = LittleEndianAt(bytes, 0, 4);
  if (magic == 0x0000ABCDu) return true;
  return magic == 0xBDE01996u && bytes.size() >= 8 && LittleEndianAt(bytes, 4, 2) <= 3 &&
         LittleEndianAt(bytes, 6, 2) <= 3;
}

bool IsUtf8Text(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    i += ascii::AsciiRunLength(p + i, size - i);
    if (i == size) break;
    std::size_t length = SequenceLength(p + i, size - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

PacketText PreparePacketText(ByteBuffer file, const CodePage& codePage) {
  const std::string_view bytes = file.View();
  if (IsBinaryPacket(bytes)) Fail(packet_messages::kBinaryPacket);
  const bool bom = StartsWithBom(bytes);
  std::size_t i = bom ? 3 : 0;
  while (i < bytes.size() && ascii::IsSpaceOrControl(bytes[i])) ++i;
  if (i == bytes.size() || bytes[i] != '<') FailAt(packet_messages::kMismatch, i);
  std::size_t start = i;
  std::size_t j = i + 1;
  while (j < bytes.size() && ascii::IsSpaceOrControl(bytes[j])) ++j;
  bool utf8 = bom;
  if (j < bytes.size() && bytes[j] == '?') {
    std::size_t closingQuestion = 0;
    start = EndOfDeclaration(bytes, i, j, closingQuestion);
    if (!bom && DeclaresUtf8(bytes.substr(j + 1, closingQuestion - j - 1))) utf8 = IsUtf8Text(bytes);
  }
  if (!utf8) return PacketText{std::move(file), start, TextOrigin{start, false, {}}};
  TextOrigin origin{start, true, {}};
  ByteBuffer text = ConvertFromUtf8(std::move(file), start, codePage, origin.replacements);
  return PacketText{std::move(text), 0, std::move(origin)};
}

std::size_t TextOrigin::FileOffset(std::string_view text, std::size_t offset, const CodePage& page) const {
  if (!utf8) return fileStart + offset;
  // Only on a failure: converting the text before the place back is cheaper than keeping a map.
  std::size_t fileBytes = page.ToUtf8(text.substr(0, offset)).size();
  for (const Replacement& replacement : replacements) {
    if (replacement.at >= offset) break;
    fileBytes += replacement.fileBytes - 1;
  }
  return fileStart + fileBytes;
}

}  // namespace qvtl::packet
