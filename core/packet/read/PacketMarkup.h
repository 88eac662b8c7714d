// The markup layer of the list file reader: a single forward pass over the packet text that
// yields one element at a time (start tag, end tag or leaf) and splits a tag's attributes.
// Nothing is copied: names, attribute values and texts are views into the text. Whitespace of
// the packet format is every byte from 1 to 32 (ascii::IsSpaceOrControl; NUL is not whitespace).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace qvtl::packet {

enum class ElementKind {
  Start,  // a start tag whose content holds child elements
  End,    // the end tag of the innermost open element
  Leaf,   // an empty element, or a start tag with text only (or nothing) up to its end tag
};

struct Element {
  ElementKind kind = ElementKind::Start;
  std::string_view name;
  // The raw text between the name and the ">" or "/>" closing the tag; empty unless a space
  // ended the name, since only then may a tag hold attributes.
  std::string_view attributes;
  // Leaf only: from the first byte that is not whitespace up to the next "<".
  std::string_view text;
  // Leaf only: written as an empty-element tag ("<X/>").
  bool emptyTag = false;

  bool Is(std::string_view elementName) const { return name == elementName; }
};

struct Attribute {
  std::string_view name;
  std::string_view value;     // raw: references are decoded where the value is converted
  bool hasReference = false;  // the value holds a "&"
  bool consumed = false;
};

// The attributes of one tag, in their order; reused from tag to tag so that reading a
// million rows allocates nothing after the first.
class AttributeList {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Replaces the list with the attributes of `raw` (Element::attributes).
  void Parse(std::string_view raw);
  // The first attribute named `name` from position `start` on, wrapping round; npos if none.
  std::size_t Find(std::string_view name, std::size_t start = 0) const;
  // Like Find from the front, marking the attribute consumed.
  std::size_t Take(std::string_view name);

  std::size_t Size() const { return items_.size(); }
  const Attribute& operator[](std::size_t i) const { return items_[i]; }

 private:
  std::vector<Attribute> items_;
};

// Walks the elements of a packet text, keeping the stack of open elements. Every fault of
// the markup ends the read with "Mismatch in datapacket.", at the ElementStart() of the fault.
class MarkupScanner {
 public:
  static constexpr std::size_t kMaxDepth = 63;

  explicit MarkupScanner(std::string_view text) : text_(text) {}

  // The next element, after whitespace, processing instructions and comments; an element
  // must follow, the end of the text is a fault.
  Element Next();
  // A scanner with the same open elements, going on at `position`: where an element or the
  // whitespace before one begins, so that reading goes on there as it would have from here.
  MarkupScanner ContinuedAt(std::size_t position) const {
    MarkupScanner scanner = *this;
    scanner.pos_ = position;
    scanner.start_ = position;
    return scanner;
  }
  // Passes over the content of `start` (a Start element just returned) up to its end tag.
  void SkipContent(const Element& start);
  // Bytes of the text read so far.
  std::size_t Position() const { return pos_; }
  // Where the element last begun by Next() starts: its "<", or the byte where an element
  // should have begun (the end of the text when it ended first). Failures are placed here.
  std::size_t ElementStart() const { return start_; }
  std::size_t Depth() const { return depth_; }

 private:
  void SkipToElement();
  std::size_t EndOfProcessingInstruction(std::size_t from) const;
  std::size_t EndOfComment(std::size_t from) const;
  std::size_t EndOfName(std::size_t from) const;
  Element ReadEndTag();
  Element ReadStartTag();
  void ReadLeafEnd(std::string_view name, std::size_t at);
  [[noreturn]] void Mismatch() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::array<std::string_view, kMaxDepth> open_{};
  std::size_t depth_ = 0;
};

// The position of the first ">" or NUL byte in [from, end), or end.
const char* FindTagEnd(const char* from, const char* end);

}  // namespace qvtl::packet
