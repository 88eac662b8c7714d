/*
 * Turns the packet text into a run of elements by moving one position forward over it. Next()
 * passes over whitespace, processing instructions and comments, then lets the start tag or end tag
 * reader take the element and move the position past it. The start tag reader looks ahead into the
 * content to tell a leaf from an element with children; only the latter goes on the stack of open
 * names, against which end tags are checked. Splitting attributes is a separate step on the raw
 * text an element carries, so a tag that is only skipped costs no splitting.
 */
#include "core/packet/read/PacketMarkup.h"

#include "core/base/AsciiText.h"
#include "core/packet/PacketMessages.h"
#include "core/platform/ByteSearch.h"

namespace qvtl::packet {

using platform::FindEither;

namespace {

constexpr bool IsNameEnd(char c) { return ascii::IsSpaceOrControl(c) || c == '/' || c == '>' || c == '\0'; }

// Bytes from 0 to 32, which the attribute scan passes over and trims from names.
constexpr bool IsBlankOrNul(char c) { return static_cast<unsigned char>(c) <= 32; }

using platform::FindByte;

}  // namespace

const char* FindTagEnd(const char* from, const char* end) { return FindEither(from, end, '>', '\0'); }

// Reads name, "=", quoted value, over and over, until the text ends or stops having that shape;
// attributes read before that point stay in the list. From `A = "1" B="x&amp;y"` come A with value
// 1, and B with value x&amp;y and hasReference set. Duplicate names are all kept. The items are
// views, so they last only as long as the text behind `raw`.
void AttributeList::Parse(std::string_view raw) {
  items_.clear();
  const char* p = raw.data();
  const char* end = p + raw.size();
  for (;;) {
    while (p < end && IsBlankOrNul(*p)) ++p;
    if (p == end) return;  // the scan for a name reached the closing ">"
    const char* nameBegin = p;
    const char* equals = FindEither(p, end, '=', '=');
    if (equals == end) return;
    const char* nameEnd = equals;
    while (nameEnd > nameBegin && IsBlankOrNul(nameEnd[-1])) --nameEnd;
    p = equals + 1;
    while (p < end && ascii::IsSpaceOrControl(*p)) ++p;
    if (p == end || *p != '"') return;  // the rest of the tag is ignored
    const char* valueBegin = p + 1;
    // One scan finds the closing quote and tells whether a reference comes before it.
    const char* quote = FindEither(valueBegin, end, '"', '&');
    const bool references = quote != end && *quote == '&';
    // The first scan stopped at a "&", so the closing quote is still to be found; `valueBegin`
    // stays put and the value keeps its whole raw length.
    if (references) quote = FindEither(quote, end, '"', '"');
    if (quote == end) return;
    items_.push_back({std::string_view(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin)),
                      std::string_view(valueBegin, static_cast<std::size_t>(quote - valueBegin)), references,
                      false});
    p = quote + 1;
  }
}

