/*
 * Turns the raw text of an attribute into a typed Value. A ValueFormat is first derived from a
 * field or property type, and Convert then picks the reader for its form. Text that holds no value
 * of the form mostly becomes Null instead of an error; a fixed-point number with too many integer
 * digits is the case that fails. Results that need new bytes are built in the arena, while the
 * converter's member buffers are only work space that the next conversion overwrites, so one
 * converter must not be used by two threads at once. IntegerOf and TruthOf go the other way and
 * read a finished Value as a number or a flag.
 */
#include "core/packet/read/ValueConversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "core/base/AsciiText.h"
#include "core/packet/PacketMessages.h"

namespace qvtl::packet {

namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The C library's isspace in the "C" locale.
constexpr bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  // The negative range reaches one further: for 32 bits, 2147483648 below zero and 2147483647
  // above.
  const std::uint64_t most = negative ? limit : limit - 1;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // The test is turned round so that the product cannot overflow. For "2147483648" in 32 bits,
    // the last digit meets 214748364 > (2147483647 - 8) / 10 = 214748363, so the result is
    // clamped. Once at `most`, further digits leave it there.
    magnitude = magnitude > (most - digit) / 10 ? most : magnitude * 10 + digit;
  }
  // Negating while still unsigned keeps the lowest 64-bit value well defined; its magnitude has no
  // positive signed counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The number cut to the type's width: signed classes sign-extended, unsigned zero-extended.
std::int64_t CutToWidth(std::int64_t value, FieldType type) {
  const bool isSigned = type.Class() != FieldClass::UInt;
  switch (type.Width()) {
    case 1:
      return isSigned ? std::int64_t{static_cast<std::int8_t>(value)}
                      : std::int64_t{static_cast<std::uint8_t>(value)};
    case 2:
      return isSigned ? std::int64_t{static_cast<std::int16_t>(value)}
                      : std::int64_t{static_cast<std::uint16_t>(value)};
    case 4:
      return isSigned ? std::int64_t{static_cast<std::int32_t>(value)}
                      : std::int64_t{static_cast<std::uint32_t>(value)};
    default:
      return value;
  }
}

// A reference after "&" at `amp`: the character it yields and where reading goes on.
struct Reference {
  std::uint32_t code;
  std::size_t next;
};

// Named references are told by their first letter, with a second look only to part "&apos;" from
// "&amp;"; the name's full length is then skipped unchecked, never beyond the end. `next` is
// always greater than `amp`, which the loops of the callers need in order to end.
Reference ReadReference(std::string_view raw, std::size_t amp) {
  const std::size_t size = raw.size();
  // Reading past the end yields NUL, which matches no case, so a "&" that ends the text falls to
  // the default.
  auto at = [&](std::size_t i) { return i < size ? raw[i] : '\0'; };
  auto after = [&](std::size_t length) { return std::min(size, amp + length); };
  switch (at(amp + 1)) {
    case '#': {
      std::uint32_t number = 0;
      std::size_t i = amp + 2;
      if (at(i) == 'x') {
        for (++i; i < size && HexDigit(raw[i]) >= 0; ++i)
          number = number * 16 + static_cast<std::uint32_t>(HexDigit(raw[i]));
      } else {
        for (; i < size && IsDigit(raw[i]); ++i)
          number = number * 10 + static_cast<std::uint32_t>(raw[i] - '0');
      }
      std::size_t semicolon = raw.find(';', amp + 2);
      // Reading goes on after the next ";" wherever it stands, so bytes between the digits and it
      // are dropped; without one the rest of the text is used up. "&#x41;B" gives 65 and goes on
      // at "B".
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
      // A "&" that starts no known reference stands for itself, and the bytes after it are read as
      // plain text.
      return {'&', amp + 1};
  }
}

}  // namespace

// Appends to `out` without clearing it, so the caller empties the buffer first. Each reference
// yields one byte, the low eight bits of its code.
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

