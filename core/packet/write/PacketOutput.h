// The writer's output side: one growing byte buffer written through a cursor, and the text
// form of every value, formatted and escaped straight into that buffer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/packet/write/ListPacketWriter.h"
#include "core/table/ListTable.h"

namespace qvtl {

class CodePage;

// A byte buffer filled through a cursor: Room(n) gives a cursor with n writable bytes behind it,
// Commit(end) takes what was written. Growth is geometric, so appending is linear overall.
class PacketBuffer {
 public:
  PacketBuffer() = default;
  PacketBuffer(const PacketBuffer&) = delete;  // the cursor points into the text
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Room for `size` bytes in all, so that writing up to that size never moves the text.
  void Reserve(std::size_t size) {
    if (size > Size()) Room(size - Size());
  }

  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cursor_) < n) Grow(n);
    return cursor_;
  }
  void Commit(char* end) { cursor_ = end; }
  void Append(std::string_view bytes) { Commit(std::copy(bytes.begin(), bytes.end(), Room(bytes.size()))); }

  std::size_t Size() const { return static_cast<std::size_t>(cursor_ - text_.data()); }
  std::string_view View() const { return {text_.data(), Size()}; }
  void Clear() { cursor_ = text_.data(); }
  // The bytes written, as one string; the buffer is empty afterwards.
  std::string Take();

 private:
  static constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;

  void Grow(std::size_t n);

  std::string text_;
  char* cursor_ = text_.data();
  char* end_ = cursor_;
};

// The start of an attribute, ` name="`, kept padded so that short ones copy as one block.
class AttributePrefix {
 public:
  explicit AttributePrefix(std::string_view name);

  // The room CopyTo needs at its cursor.
  std::size_t CopyRoom() const { return std::max(size_, kBlock); }
  char* CopyTo(char* out) const {
    if (size_ <= kBlock) {
      std::memcpy(out, bytes_.data(), kBlock);
      return out + size_;
    }
    return std::copy(bytes_.begin(), bytes_.end(), out);
  }

 private:
  static constexpr std::size_t kBlock = 32;
  std::string bytes_;  // at least kBlock bytes, the prefix then zeros
  std::size_t size_ = 0;
};

// Formats values of every FieldType class as packet text and escapes attribute values.
// Write* functions write at a cursor that has the room the matching Max* function promised.
class ValueText {
 public:
  ValueText(const CodePage& page, PacketForm form);

  // Upper bound of the bytes WriteValue writes for `value` of `type`.
  std::size_t MaxValueSize(FieldType type, const Value& value) const;
  // The value's text, escaped. `type` must have a fieldtype text.
  char* WriteValue(char* out, FieldType type, const Value& value);
  void AppendValue(PacketBuffer& buffer, FieldType type, const Value& value) {
    buffer.Commit(WriteValue(buffer.Room(MaxValueSize(type, value)), type, value));
  }

  // ` name="value"`, for a value of a row: the writer's hot path.
  void AppendAttribute(PacketBuffer& buffer, const AttributePrefix& prefix, FieldType type,
                       const Value& value);

  // Bytes as an escaped attribute value: code-page bytes in the plain form (the second byte of
  // a double-byte character is never escaped), already converted bytes in the UTF-8 form.
  static std::size_t MaxEscapedSize(std::string_view bytes) { return bytes.size() * kLongestEntity; }
  char* WriteEscaped(char* out, std::string_view bytes) const;
  void AppendEscaped(PacketBuffer& buffer, std::string_view bytes) const {
    buffer.Commit(WriteEscaped(buffer.Room(MaxEscapedSize(bytes)), bytes));
  }

 private:
  static constexpr std::size_t kLongestEntity = 6;  // "&quot;", "&#013;"
  // Numbers, dates and times: "-1.234567890123456e-308", a 34-byte SQLdateTime of a far year.
  static constexpr std::size_t kLongestNumber = 48;

  enum ByteClass : std::uint8_t { kPlainByte, kSpecialByte, kLeadByte, kEndByte };
  using ByteClasses = std::array<std::uint8_t, 256>;

  char* WriteString(char* out, std::string_view bytes);
  char* WriteWideString(char* out, std::string_view utf16le) const;
  // `highBytesPlain`: no byte of the upper half has a class of its own in `classes`.
  static char* Escape(char* out, std::string_view bytes, const ByteClasses& classes, bool highBytesPlain);
  char* EscapePlain(char* out, std::string_view bytes) const {
    return Escape(out, bytes, plainClasses_, !hasLeadBytes_);
  }
  static char* EscapeBare(char* out, std::string_view bytes, const ByteClasses& classes) {
    return Escape(out, bytes, classes, true);
  }

  const CodePage& page_;
  PacketForm form_;
  ByteClasses plainClasses_{};  // the nine special bytes, and the code page's lead bytes
  ByteClasses bareClasses_{};   // the nine special bytes only: for ASCII and UTF-8 text
  bool hasLeadBytes_ = false;   // plainClasses_ marks lead bytes
  std::u16string wideScratch_;  // UTF-8 form: a string value on its way to UTF-8
};

}  // namespace qvtl
