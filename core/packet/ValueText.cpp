// The text forms of values, class by class, each with its reading beside its writing.
#include "core/packet/ValueText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "core/base/AsciiText.h"
#include "core/packet/PacketMessages.h"
#include "core/platform/ByteSearch.h"
#include "core/platform/CodePage.h"

namespace qvtl::packet {

using ascii::IsCSpace;
using ascii::IsDigit;

namespace {

char* Copy(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// ---- References (reading) and entities (writing)

// A reference after "&" at `amp`: the character it yields and where reading goes on.
struct Reference {
  std::uint32_t code;
  std::size_t next;
};

Reference ReadReference(std::string_view raw, std::size_t amp) {
  const std::size_t size = raw.size();
  auto at = [&](std::size_t i) { return i < size ? raw[i] : '\0'; };
  auto after = [&](std::size_t length) { return std::min(size, amp + length); };
  switch (at(amp + 1)) {
    case '#': {
      std::uint32_t number = 0;
      std::size_t i = amp + 2;
      if (at(i) == 'x') {
        for (++i; i < size && ascii::HexDigitValue(raw[i]) >= 0; ++i)
          number = number * 16 + static_cast<std::uint32_t>(ascii::HexDigitValue(raw[i]));
      } else {
        for (; i < size && IsDigit(raw[i]); ++i)
          number = number * 10 + static_cast<std::uint32_t>(raw[i] - '0');
      }
      std::size_t semicolon = raw.find(';', amp + 2);
      return {number, semicolon == std::string_view::npos ? size : semicolon + 1};
    }
    case 'a':
      return at(amp + 2) == 'p' ? Reference{'\'', after(6)} : Reference{'&', after(5)};
    case 'g':
      return {'>', after(4)};
    case 'l':
      return {'<', after(4)};
    case 'q':
      return {'"', after(6)};
    default:
      return {'&', amp + 1};
  }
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

void DecodeReferences(std::string_view raw, std::string& out) {
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, amp - i));
    Reference reference = ReadReference(raw, amp);
    out.push_back(static_cast<char>(reference.code & 0xFF));
    i = reference.next;
  }
}

ValueWriter::ValueWriter(const CodePage& page, PacketForm form) : page_(page), form_(form) {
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

char* ValueWriter::WriteEscaped(char* out, std::string_view bytes) const {
  return form_ == PacketForm::PlainXml ? EscapePlain(out, bytes) : EscapeBare(out, bytes, bareClasses_);
}

char* ValueWriter::Escape(char* out, std::string_view bytes, const ByteClasses& classes,
                          bool highBytesPlain) {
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

namespace {

// ---- Integers

// A number is present when a decimal digit comes before any ASCII letter.
bool HasNumber(std::string_view text) {
  for (char c : text) {
    if (IsDigit(c)) return true;
    if (ascii::IsLetter(c)) return false;
  }
  return false;
}

// Like the C library's strtol (strtoll for 64 bits): leading whitespace, a sign, digits up to
// the first other byte, clamped to the range on overflow.
std::int64_t ReadCInteger(std::string_view text, bool sixtyFourBits) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::uint64_t limit = sixtyFourBits ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
  const std::uint64_t most = negative ? limit : limit - 1;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    magnitude = magnitude > (most - digit) / 10 ? most : magnitude * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// An integer text read as a number of the type's width: signed classes sign-extended, unsigned
// zero-extended.
std::int64_t ReadInteger(std::string_view text, FieldType type) {
  return IntegerOfWidth(ReadCInteger(text, type.Width() == 8), type.Width(), SignOf(type));
}

char* WriteInteger(char* out, std::int64_t value) { return std::to_chars(out, out + 20, value).ptr; }

// ---- Floating-point numbers

Value ReadReal(std::string_view raw) {
  if (!HasNumber(raw)) return Value::Null();
  std::size_t i = 0;
  while (i < raw.size() && IsCSpace(raw[i])) ++i;
  if (i < raw.size() && raw[i] == '+') ++i;
  double number = 0.0;
  auto [end, error] = std::from_chars(raw.data() + i, raw.data() + raw.size(), number);
  // A number beyond the range of a double would not come back as itself.
  if (error == std::errc::result_out_of_range) return Value::Null();
  return Value::OfReal(error == std::errc() ? number : 0.0);
}

// ---- Dates and times

constexpr std::int64_t kMillisPerDay = 24LL * 60 * 60 * 1000;

// "%04d%02d%02d" at the front of `text`: the packed date year * 10000 + month * 100 + day.
std::optional<std::int64_t> ReadDate(std::string_view text, std::size_t& pos) {
  if (text.size() < 8 || !std::all_of(text.begin(), text.begin() + 8, IsDigit)) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t digits) {
    std::int64_t n = 0;
    for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  std::int64_t year = number(0, 4), month = number(4, 2), day = number(6, 2);
  if (month > 12 || day > 31) return std::nullopt;
  pos = 8;
  return year * 10000 + month * 100 + day;
}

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

// Hours, ":", minutes, then ":" and up to five digits of milliseconds within the minute,
// filled with zeros on the right: milliseconds since midnight.
std::optional<std::uint32_t> ReadTime(std::string_view text, std::size_t pos) {
  auto twoDigits = [&](std::size_t at) -> int {
    if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  int hours = twoDigits(pos);
  if (hours < 0 || pos + 2 >= text.size() || text[pos + 2] != ':') return std::nullopt;
  int minutes = twoDigits(pos + 3);
  if (minutes < 0) return std::nullopt;
  std::uint32_t millis = 0;
  std::size_t i = pos + 5;
  if (i < text.size() && text[i] == ':') {
    int digits = 0;
    for (++i; digits < 5 && i < text.size() && IsDigit(text[i]); ++i, ++digits) {
      millis = millis * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    for (; digits < 5; ++digits) millis *= 10;
  }
  // Out-of-range parts would come back as another time; such a text holds no time.
  if (hours > 23 || minutes > 59 || millis > 59999) return std::nullopt;
  return static_cast<std::uint32_t>(hours * 3600000 + minutes * 60000) + millis;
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

Value ReadDateTime(std::string_view raw) {
  std::size_t pos = 0;
  std::optional<std::int64_t> date = ReadDate(raw, pos);
  if (!date) return Value::Null();
  if (pos >= raw.size() || raw[pos] != 'T') return Value::OfDateTime(*date, 0);
  std::optional<std::uint32_t> time = ReadTime(raw, pos + 1);
  return time ? Value::OfDateTime(*date, *time) : Value::Null();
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

}  // namespace

// ---- Fixed-point numbers: a flag byte, a places byte, then one ASCII digit per digit of the
// precision

void ValueReader::FailOutOfRange(std::string_view raw) const {
  // std::less_equal orders any two pointers; the built-in operators only those into one array.
  const std::less_equal<const char*> atOrBefore;
  const bool inText =
      atOrBefore(text_.data(), raw.data()) && atOrBefore(raw.data(), text_.data() + text_.size());
  if (!inText) packet_messages::Fail(packet_messages::kOutOfRange);
  packet_messages::FailAt(packet_messages::kOutOfRange, static_cast<std::size_t>(raw.data() - text_.data()));
}

Value ValueReader::ReadFixed(std::string_view raw, const ValueFormat& format) {
  if (!HasNumber(raw)) return Value::Null();
  const int precision = format.precision;
  const bool decimalsFromText = format.decimals < 0;
  const int decimals = decimalsFromText ? 0 : format.decimals;
  std::array<char, 64> integerDigits{};
  std::array<char, 64> fractionDigits{};
  int integerCount = 0, fractionCount = 0, digitsRead = 0;
  bool negative = false, inFraction = false, seenDigit = false;
  for (char c : raw) {
    if (c == ' ') continue;
    if (c == '-' && !seenDigit && !negative) {
      negative = true;
    } else if (c == '.' && !inFraction) {
      inFraction = true;
    } else if (IsDigit(c) && digitsRead < 64) {
      ++digitsRead;
      seenDigit = true;
      if (inFraction) {
        const int room = decimalsFromText ? precision - integerCount : decimals;
        if (fractionCount < room) fractionDigits[static_cast<std::size_t>(fractionCount++)] = c;
      } else if (integerCount > 0 || c != '0') {
        if (integerCount >= precision - decimals) FailOutOfRange(raw);
        integerDigits[static_cast<std::size_t>(integerCount++)] = c;
      }
    } else {
      break;
    }
  }
  const int places = decimalsFromText ? fractionCount : decimals;
  const int digits = decimalsFromText ? std::max(integerCount + places, 1) : precision;
  std::span<char> bytes = arena_.Allocate(std::size_t{2} + static_cast<std::size_t>(digits));
  bytes[0] = negative ? FixedPoint::kSignBit : 0;
  bytes[1] = static_cast<char>(places);
  std::fill(bytes.begin() + 2, bytes.end(), '0');
  const int integerEnd = 2 + digits - places;
  std::copy_n(integerDigits.begin(), integerCount, bytes.begin() + (integerEnd - integerCount));
  std::copy_n(fractionDigits.begin(), fractionCount, bytes.begin() + integerEnd);
  return Value::OfBytes({bytes.data(), bytes.size()});
}

namespace {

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

// ---- Bytes, in base64

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (IsDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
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

}  // namespace

Value ValueReader::ReadBytes(std::string_view raw) {
  std::span<char> bytes = arena_.Allocate(raw.size() / 4 * 3 + 3);
  std::size_t length = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : raw) {
    if (c == '=') break;
    int digit = Base64Digit(c);
    if (digit < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes[length++] = static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return Value::OfBytes({bytes.data(), length});
}

// ---- Arrays of integers: the elements' texts separated by spaces

Value ValueReader::ReadArray(std::string_view raw, FieldType type) {
  elements_.clear();
  std::size_t i = 0;
  for (;;) {
    while (i < raw.size() && static_cast<unsigned char>(raw[i]) <= 32) ++i;
    if (i == raw.size()) break;
    std::size_t end = i;
    while (end < raw.size() && static_cast<unsigned char>(raw[end]) > 32) ++end;
    elements_.push_back(ReadInteger(raw.substr(i, end - i), type));
    i = end;
  }
  // The arena hands out bytes; the elements need their own alignment.
  constexpr std::size_t kAlign = alignof(std::int64_t);
  std::span<char> room = arena_.Allocate(elements_.size() * sizeof(std::int64_t) + kAlign);
  void* start = room.data();
  std::size_t space = room.size();
  auto* aligned =
      static_cast<std::int64_t*>(std::align(kAlign, elements_.size() * sizeof(std::int64_t), start, space));
  if (!elements_.empty()) std::memcpy(aligned, elements_.data(), elements_.size() * sizeof(std::int64_t));
  return Value::OfArray({aligned, elements_.size()});
}

namespace {

// Elements keep their own class: the flagged field numbers of DEFAULT_ORDER (32768 for
// descending) stay positive.
char* WriteArray(char* out, FieldType type, const Value& value) {
  bool first = true;
  for (std::int64_t element : value.Elements()) {
    if (!first) *out++ = ' ';
    first = false;
    out = WriteInteger(out, IntegerOfWidth(element, type.Width(), SignOf(type)));
  }
  return out;
}

// ---- Strings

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

std::string_view UpToNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

Value ValueReader::ReadString(std::string_view raw, int width, bool mayHoldReferences) {
  const auto limit = width > 0 ? static_cast<std::size_t>(width) : std::string_view::npos;
  if (!mayHoldReferences || raw.find('&') == std::string_view::npos)
    return Value::OfBytes(raw.substr(0, limit));
  scratch_.clear();
  DecodeReferences(raw, scratch_);
  // A value ends at its first NUL byte, as the writer writes it.
  std::string_view decoded(scratch_);
  decoded = decoded.substr(0, std::min(decoded.find('\0'), limit));
  return Value::OfBytes(arena_.Store(decoded));
}

char* ValueWriter::WriteString(char* out, std::string_view bytes) {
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

Value ValueReader::ReadWideString(std::string_view raw) {
  wide_.clear();
  for (std::size_t i = 0; i < raw.size();) {
    std::uint32_t code;
    if (raw[i] == '&') {
      Reference reference = ReadReference(raw, i);
      code = reference.code & 0xFFFF;
      i = reference.next;
    } else {
      code = static_cast<unsigned char>(raw[i++]);
    }
    if (code == 0) break;
    wide_.push_back(static_cast<char16_t>(code));
  }
  std::span<char> bytes = arena_.Allocate(wide_.size() * 2);
  for (std::size_t i = 0; i < wide_.size(); ++i) {
    bytes[2 * i] = static_cast<char>(wide_[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(wide_[i] >> 8);
  }
  return Value::OfBytes({bytes.data(), bytes.size()});
}

char* ValueWriter::WriteWideString(char* out, std::string_view utf16le) const {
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

// ---- Every class: how its texts are read, and how its values are written

ValueFormat ValueFormat::ForField(const FieldDescriptor& field, bool textMemo) {
  ValueFormat format = ForProperty(field.type);
  switch (format.form) {
    case ValueForm::String:
      format.width = field.width;
      break;
    case ValueForm::Fixed:
      format.precision = field.width > 0 ? std::min(field.width, 64) : 64;
      format.decimals = std::clamp(field.decimals, 0, format.precision);
      break;
    case ValueForm::Bytes:
      if (textMemo) format.form = ValueForm::String;  // a memo has no width to cut to
      break;
    default:
      break;
  }
  return format;
}

ValueFormat ValueFormat::ForProperty(FieldType type) {
  ValueFormat format;
  format.type = type;
  switch (type.Class()) {
    case FieldClass::WideString:
      format.form = ValueForm::WideString;
      break;
    case FieldClass::Boolean:
      format.form = ValueForm::Boolean;
      break;
    case FieldClass::Int:
    case FieldClass::UInt:
      format.form = type.Array() ? ValueForm::Array : ValueForm::Integer;
      break;
    case FieldClass::Float:
      format.form = ValueForm::Float;
      break;
    case FieldClass::Fixed:
    case FieldClass::FixedFmt:
      format.form = ValueForm::Fixed;
      format.precision = 64;
      format.decimals = -1;
      break;
    case FieldClass::Date:
      format.form = ValueForm::Date;
      break;
    case FieldClass::Time:
      format.form = ValueForm::Time;
      break;
    case FieldClass::DateTime:
    case FieldClass::SqlDateTime:
      format.form = ValueForm::DateTime;
      break;
    case FieldClass::Bytes:
      format.form = ValueForm::Bytes;
      break;
    default:
      format.form = ValueForm::String;
      break;
  }
  return format;
}

Value ValueReader::Read(std::string_view raw, const ValueFormat& format, bool mayHoldReferences) {
  switch (format.form) {
    case ValueForm::String:
      return ReadString(raw, format.width, mayHoldReferences);
    case ValueForm::WideString:
      return ReadWideString(raw);
    case ValueForm::Boolean:
      if (raw.empty()) return Value::Null();
      return Value::OfInteger(raw[0] == 'T' || raw[0] == 't' ? 1 : 0);
    case ValueForm::Integer:
      if (!HasNumber(raw)) return Value::Null();
      return Value::OfInteger(ReadInteger(raw, format.type));
    case ValueForm::Float:
      return ReadReal(raw);
    case ValueForm::Fixed:
      return ReadFixed(raw, format);
    case ValueForm::Date: {
      std::size_t pos = 0;
      std::optional<std::int64_t> date = ReadDate(raw, pos);
      return date ? Value::OfInteger(*date) : Value::Null();
    }
    case ValueForm::Time: {
      std::optional<std::uint32_t> time = ReadTime(raw, 0);
      return time ? Value::OfInteger(*time) : Value::Null();
    }
    case ValueForm::DateTime:
      return ReadDateTime(raw);
    case ValueForm::Bytes:
      return ReadBytes(raw);
    case ValueForm::Array:
      return ReadArray(raw, format.type);
  }
  return Value::Null();
}

std::size_t ValueWriter::MaxValueSize(FieldType type, const Value& value) const {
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

char* ValueWriter::WriteValue(char* out, FieldType type, const Value& value) {
  if (value.IsNull()) return out;  // a property without a value has an empty text
  if (type.Array()) return WriteArray(out, type, value);
  switch (type.Class()) {
    case FieldClass::Int:
    case FieldClass::UInt:
      // Both integer classes: an unsigned value too is written as its bits read as signed.
      return WriteInteger(out, IntegerOfWidth(value.Integer(), type.Width(), IntegerSign::Signed));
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

void ValueWriter::AppendAttribute(PacketBuffer& buffer, const AttributePrefix& prefix, FieldType type,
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

std::int64_t IntegerOf(const Value& value, FieldType type) {
  if (value.IsNull()) return 0;
  switch (type.Class()) {
    case FieldClass::Int:
    case FieldClass::UInt:
    case FieldClass::Boolean:
      return type.Array() ? 0 : value.Integer();
    case FieldClass::String:
      return ReadCInteger(value.Bytes(), false);
    default:
      return 0;
  }
}

bool TruthOf(const Value& value, FieldType type) {
  if (value.IsNull()) return false;
  if (type.Class() == FieldClass::String) {
    std::string_view text = value.Bytes();
    return !text.empty() && (text[0] == 'T' || text[0] == 't');
  }
  return IntegerOf(value, type) != 0;
}

}  // namespace qvtl::packet