// Starts from the format of the bare type and adds the limits a field declares.
ValueFormat ValueFormat::ForField(const FieldDescriptor& field, bool textMemo) {
  ValueFormat format = ForProperty(field.type);
  switch (format.form) {
    case ValueForm::String:
      format.width = field.width;
      break;
    case ValueForm::Fixed:
      // At most 64 digits, the size of the digit arrays in ConvertFixed; a field without a width
      // gets all 64. Clamping the decimals to the precision keeps the count of integer places from
      // going negative.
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
      // A negative count tells ConvertFixed to take the number of decimals from the text itself,
      // as a property has no field declaration to give it.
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

namespace {

// "%04d%02d%02d" at the front of `text`: the packed date year * 10000 + month * 100 + day.
std::optional<std::int64_t> ReadDate(std::string_view text, std::size_t& pos) {
  // The length test must come first, since the range handed to all_of is a fixed eight bytes.
  // Anything after them is left to the caller.
  if (text.size() < 8 || !std::all_of(text.begin(), text.begin() + 8, IsDigit)) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t digits) {
    std::int64_t n = 0;
    for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  std::int64_t year = number(0, 4), month = number(4, 2), day = number(6, 2);
  if (month > 12 || day > 31) return std::nullopt;
  // Moved only on success; the DateTime form looks for its "T" here.
  pos = 8;
  return year * 10000 + month * 100 + day;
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
    // Missing digits are the low ones: "07" is 7 seconds, so it becomes 07000 and not 7
    // milliseconds.
    for (; digits < 5; ++digits) millis *= 10;
  }
  // Out-of-range parts would come back as another time; such a text holds no time.
  if (hours > 23 || minutes > 59 || millis > 59999) return std::nullopt;
  return static_cast<std::uint32_t>(hours * 3600000 + minutes * 60000) + millis;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Only the two string forms decode references; the others read the raw text as it stands.
// `mayHoldReferences` set to false spares strings the search for "&", so it must be false only
// when the value has none.
Value ValueConverter::Convert(std::string_view raw, const ValueFormat& format, bool mayHoldReferences) {
  switch (format.form) {
    case ValueForm::String:
      return ConvertString(raw, format.width, mayHoldReferences);
    case ValueForm::WideString:
      return ConvertWideString(raw);
    case ValueForm::Boolean:
      if (raw.empty()) return Value::Null();
      return Value::OfInteger(raw[0] == 'T' || raw[0] == 't' ? 1 : 0);
    case ValueForm::Integer:
      if (!HasNumber(raw)) return Value::Null();
      return Value::OfInteger(CutToWidth(ReadCInteger(raw, format.type.Width() == 8), format.type));
    case ValueForm::Float: {
      if (!HasNumber(raw)) return Value::Null();
      std::size_t i = 0;
      while (i < raw.size() && IsCSpace(raw[i])) ++i;
      // std::from_chars takes neither leading whitespace nor a "+", so both are passed over by
      // hand.
      if (i < raw.size() && raw[i] == '+') ++i;
      double number = 0.0;
      auto [end, error] = std::from_chars(raw.data() + i, raw.data() + raw.size(), number);
      // A number beyond the range of a double would not come back as itself.
      if (error == std::errc::result_out_of_range) return Value::Null();
      // Text that has a digit but does not begin like a number, such as "$5", gives 0 and not
      // Null.
      return Value::OfReal(error == std::errc() ? number : 0.0);
    }
    case ValueForm::Fixed:
      return ConvertFixed(raw, format);
    case ValueForm::Date: {
      std::size_t pos = 0;
      std::optional<std::int64_t> date = ReadDate(raw, pos);
      return date ? Value::OfInteger(*date) : Value::Null();
    }
    case ValueForm::Time: {
      std::optional<std::uint32_t> time = ReadTime(raw, 0);
      return time ? Value::OfInteger(*time) : Value::Null();
    }
    case ValueForm::DateTime: {
      std::size_t pos = 0;
      std::optional<std::int64_t> date = ReadDate(raw, pos);
      if (!date) return Value::Null();
      // A date alone is midnight of that day. Once a "T" follows, the time must be readable, or
      // the whole value is Null.
      if (pos >= raw.size() || raw[pos] != 'T') return Value::OfDateTime(*date, 0);
      std::optional<std::uint32_t> time = ReadTime(raw, pos + 1);
      return time ? Value::OfDateTime(*date, *time) : Value::Null();
    }
    case ValueForm::Bytes:
      return ConvertBytes(raw);
    case ValueForm::Array:
      return ConvertArray(raw, format.type);
  }
  return Value::Null();
}

Value ValueConverter::ConvertString(std::string_view raw, int width, bool mayHoldReferences) {
  // A width of zero or less means no limit.
  const auto limit = width > 0 ? static_cast<std::size_t>(width) : std::string_view::npos;
  if (!mayHoldReferences || raw.find('&') == std::string_view::npos)
    return Value::OfBytes(raw.substr(0, limit));
  scratch_.clear();
  DecodeReferences(raw, scratch_);
  // A value ends at its first NUL byte, as the writer writes it.
  std::string_view decoded(scratch_);
  // The width counts decoded bytes, so the cut has to come after decoding: "a&lt;bc" with width 3
  // gives "a<b". When there is no NUL, find returns npos and the limit alone decides.
  decoded = decoded.substr(0, std::min(decoded.find('\0'), limit));
  // scratch_ is cleared by the next string that holds a reference, so the decoded bytes move to
  // the arena first.
  return Value::OfBytes(arena_.Store(decoded));
}

// A plain byte becomes one 16-bit unit with a zero high half; units above 255 can only come from
// numeric references. The value ends at the first zero code.
Value ValueConverter::ConvertWideString(std::string_view raw) {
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
    // The low byte goes first whatever the machine's byte order: 0x0141 is stored as 0x41, 0x01.
    bytes[2 * i] = static_cast<char>(wide_[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(wide_[i] >> 8);
  }
  return Value::OfBytes({bytes.data(), bytes.size()});
}

// The place of the failure is the distance of `raw` from the start of text_, so it can be told
// only while `raw` is a view into that text; for any other text the error carries no place.
void ValueConverter::FailOutOfRange(std::string_view raw) const {
  // std::less_equal orders any two pointers; the built-in operators only those into one array.
  const std::less_equal<const char*> atOrBefore;
  const bool inText =
      atOrBefore(text_.data(), raw.data()) && atOrBefore(raw.data(), text_.data() + text_.size());
  if (!inText) packet_messages::Fail(packet_messages::kOutOfRange);
  packet_messages::FailAt(packet_messages::kOutOfRange, static_cast<std::size_t>(raw.data() - text_.data()));
}

// Builds a sign byte, a byte with the number of decimals, then one character per digit. With
// precision 5 and 2 decimals, "-12.345" gives the sign bit, 2 and "01234": padded on the left,
// with surplus decimals cut off and not rounded. With decimals taken from the text, "12.50" gives
// 2 and "1250".
Value ValueConverter::ConvertFixed(std::string_view raw, const ValueFormat& format) {
  if (!HasNumber(raw)) return Value::Null();
  const int precision = format.precision;
  const bool decimalsFromText = format.decimals < 0;
  const int decimals = decimalsFromText ? 0 : format.decimals;
  std::array<char, 64> integerDigits{};
  std::array<char, 64> fractionDigits{};
  int integerCount = 0, fractionCount = 0, digitsRead = 0;
  bool negative = false, inFraction = false, seenDigit = false;
  for (char c : raw) {
    // Spaces are passed over anywhere, also between digits, so "1 234" reads as 1234.
    if (c == ' ') continue;
    if (c == '-' && !seenDigit && !negative) {
      negative = true;
    } else if (c == '.' && !inFraction) {
      inFraction = true;
    } else if (IsDigit(c) && digitsRead < 64) {
      ++digitsRead;
      seenDigit = true;
      if (inFraction) {
        // With the decimals taken from the text, both parts share the precision, so the fraction
        // may fill what the integer digits left.
        const int room = decimalsFromText ? precision - integerCount : decimals;
        // Surplus fraction digits are still counted in digitsRead, though not stored.
        if (fractionCount < room) fractionDigits[static_cast<std::size_t>(fractionCount++)] = c;
      } else if (integerCount > 0 || c != '0') {
        // With precision 5 and 2 decimals there are three integer places, and the fourth digit of
        // "1234" fails here. The check must come before the store, as it also bounds the index.
        if (integerCount >= precision - decimals) FailOutOfRange(raw);
        integerDigits[static_cast<std::size_t>(integerCount++)] = c;
      }
    } else {
      break;
    }
  }
  const int places = decimalsFromText ? fractionCount : decimals;
  // At least one digit is written, so a plain "0", whose zero was dropped as a leading one, still
  // comes out as "0".
  const int digits = decimalsFromText ? std::max(integerCount + places, 1) : precision;
  std::span<char> bytes = arena_.Allocate(std::size_t{2} + static_cast<std::size_t>(digits));
  bytes[0] = negative ? FixedPoint::kSignBit : 0;
  bytes[1] = static_cast<char>(places);
  std::fill(bytes.begin() + 2, bytes.end(), '0');
  // Where the fraction begins. Integer digits are laid so as to end here and fraction digits start
  // here; the places left over keep the '0' of the fill.
  const int integerEnd = 2 + digits - places;
  std::copy_n(integerDigits.begin(), integerCount, bytes.begin() + (integerEnd - integerCount));
  std::copy_n(fractionDigits.begin(), fractionCount, bytes.begin() + integerEnd);
  return Value::OfBytes({bytes.data(), bytes.size()});
}

Value ValueConverter::ConvertBytes(std::string_view raw) {
  // Every four digits make three bytes, and a remainder of up to three digits makes at most two
  // more, so the room suffices even if every byte of `raw` is a digit.
  std::span<char> bytes = arena_.Allocate(raw.size() / 4 * 3 + 3);
  std::size_t length = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : raw) {
    if (c == '=') break;
    int digit = Base64Digit(c);
    // Bytes outside the alphabet, such as line breaks, are passed over without disturbing the bits
    // gathered so far.
    if (digit < 0) continue;
    // Old bits shifted out at the top do no harm, as at most the low 12 are still needed. For
    // "TWFu" the first two digits, 19 and 22, make 1238, and 1238 >> 4 is 77, the "M" of "Man".
    // Bits that do not fill a byte at the end are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes[length++] = static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return Value::OfBytes({bytes.data(), length});
}

Value ValueConverter::ConvertArray(std::string_view raw, FieldType type) {
  elements_.clear();
  std::size_t i = 0;
  for (;;) {
    while (i < raw.size() && static_cast<unsigned char>(raw[i]) <= 32) ++i;
    if (i == raw.size()) break;
    std::size_t end = i;
    while (end < raw.size() && static_cast<unsigned char>(raw[end]) > 32) ++end;
    // There is no Null among elements: a word without a number becomes 0 and keeps its position,
    // so "1 x 3" gives 1, 0, 3. Empty text gives an array of no elements.
    elements_.push_back(CutToWidth(ReadCInteger(raw.substr(i, end - i), type.Width() == 8), type));
    i = end;
  }
  // The arena hands out bytes; the elements need their own alignment.
  constexpr std::size_t kAlign = alignof(std::int64_t);
  // The extra kAlign bytes cover the worst shift to an aligned address, so std::align below always
  // finds room and does not return null.
  std::span<char> room = arena_.Allocate(elements_.size() * sizeof(std::int64_t) + kAlign);
  void* start = room.data();
  std::size_t space = room.size();
  auto* aligned =
      static_cast<std::int64_t*>(std::align(kAlign, elements_.size() * sizeof(std::int64_t), start, space));
  // The data pointer of an empty vector may be null, which memcpy does not allow even for a length
  // of zero.
  if (!elements_.empty()) std::memcpy(aligned, elements_.data(), elements_.size() * sizeof(std::int64_t));
  return Value::OfArray({aligned, elements_.size()});
}

// A string is read as a 32-bit number up to its first other byte, so "12abc" gives 12 and "abc"
// gives 0. Null, arrays and the classes not listed count as 0.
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

// A string is true by its first letter alone and never by a number in it, so "1" is false. Other
// types are true when IntegerOf is not zero, which makes the classes it does not read false.
bool TruthOf(const Value& value, FieldType type) {
  if (value.IsNull()) return false;
  if (type.Class() == FieldClass::String) {
    std::string_view text = value.Bytes();
    return !text.empty() && (text[0] == 'T' || text[0] == 't');
  }
  return IntegerOf(value, type) != 0;
}

}  // namespace qvtl::packet