namespace {

// Attribute names are a few bytes long: a loop beats a call to memcmp.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// A caller that expects the attributes in a known order can pass the expected position and match
// at the first comparison. With 3 items, a start of 5 becomes 2, and the order tried is 2, 0, 1.
// The empty list must return first, as the remainder by a count of zero is undefined.
std::size_t AttributeList::Find(std::string_view name, std::size_t start) const {
  const std::size_t count = items_.size();
  if (count == 0) return npos;
  if (start >= count) start %= count;
  for (std::size_t i = start; i < count; ++i) {
    if (SameName(items_[i].name, name)) return i;
  }
  for (std::size_t i = 0; i < start; ++i) {
    if (SameName(items_[i].name, name)) return i;
  }
  return npos;
}

// The consumed mark is not looked at by Find, so taking a name twice gives the same attribute, and
// a later duplicate of it stays unmarked.
std::size_t AttributeList::Take(std::string_view name) {
  std::size_t i = Find(name);
  if (i != npos) items_[i].consumed = true;
  return i;
}

void MarkupScanner::Mismatch() const { packet_messages::FailAt(packet_messages::kMismatch, start_); }

Element MarkupScanner::Next() {
  SkipToElement();
  if (text_[pos_ + 1] == '/') return ReadEndTag();
  return ReadStartTag();
}

void MarkupScanner::SkipContent(const Element& start) {
  if (start.kind != ElementKind::Start) return;
  // `start` is already on the stack, so depth_ is at least 1 here and `outer` is the depth once
  // its end tag is read. Comparing depths rather than names lets children of the same name nest
  // inside.
  const std::size_t outer = depth_ - 1;
  for (;;) {
    Element element = Next();
    if (element.kind == ElementKind::End && depth_ == outer) return;
  }
}

void MarkupScanner::SkipToElement() {
  for (;;) {
    while (pos_ < text_.size() && ascii::IsSpaceOrControl(text_[pos_])) ++pos_;
    // Set anew after each skipped instruction or comment, so a failure is placed at the construct
    // being read and not at the one before it.
    start_ = pos_;
    // Demanding a byte after the "<" is what lets Next() and the code below read `pos_ + 1`
    // unchecked.
    if (pos_ + 1 >= text_.size() || text_[pos_] != '<') Mismatch();
    char next = text_[pos_ + 1];
    if (next == '?') {
      pos_ = EndOfProcessingInstruction(pos_ + 2);
    } else if (next == '!') {
      pos_ = EndOfComment(pos_ + 2);
    } else {
      return;
    }
  }
}

// Gives the position just past the closing ">". Whitespace may stand between "?" and ">", and a
// "?" followed by anything else is content, so the search goes on from the next byte.
std::size_t MarkupScanner::EndOfProcessingInstruction(std::size_t from) const {
  for (std::size_t i = from; i < text_.size(); ++i) {
    char c = text_[i];
    if (c == '\0') break;
    if (c != '?') continue;
    std::size_t j = i + 1;
    while (j < text_.size() && ascii::IsSpaceOrControl(text_[j])) ++j;
    if (j < text_.size() && text_[j] == '>') return j + 1;
  }
  Mismatch();
}

std::size_t MarkupScanner::EndOfComment(std::size_t from) const {
  // The comment ends at "-", "-", ">", with whitespace allowed between the three.
  auto skipWhitespace = [this](std::size_t i) {
    while (i < text_.size() && ascii::IsSpaceOrControl(text_[i])) ++i;
    return i;
  };
  // Each "-" is tried as the first of the closing pair. In "--->" the try at the first dash fails
  // on the third, and the try at the second succeeds.
  for (std::size_t i = from; i < text_.size(); ++i) {
    char c = text_[i];
    if (c == '\0') break;
    if (c != '-') continue;
    std::size_t j = skipWhitespace(i + 1);
    if (j >= text_.size() || text_[j] != '-') continue;
    j = skipWhitespace(j + 1);
    if (j < text_.size() && text_[j] == '>') return j + 1;
  }
  Mismatch();
}

// The returned position always holds a byte, which callers index without a check: a name cut off
// by the end of the text or by NUL fails here.
std::size_t MarkupScanner::EndOfName(std::size_t from) const {
  std::size_t i = from;
  while (i < text_.size() && !IsNameEnd(text_[i])) ++i;
  if (i == text_.size() || text_[i] == '\0') Mismatch();
  return i;
}

Element MarkupScanner::ReadEndTag() {
  if (depth_ == 0) Mismatch();
  std::string_view name = open_[depth_ - 1];
  ReadLeafEnd(name, pos_);
  --depth_;
  return Element{ElementKind::End, name, {}, {}, false};
}

// Reads the end tag of `name` at `at` ("</name>", whitespace allowed before the ">").
void MarkupScanner::ReadLeafEnd(std::string_view name, std::size_t at) {
  std::size_t nameBegin = at + 2;
  std::size_t nameEnd = EndOfName(nameBegin);
  if (text_.substr(nameBegin, nameEnd - nameBegin) != name) Mismatch();
  std::size_t i = nameEnd;
  while (i < text_.size() && ascii::IsSpaceOrControl(text_[i])) ++i;
  if (i == text_.size() || text_[i] != '>') Mismatch();
  pos_ = i + 1;
}

Element MarkupScanner::ReadStartTag() {
  if (depth_ >= kMaxDepth) Mismatch();
  const std::size_t nameBegin = pos_ + 1;
  const std::size_t nameEnd = EndOfName(nameBegin);
  const char* base = text_.data();
  const char* tagEnd = FindTagEnd(base + nameEnd, base + text_.size());
  if (tagEnd == base + text_.size() || *tagEnd == '\0') Mismatch();
  const auto close = static_cast<std::size_t>(tagEnd - base);

  Element element;
  element.name = text_.substr(nameBegin, nameEnd - nameBegin);
  // In "<X/>" the "/" also ends the name, so nameEnd is 2 and close is 3; contentEnd becomes 2 and
  // the whitespace check below has nothing to look at.
  element.emptyTag = close > nameEnd && text_[close - 1] == '/';
  const std::size_t contentEnd = element.emptyTag ? close - 1 : close;
  if (text_[nameEnd] == ' ') {
    element.attributes = text_.substr(nameEnd + 1, contentEnd > nameEnd ? contentEnd - nameEnd - 1 : 0);
  } else {
    // Any other byte ending the name allows only whitespace before the tag's end.
    for (std::size_t i = nameEnd; i < contentEnd; ++i) {
      if (!ascii::IsSpaceOrControl(text_[i])) Mismatch();
    }
  }
  pos_ = close + 1;
  if (element.emptyTag) {
    element.kind = ElementKind::Leaf;
    return element;
  }

  // A content of text only (or nothing) makes the element a leaf; anything else opens it.
  std::size_t i = pos_;
  while (i < text_.size() && ascii::IsSpaceOrControl(text_[i])) ++i;
  if (i < text_.size() && text_[i] != '<') {
    const char* lessThan = FindByte(base + i, base + text_.size(), '<');
    if (lessThan == nullptr) Mismatch();
    const auto textEnd = static_cast<std::size_t>(lessThan - base);
    // Text must run straight up to an end tag; text followed by a child element is a fault.
    // Whitespace before the text was dropped, whitespace after it is kept.
    if (textEnd + 1 >= text_.size() || text_[textEnd + 1] != '/') Mismatch();
    element.kind = ElementKind::Leaf;
    element.text = text_.substr(i, textEnd - i);
    ReadLeafEnd(element.name, textEnd);
    return element;
  }
  if (i + 1 < text_.size() && text_[i + 1] == '/') {
    element.kind = ElementKind::Leaf;
    ReadLeafEnd(element.name, i);
    return element;
  }
  // What follows is a child, a comment or the end of the text. So "<A><!-- --></A>" comes out as
  // Start and End, not as a Leaf. The position rests on the next "<", ready for Next().
  element.kind = ElementKind::Start;
  open_[depth_++] = element.name;
  pos_ = i;
  return element;
}

}  // namespace qvtl::packet
