#include "core/packet/write/PacketOutput.h"

#include <charconv>
#include <cstring>

#include "core/platform/ByteSearch.h"
#include "core/platform/CodePage.h"
#include "core/platform/Memory.h"

namespace qvtl {

void PacketBuffer::Grow(std::size_t n) {
  const std::size_t used = Size();
  const std::size_t size = std::max({text_.size() + text_.size() / 2, used + n, std::size_t{256}});
  if (size >= kLargeBuffer) {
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

namespace {

constexpr std::int64_t kMillisPerDay = 24LL * 60 * 60 * 1000;
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char* Copy(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// The stored bits of an integer of `width` bytes read as a signed number of that width.
std::int64_t SignedOfWidth(std::int64_t value, std::uint16_t width) {
  switch (width) {
    case 1:
      return static_cast<std::int8_t>(value);
    case 2:
      return static_cast<std::int16_t>(value);
    case 4:
      return static_cast<std::int32_t>(value);
    default:
      return value;
  }
}

char* WriteInteger(char* out, std::int64_t value) { return std::to_chars(out, out + 20, value).ptr; }

// As printf's "%0*d": at least `digits` characters, the sign included, zeros after the sign.
char* WritePadded(char* out, std::int64_t value, int digits) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    --digits;
    magnitude = 0 - magnitude;
  }
  char text[20];
  char* textEnd = std::to_chars(text, text + sizeof text, magnitude).ptr;
  for (int length = static_cast<int>(textEnd - text); length < digits; ++length) *out++ = '0';
  return std::copy(text, textEnd, out);
}

char* WriteDate(char* out, std::int64_t packed) {
  const std::int64_t monthDay = packed % 10000;
  const std::int64_t positive = monthDay < 0 ? -monthDay : monthDay;
  out = WritePadded(out, packed / 10000, 4);
  out = WritePadded(out, positive / 100, 2);
  return WritePadded(out, positive % 100, 2);
}

// Hours, minutes, then the milliseconds within the minute: 14:30:05.250 is 14:30:05250.
char* WriteClock(char* out, std::int64_t millis) {
  out = WritePadded(out, millis / 3600000, 2);
  *out++ = ':';
  out = WritePadded(out, millis / 60000 % 60, 2);
  *out++ = ':';
  return WritePadded(out, millis % 60000, 5);
}

char* WriteTime(char* out, std::int64_t millis) {
  // The type is a 32-bit count: a negative value is one of 24 hours or more.
  return WriteClock(out, millis >= 0 && millis < kMillisPerDay ? millis : 0);
}

char* WriteDateTime(char* out, const Value& value) {
  out = WriteDate(out, value.Integer());
  if (value.Millis() == 0) return out;
  *out++ = 'T';
  return WriteTime(out, value.Millis());
}

char* WriteSqlDateTime(char* out, const Value& value) {
  out = WriteDate(out, value.Integer());
  if (value.Millis() == 0) return out;
  *out++ = 'T';
  return WriteClock(out, value.Millis());
}

// Flag byte, places byte, then one ASCII digit per digit of the precision.
char* WriteFixed(char* out, std::string_view encoded) {
  if (encoded.size() < 2) return Copy(out, "0");
  const auto flags = static_cast<unsigned char>(encoded[0]);
  const std::string_view digits = encoded.substr(2);
  const std::size_t places = std::min<std::size_t>(static_cast<unsigned char>(encoded[1]), digits.size());
  const std::string_view whole = digits.substr(0, digits.size() - places);
  if ((flags & (FixedPoint::kSignBit | FixedPoint::kSpecialBit)) != 0) *out++ = '-';
  const std::size_t firstDigit = std::min(whole.find_first_not_of('0'), whole.size());
  out = Copy(out, whole.substr(firstDigit));
  const bool wroteDigit = firstDigit < whole.size();
  // A zero without places still needs its digit: an empty text would read back as null.
  if (!wroteDigit) *out++ = '0';
  if (places == 0) return out;
  *out++ = '.';
  return Copy(out, digits.substr(whole.size()));
}

char* WriteBase64(char* out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, in += 3) {
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    *out++ = kBase64Alphabet[group >> 18];
    *out++ = kBase64Alphabet[(group >> 12) & 63];
    *out++ = kBase64Alphabet[(group >> 6) & 63];
    *out++ = kBase64Alphabet[group & 63];
  }
  if (left == 0) return out;
  const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (left == 2 ? std::uint32_t{in[1]} << 8 : 0);
  *out++ = kBase64Alphabet[group >> 18];
  *out++ = kBase64Alphabet[(group >> 12) & 63];
  *out++ = left == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
  *out++ = '=';
  return out;
}

// The stored bits of an unsigned integer of `width` bytes.
std::int64_t UnsignedOfWidth(std::int64_t value, std::uint16_t width) {
  switch (width) {
    case 1:
      return static_cast<std::uint8_t>(value);
    case 2:
      return static_cast<std::uint16_t>(value);
    case 4:
      return static_cast<std::uint32_t>(value);
    default:
      return value;
  }
}

// Elements keep their own class: the flagged field numbers of DEFAULT_ORDER (32768 for
// descending) stay positive.
char* WriteArray(char* out, FieldType type, const Value& value) {
  const bool isUnsigned = type.Class() == FieldClass::UInt;
  bool first = true;
  for (std::int64_t element : value.Elements()) {
    if (!first) *out++ = ' ';
    first = false;
    out = WriteInteger(
        out, isUnsigned ? UnsignedOfWidth(element, type.Width()) : SignedOfWidth(element, type.Width()));
  }
  return out;
}

// One UTF-16 unit as UTF-8; surrogates are encoded one by one, as two- and three-byte
// sequences are all that readers of this format take.
char* WriteUtf8Unit(char* out, char16_t unit) {
  if (unit < 0x800) {
    *out++ = static_cast<char>(0xC0 | (unit >> 6));
  } else {
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  }
  *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  return out;
}

std::string_view EntityFor(unsigned char byte) {
  switch (byte) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '"':
      return "&quot;";
    case '\r':
      return "&#013;";
    case '\n':
      return "&#010;";
    case '\t':
      return "&#009;";
    default:
      return "&#092;";  // backslash
  }
}

constexpr std::string_view kSpecialBytes = "<>&'\"\r\n\t\\";

std::string_view UpToNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

ValueText::ValueText(const CodePage& page, PacketForm form) : page_(page), form_(form) {
  for (char special : kSpecialBytes) {
    plainClasses_[static_cast<unsigned char>(special)] = kSpecialByte;
    bareClasses_[static_cast<unsigned char>(special)] = kSpecialByte;
  }
  // Stored texts end at a NUL byte, as the stored form of a value does: a raw NUL in the
  // packet would make it unreadable.
  plainClasses_[0] = kEndByte;
  bareClasses_[0] = kEndByte;
  if (page.IsDoubleByte()) {
    hasLeadBytes_ = true;
    for (int byte = 0x80; byte < 256; ++byte) {
      if (page.IsLeadByte(static_cast<unsigned char>(byte)))
        plainClasses_[static_cast<std::size_t>(byte)] = kLeadByte;
    }
  }
}

std::size_t ValueText::MaxValueSize(FieldType type, const Value& value) const {
  if (type.Array()) return std::size_t{value.Count()} * 21;
  switch (type.Class()) {
    case FieldClass::String:
    case FieldClass::Fixed:
    case FieldClass::FixedFmt:
      return MaxEscapedSize(value.Bytes()) + 3;
    case FieldClass::WideString:
      return value.Bytes().size() / 2 * 8;  // "&#65535;"
    case FieldClass::Bytes:
      return (value.Bytes().size() + 2) / 3 * 4;
    default:
      return kLongestNumber;
  }
}

char* ValueText::WriteValue(char* out, FieldType type, const Value& value) {
  if (value.IsNull()) return out;  // a property without a value has an empty text
  if (type.Array()) return WriteArray(out, type, value);
  switch (type.Class()) {
    case FieldClass::Int:
    case FieldClass::UInt:
      return WriteInteger(out, SignedOfWidth(value.Integer(), type.Width()));
    case FieldClass::Boolean:
      return Copy(out, value.Integer() != 0 ? "TRUE" : "FALSE");
    case FieldClass::Float:
      return std::to_chars(out, out + kLongestNumber, value.Real(), std::chars_format::general, 16).ptr;
    case FieldClass::Fixed:
    case FieldClass::FixedFmt:
      return WriteFixed(out, value.Bytes());
    case FieldClass::Date:
      return WriteDate(out, value.Integer());
    case FieldClass::Time:
      return WriteTime(out, value.Integer());
    case FieldClass::DateTime:
      return WriteDateTime(out, value);
    case FieldClass::SqlDateTime:
      return WriteSqlDateTime(out, value);
    case FieldClass::String:
      return WriteString(out, value.Bytes());
    case FieldClass::WideString:
      return WriteWideString(out, value.Bytes());
    case FieldClass::Bytes:
      return WriteBase64(out, value.Bytes());
    default:
      return out;  // types without a fieldtype text are refused before writing
  }
}

void ValueText::AppendAttribute(PacketBuffer& buffer, const AttributePrefix& prefix, FieldType type,
                                const Value& value) {
  char* out = nullptr;
  if (type.Class() == FieldClass::String && !type.Array() && form_ == PacketForm::PlainXml) {
    const std::string_view bytes = value.Bytes();
    out = prefix.CopyTo(buffer.Room(prefix.CopyRoom() + MaxEscapedSize(bytes) + 1));
    out = EscapePlain(out, bytes);
  } else {
    out = prefix.CopyTo(buffer.Room(prefix.CopyRoom() + MaxValueSize(type, value) + 1));
    out = WriteValue(out, type, value);
  }
  *out++ = '"';
  buffer.Commit(out);
}

char* ValueText::WriteEscaped(char* out, std::string_view bytes) const {
  return form_ == PacketForm::PlainXml ? EscapePlain(out, bytes) : EscapeBare(out, bytes, bareClasses_);
}

char* ValueText::WriteString(char* out, std::string_view bytes) {
  if (form_ == PacketForm::PlainXml) return EscapePlain(out, bytes);
  bytes = UpToNul(bytes);
  wideScratch_.clear();
  page_.AppendUtf16(bytes, wideScratch_);
  // The room was reckoned at one character per byte, which every code page keeps to.
  if (wideScratch_.size() > bytes.size()) wideScratch_.resize(bytes.size());
  for (char16_t unit : wideScratch_) {
    if (unit < 0x80) {
      const char byte = static_cast<char>(unit);
      out = EscapeBare(out, std::string_view(&byte, 1), bareClasses_);
    } else {
      out = WriteUtf8Unit(out, unit);
    }
  }
  return out;
}

char* ValueText::WriteWideString(char* out, std::string_view utf16le) const {
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                            (static_cast<unsigned char>(utf16le[i + 1]) << 8));
    if (unit == 0) break;
    if (unit < 0x80) {
      const char byte = static_cast<char>(unit);
      out = EscapeBare(out, std::string_view(&byte, 1), bareClasses_);
    } else if (form_ == PacketForm::Utf8Xml) {
      out = WriteUtf8Unit(out, unit);
    } else {
      out = Copy(out, "&#");
      out = WriteInteger(out, unit);
      *out++ = ';';
    }
  }
  return out;
}

namespace {

using ByteClassTable = std::array<std::uint8_t, 256>;

std::uint8_t ClassesOf8(const unsigned char* in, const ByteClassTable& classes) {
  return classes[in[0]] | classes[in[1]] | classes[in[2]] | classes[in[3]] | classes[in[4]] | classes[in[5]] |
         classes[in[6]] | classes[in[7]];
}

// Whether no byte needs a look of its own: eight at a time, the last eight overlapping the
// others, so that a short text costs few branches.
bool IsPlainByTable(const unsigned char* in, std::size_t size, const ByteClassTable& classes) {
  std::uint8_t seen = 0;
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) seen |= classes[in[i]];
    return seen == 0;
  }
  for (std::size_t i = 0; i + 8 <= size; i += 8) seen |= ClassesOf8(in + i, classes);
  return (seen | ClassesOf8(in + size - 8, classes)) == 0;
}

// Sixteen bytes at a time where the platform can prove them plain; the table decides the rest.
bool IsPlainText(const unsigned char* in, std::size_t size, const ByteClassTable& classes,
                 bool highBytesPlain) {
  if (size >= 16) {
    const auto* text = reinterpret_cast<const char*>(in);
    bool plain = platform::SixteenPlainForMarkup(text + size - 16, highBytesPlain);
    for (std::size_t i = 0; plain && i + 16 <= size; i += 16)
      plain = platform::SixteenPlainForMarkup(text + i, highBytesPlain);
    if (plain) return true;
  }
  return IsPlainByTable(in, size, classes);
}

char* CopyText(char* out, const unsigned char* in, std::size_t size) {
  if (size < 8) return std::copy(in, in + size, out);
  for (std::size_t i = 0; i + 8 <= size; i += 8) std::memcpy(out + i, in + i, 8);
  std::memcpy(out + size - 8, in + size - 8, 8);
  return out + size;
}

}  // namespace

char* ValueText::Escape(char* out, std::string_view bytes, const ByteClasses& classes, bool highBytesPlain) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  if (IsPlainText(in, bytes.size(), classes, highBytesPlain)) return CopyText(out, in, bytes.size());
  const auto* end = in + bytes.size();
  while (in != end) {
    const unsigned char byte = *in++;
    switch (classes[byte]) {
      case kPlainByte:
        *out++ = static_cast<char>(byte);
        break;
      case kSpecialByte:
        out = Copy(out, EntityFor(byte));
        break;
      case kLeadByte:
        // Its second byte is part of the character and is never escaped. The markup
        // characters below 0x40 are trail bytes of no double-byte code page: one of them after
        // a lead byte is taken as a character of its own, and escaped.
        *out++ = static_cast<char>(byte);
        if (in != end && classes[*in] != kEndByte && (classes[*in] != kSpecialByte || *in == '\\')) {
          *out++ = static_cast<char>(*in++);
        }
        break;
      default:
        return out;  // the NUL that ends a stored text
    }
  }
  return out;
}

}  // namespace qvtl
