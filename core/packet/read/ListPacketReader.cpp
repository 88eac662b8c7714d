// Reading a list file: the packet frame, the fields, the table properties and the rows, in one
// forward pass over the text with no document tree.
#include "core/packet/read/ListPacketReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "core/base/AsciiText.h"
#include "core/base/ParallelParts.h"
#include "core/packet/PacketMessages.h"
#include "core/packet/PacketVocabulary.h"
#include "core/packet/ValueText.h"
#include "core/packet/read/PacketEncoding.h"
#include "core/packet/read/PacketMarkup.h"
#include "core/platform/Process.h"
#include "core/table/KeyCompare.h"

namespace qvtl {

using ascii::EqualIgnoringCase;
using packet::AttributeList;
using packet::Element;
using packet::ElementKind;
using packet::ValueFormat;
using packet_messages::kInvalidFieldType;
using packet_messages::kInvalidParameter;
using packet_messages::kMismatch;

MissingDataPacketError::MissingDataPacketError() : Error(std::string(packet_messages::kMissingDataPacket)) {}

namespace {

constexpr std::size_t kNpos = AttributeList::npos;
constexpr std::size_t kMaxFieldNameBytes = 31;
constexpr std::size_t kMaxKeyFields = 16;

// What reading needs of a field besides its FieldDescriptor.
struct FieldReading {
  std::string attributeName;  // the name of its values in the rows
  bool tagForm = false;       // values are child elements of the row
  bool textMemo = false;      // a "bin.hex" field with SUBTYPE exactly "Text"
  bool hasWidth = false;
  ValueFormat format;
};

struct DeclaredKey {
  std::vector<std::int64_t> elements;
  bool primary = false;
  std::size_t declaredAt = 0;  // the element that declares it, for a failure's place
};

// A PARAM element: a property with its own type.
struct Param {
  std::string name;
  FieldType type;
  std::string_view value;
};

// Names are written with their special characters escaped; the reader takes them back.
std::string DecodedName(std::string_view raw) {
  std::string name;
  if (raw.find('&') == std::string_view::npos) {
    name.assign(raw);
  } else {
    packet::DecodeReferences(raw, name);
    name.resize(std::min(name.size(), name.find('\0')));
  }
  return name;
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Reads rows into the table's rows: their states and values. Each thread that reads rows has
// its own, with its own markup scanner and value reader.
class RowReader {
 public:
  RowReader(packet::MarkupScanner& markup, packet::ValueReader& values,
            const std::vector<FieldReading>& fields, bool hasTagForm)
      : markup_(markup), values_(values), fields_(fields), hasTagForm_(hasTagForm) {}

  // The row's RowState, 0 without one. Takes the row's attributes, which ReadValues reads.
  std::uint8_t ReadState(const Element& row);
  // The row's values into `values` (a row of nulls), and the rest of the row after its tag.
  void ReadValues(const Element& row, Value* values);

 private:
  void ReadTagFormValues(const Element& row, Value* values);
  [[noreturn]] void Fail(std::string_view message) const {
    packet_messages::FailAt(message, markup_.ElementStart());
  }

  packet::MarkupScanner& markup_;
  packet::ValueReader& values_;
  const std::vector<FieldReading>& fields_;
  const bool hasTagForm_;
  AttributeList attributes_;
  const ValueFormat rowStateFormat_ = ValueFormat::ForProperty(field_types::kI4);
};

std::uint8_t RowReader::ReadState(const Element& row) {
  attributes_.Parse(row.attributes);
  std::uint8_t state = 0;
  if (std::size_t i = attributes_.Find("RowState"); i != kNpos) {
    Value number = values_.Read(attributes_[i].value, rowStateFormat_);
    if (!number.IsNull()) state = static_cast<std::uint8_t>(number.Integer() & 0xFF);
  }
  return state;
}

void RowReader::ReadValues(const Element& row, Value* values) {
  const std::size_t columns = fields_.size();
  for (std::size_t column = 0; column < columns; ++column) {
    const FieldReading& field = fields_[column];
    if (field.tagForm) continue;
    // Rows as the writer writes them hold the field's attribute at the field's position.
    std::size_t i = attributes_.Find(field.attributeName, column);
    if (i != kNpos)
      values[column] = values_.Read(attributes_[i].value, field.format, attributes_[i].hasReference);
  }
  if (hasTagForm_) {
    ReadTagFormValues(row, values);
  } else if (row.kind == ElementKind::Start && markup_.Next().kind != ElementKind::End) {
    Fail(kMismatch);  // a row with child elements
  }
}

// The values of tag-form fields: one leaf per such field, in column order, named after it.
void RowReader::ReadTagFormValues(const Element& row, Value* values) {
  if (row.kind != ElementKind::Start) Fail(kMismatch);
  for (std::size_t column = 0; column < fields_.size(); ++column) {
    const FieldReading& field = fields_[column];
    if (!field.tagForm) continue;
    Element child = markup_.Next();
    if (child.kind != ElementKind::Leaf || child.name != field.attributeName) Fail(kMismatch);
    values[column] = child.emptyTag ? Value::Null() : values_.Read(child.text, field.format);
  }
  if (markup_.Next().kind != ElementKind::End) Fail(kMismatch);
}

// A stretch of the rows text read on a thread of its own, into table rows set aside for it.
struct RowPiece {
  std::size_t begin = 0;      // just after a ">"
  std::size_t end = 0;        // the next piece's begin, or the end of the text
  std::size_t firstRow = 0;   // the first table row set aside for it
  std::size_t room = 0;       // rows set aside: its ">" bytes, since every row ends a tag with one
  std::size_t rows = 0;       // rows read
  std::size_t stoppedAt = 0;  // where its reading stopped
  bool endOfRows = false;     // it read the end tag of ROWDATA
  bool overran = false;       // more rows than its ">" bytes: it did not begin between two elements
  bool failed = false;
  TextArena arena;  // decoded values
};

class PacketReader {
 public:
  PacketReader(std::string_view text, ListTable& table, const RowSplit& split)
      : text_(text), markup_(text), table_(table), values_(table.Arena(), text), split_(split) {}

  void Read() {
    ReadMetadata();
    ApplyKeys();
    FindAutoIncrementField();
    ReadRows();
    FinishAutoIncrement();
    CheckUniqueKeys();
  }

 private:
  void ReadMetadata();
  void ReadFields();
  void ReadField(const Element& element);
  void AddFieldProperty(FieldDescriptor& field, FieldReading& reading, std::string name, FieldType type,
                        std::string_view raw);
  void ReadTableProperties(const Element& params);
  void AddTableProperty(std::string name, FieldType type, std::string_view raw);
  Param ReadParam(const Element& element);
  std::vector<KeyField> KeyFieldsOf(const DeclaredKey& key) const;
  void ApplyKeys();
  void FindAutoIncrementField();
  void FinishAutoIncrement();
  void ReadRows();
  void ReadRowsInOrder(std::size_t rowsBegin);
  std::size_t ReserveRowsAhead(std::size_t rowsBegin);
  std::size_t ReadRowsInPieces(std::size_t rowsBegin);
  std::vector<RowPiece> SplitRows(std::size_t rowsBegin, unsigned threads) const;
  std::size_t PieceStart(std::size_t from, std::size_t within) const;
  bool SetAsideRows(std::vector<RowPiece>& pieces, std::size_t rowsBegin, unsigned threads);
  void ReadPiece(RowPiece& piece, bool first, bool last);
  bool JoinPieces(std::vector<RowPiece>& pieces, const std::exception_ptr& failure);
  void MoveRows(std::size_t from, std::size_t count, std::size_t to);
  void CheckUniqueKeys() const;
  // Ends the read with `message`, placed at the element being read.
  [[noreturn]] void Fail(std::string_view message) const {
    packet_messages::FailAt(message, markup_.ElementStart());
  }

  std::string_view text_;
  packet::MarkupScanner markup_;
  ListTable& table_;
  packet::ValueReader values_;
  const RowSplit& split_;
  AttributeList attributes_;
  std::vector<FieldReading> reading_;
  bool hasTagForm_ = false;
  std::optional<DeclaredKey> defaultOrder_;
  std::vector<DeclaredKey> keys_;
  std::optional<std::int64_t> autoIncValue_;
};

// The frame up to the end tag of METADATA: [DATAPACKET] METADATA FIELDS ... [PARAMS].
void PacketReader::ReadMetadata() {
  Element element = markup_.Next();
  if (element.kind == ElementKind::Start && element.Is("DATAPACKET")) element = markup_.Next();
  if (element.kind != ElementKind::End && element.Is("ROWDATA")) Fail(packet_messages::kNoMetaData);
  if (element.kind != ElementKind::Start || !element.Is("METADATA")) Fail(kMismatch);
  ReadFields();
  for (;;) {
    element = markup_.Next();
    if (element.kind == ElementKind::End) return;  // of METADATA
    if (element.Is("PARAMS")) {
      ReadTableProperties(element);
    } else {
      markup_.SkipContent(element);  // nothing of this program's; the lists never hold any
    }
  }
}

void PacketReader::ReadFields() {
  Element fields = markup_.Next();
  if (fields.kind != ElementKind::Start || !fields.Is("FIELDS")) Fail(kMismatch);
  for (;;) {
    Element element = markup_.Next();
    if (element.kind == ElementKind::End) break;
    ReadField(element);
  }
  if (table_.fields.empty()) Fail(kMismatch);
}

void PacketReader::ReadField(const Element& element) {
  const std::size_t fieldStart = markup_.ElementStart();
  attributes_.Parse(element.attributes);
  FieldDescriptor field;
  FieldReading reading;
  std::size_t name = attributes_.Take("attrname");
  if (name == kNpos) {
    name = attributes_.Take("tagname");
    if (name == kNpos) Fail(kMismatch);
    reading.tagForm = true;
    hasTagForm_ = true;
  }
  reading.attributeName = DecodedName(attributes_[name].value);
  std::size_t fieldName = attributes_.Take("fieldname");
  field.name = fieldName == kNpos ? reading.attributeName : DecodedName(attributes_[fieldName].value);
  if (field.name.size() > kMaxFieldNameBytes) field.name.resize(kMaxFieldNameBytes);

  std::size_t typeText = attributes_.Take("fieldtype");
  if (typeText == kNpos) Fail(kInvalidFieldType);
  std::optional<FieldType> type = packet::FieldTypeFromText(attributes_[typeText].value);
  if (!type || type->Array()) Fail(kInvalidFieldType);
  field.type = *type;

  for (const packet::FieldFlagAttribute& flag : packet::kFieldFlagAttributes) {
    std::size_t i = attributes_.Take(flag.name);
    if (i != kNpos && EqualIgnoringCase(attributes_[i].value, "true")) field.flags |= flag.bit;
  }

  for (std::size_t i = 0; i < attributes_.Size(); ++i) {
    const packet::Attribute& attribute = attributes_[i];
    if (attribute.consumed) continue;
    AddFieldProperty(field, reading, std::string(attribute.name), packet::PropertyTypeForName(attribute.name),
                     attribute.value);
  }
  if (element.kind == ElementKind::Start) {
    for (;;) {
      Element child = markup_.Next();
      if (child.kind == ElementKind::End) break;
      Param param = ReadParam(child);
      AddFieldProperty(field, reading, std::move(param.name), param.type, param.value);
    }
  }

  const bool needsWidth = field.type.Class() == FieldClass::String ||
                          (field.type.Class() == FieldClass::Bytes && field.subtype == kSubtypeNone);
  // A width of 0 or less would cut every value away and not come back from the writer.
  if (needsWidth && (!reading.hasWidth || field.width <= 0))
    packet_messages::FailAt(kInvalidParameter, fieldStart);
  reading.format = ValueFormat::ForField(field, reading.textMemo);
  table_.fields.push_back(std::move(field));
  reading_.push_back(std::move(reading));
}

void PacketReader::AddFieldProperty(FieldDescriptor& field, FieldReading& reading, std::string name,
                                    FieldType type, std::string_view raw) {
  const Value value = values_.Read(raw, ValueFormat::ForProperty(type));
  auto is = [&name](std::string_view known) { return EqualIgnoringCase(name, known); };
  if (is("WIDTH") || is("ELEMENTS")) {
    field.width = ClampToInt(packet::IntegerOf(value, type));
    reading.hasWidth = true;
    return;
  }
  if (is("DECIMALS")) {
    field.decimals = ClampToInt(packet::IntegerOf(value, type));
    return;
  }
  if (is("CALCULATED")) {
    field.calculated = packet::TruthOf(value, type);
    return;
  }
  if (is("SUBTYPE")) {
    if (type.Class() != FieldClass::String) Fail(kInvalidParameter);
    const std::string_view subtype = value.Bytes();
    reading.textMemo = subtype == "Text";
    field.subtype = packet::SubtypeFromName(subtype);
    if (field.subtype == kSubtypeAutoinc) field.flags |= kFieldReadOnly;
    if (field.subtype != kSubtypeUnnamed) return;
  }
  field.properties.push_back(TableProperty{std::move(name), type, value});
}

Param PacketReader::ReadParam(const Element& element) {
  if (element.kind != ElementKind::Leaf || !element.Is("PARAM")) Fail(kMismatch);
  attributes_.Parse(element.attributes);
  std::size_t name = attributes_.Find("Name");
  std::size_t value = attributes_.Find("Value");
  if (name == kNpos || value == kNpos) Fail(kMismatch);
  FieldType type = field_types::kString;
  if (std::size_t typeText = attributes_.Find("Type"); typeText != kNpos) {
    type = packet::FieldTypeFromText(attributes_[typeText].value).value_or(field_types::kString);
  }
  // Any Roundtrip attribute, "False" included, marks the property.
  type = type.WithRoundtrip(attributes_.Find("Roundtrip") != kNpos);
  return Param{DecodedName(attributes_[name].value), type, attributes_[value].value};
}

void PacketReader::ReadTableProperties(const Element& params) {
  attributes_.Parse(params.attributes);
  for (std::size_t i = 0; i < attributes_.Size(); ++i) {
    const packet::Attribute& attribute = attributes_[i];
    AddTableProperty(std::string(attribute.name), packet::PropertyTypeForName(attribute.name),
                     attribute.value);
  }
  if (params.kind != ElementKind::Start) return;
  for (;;) {
    Element child = markup_.Next();
    if (child.kind == ElementKind::End) return;
    Param param = ReadParam(child);
    AddTableProperty(std::move(param.name), param.type, param.value);
  }
}

void PacketReader::AddTableProperty(std::string name, FieldType type, std::string_view raw) {
  const Value value = values_.Read(raw, ValueFormat::ForProperty(type));
  auto is = [&name](std::string_view known) { return EqualIgnoringCase(name, known); };
  auto elements = [&value] {
    return std::vector<std::int64_t>(value.Elements().begin(), value.Elements().end());
  };
  if (is("DEFAULT_ORDER")) {
    if (!type.Array()) Fail(kInvalidParameter);
    defaultOrder_ = DeclaredKey{elements(), false, markup_.ElementStart()};
  } else if (is("PRIMARY_KEY") || is("UNIQUE_KEY")) {
    if (!type.Array()) Fail(kInvalidParameter);
    keys_.push_back(DeclaredKey{elements(), is("PRIMARY_KEY"), markup_.ElementStart()});
  } else if (is("CHANGE_LOG")) {
    if (!type.Array() || type.Width() != 4 || value.Count() < 3) Fail(kInvalidParameter);
    std::span<const std::int64_t> log = value.Elements();
    table_.changeLog.clear();
    for (std::size_t i = 0; i + 3 <= log.size(); i += 3) {
      table_.changeLog.push_back(ChangeLogEntry{static_cast<std::uint32_t>(log[i]),
                                                static_cast<std::uint32_t>(log[i + 1]),
                                                static_cast<std::uint32_t>(log[i + 2])});
    }
    return;
  } else if (is("AUTOINCVALUE")) {
    if (!value.IsNull()) autoIncValue_ = packet::IntegerOf(value, type);
    return;
  } else if (is("LCID")) {
    table_.SetLocale(static_cast<std::uint32_t>(packet::IntegerOf(value, type)) & 0xFFFFu);
  } else if (is("READONLY")) {
    table_.readOnly = table_.readOnly || packet::TruthOf(value, type);
  } else if (is("DISABLE_INSERTS")) {
    if (type.Class() == FieldClass::Boolean && packet::TruthOf(value, type)) table_.insertsDisabled = true;
  } else if (is("DATASET_DELTA") || is("DELTA")) {
    table_.changeSet = true;
  } else if (is("MD_FIELDLINKS") || is("BDEDOMAIN_CL") || is("BDERECORD_CL") || is("BDEDEFAULT_CL")) {
    return;  // nested tables and their constraints: not kept
  }
  table_.properties.push_back(TableProperty{std::move(name), type, value});
}

// Field numbers from 1, plus 32768 for a descending and 16384 for a case-insensitive field.
std::vector<KeyField> PacketReader::KeyFieldsOf(const DeclaredKey& key) const {
  std::vector<KeyField> fields;
  for (std::int64_t element : key.elements) {
    const auto word = static_cast<std::uint32_t>(element) & 0xFFFFu;
    const std::uint32_t number = word & packet::kKeyFieldNumberBits;
    // A key over a field the table does not have cannot order or check anything.
    if (number == 0 || number > table_.fields.size())
      packet_messages::FailAt(kInvalidParameter, key.declaredAt);
    fields.push_back(KeyField{static_cast<int>(number - 1), (word & packet::kKeyDescendingFlag) != 0,
                              (word & packet::kKeyCaseInsensitiveFlag) != 0});
  }
  return fields;
}

void PacketReader::ApplyKeys() {
  if (defaultOrder_) table_.defaultOrder = KeyOrder{KeyFieldsOf(*defaultOrder_), false, false, true};
  std::optional<KeyOrder>& order = table_.defaultOrder;
  for (const DeclaredKey& key : keys_) {
    std::vector<KeyField> fields = KeyFieldsOf(key);
    if (order && order->fields == fields) {
      order->unique = true;
      order->primary = order->primary || key.primary;
      continue;
    }
    if (key.primary && order && order->fields.size() + fields.size() <= kMaxKeyFields) {
      for (const KeyField& field : fields) {
        auto sameColumn = [&field](const KeyField& f) { return f.column == field.column; };
        if (std::none_of(order->fields.begin(), order->fields.end(), sameColumn))
          order->fields.push_back(field);
      }
      order->unique = true;
    }
    table_.uniqueKeys.push_back(KeyOrder{std::move(fields), true, key.primary, true});
  }
}

void PacketReader::FindAutoIncrementField() {
  for (std::size_t i = 0; i < table_.fields.size(); ++i) {
    const FieldDescriptor& field = table_.fields[i];
    if (field.subtype == kSubtypeAutoinc && field.type == field_types::kI4) {
      table_.autoIncrement = AutoIncrement{static_cast<int>(i), 0};
      return;
    }
  }
}

void PacketReader::FinishAutoIncrement() {
  if (!table_.autoIncrement) return;
  AutoIncrement& counter = *table_.autoIncrement;
  if (autoIncValue_) {
    counter.nextValue = static_cast<std::int32_t>(*autoIncValue_);
    return;
  }
  // Without a stored next value, continue after the highest loaded one.
  std::int64_t highest = 0;
  for (std::size_t row = 0; row < table_.RowCount(); ++row) {
    const Value& value = table_.At(row, static_cast<std::size_t>(counter.column));
    if (!value.IsNull()) highest = std::max(highest, value.Integer());
  }
  counter.nextValue = static_cast<std::int32_t>(std::min<std::int64_t>(highest + 1, INT32_MAX));
}

void PacketReader::ReadRows() {
  Element rowData = markup_.Next();
  if (rowData.kind == ElementKind::End || !rowData.Is("ROWDATA")) Fail(kMismatch);
  if (rowData.kind == ElementKind::Leaf) return;
  const std::size_t rowsBegin = markup_.Position();
  const std::size_t pieces = ReadRowsInPieces(rowsBegin);
  if (split_.piecesRead != nullptr) *split_.piecesRead = pieces;
  if (pieces == 0) ReadRowsInOrder(rowsBegin);
}

void PacketReader::ReadRowsInOrder(std::size_t rowsBegin) {
  RowReader reader(markup_, values_, reading_, hasTagForm_);
  std::size_t reserved = 0;
  for (bool first = true;; first = false) {
    Element row = markup_.Next();
    if (row.kind == ElementKind::End) return;  // of ROWDATA; nothing after it is read
    if (first && !row.Is("ROW")) Fail(kMismatch);
    if (table_.RowCount() == reserved) reserved = ReserveRowsAhead(rowsBegin);
    const std::uint8_t state = reader.ReadState(row);
    reader.ReadValues(row, &table_.At(table_.AppendRow(state), 0));
  }
}

// Room for the rows that the rest of the text promises at the length of the rows so far, so
// that a million rows are not moved while they grow; a wrong guess costs one move more.
std::size_t PacketReader::ReserveRowsAhead(std::size_t rowsBegin) {
  constexpr std::size_t kFirstRows = 1024;
  const std::size_t rows = table_.RowCount();
  const std::size_t remaining = text_.size() - markup_.Position();
  std::size_t estimate = std::min(kFirstRows, remaining / 8 + 1);
  if (rows > 0) {
    const std::size_t rowBytes = std::max<std::size_t>((markup_.Position() - rowsBegin) / rows, 8);
    estimate = rows + remaining / rowBytes + remaining / rowBytes / 16 + 64;
  }
  table_.ReserveRows(estimate);
  return estimate;
}

// Reads the rows in pieces on several threads, each straight into the table rows set aside for
// it. A piece begins just after a ">" and is read as if the reading in order had come to it
// there; that holds when the piece before it ended its last row exactly at that byte, which is
// checked piece by piece in the order of the text. The first failure in that order is the
// failure of the reading in order, at the same byte. Returns the pieces read, or 0 when the rows
// are to be read in order instead: a small text, tag-form fields, one thread, or a piece that
// began inside a tag, comment or text.
std::size_t PacketReader::ReadRowsInPieces(std::size_t rowsBegin) {
  const unsigned threads = split_.threads != 0 ? split_.threads : platform::UsableCores();
  if (hasTagForm_ || threads < 2 || text_.size() - rowsBegin < split_.parallelFrom) return 0;
  std::vector<RowPiece> pieces = SplitRows(rowsBegin, threads);
  if (pieces.size() < 2 || !SetAsideRows(pieces, rowsBegin, threads)) return 0;
  std::exception_ptr failure;
  try {
    ParallelParts::Run(pieces.size(), threads,
                       [&](std::size_t k) { ReadPiece(pieces[k], k == 0, k + 1 == pieces.size()); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (JoinPieces(pieces, failure)) return pieces.size();
  table_.TruncateRows(0);
  return 0;
}

// Pieces of about equal length, a few for each thread so that a slow one holds the others up
// less. Each but the first begins just after a ">" from its share of the text on: the first one
// of "/><", as the writer ends one row and begins the next, within the share, else the first.
std::vector<RowPiece> PacketReader::SplitRows(std::size_t rowsBegin, unsigned threads) const {
  constexpr std::size_t kPiecesPerThread = 4;
  const std::size_t length = text_.size() - rowsBegin;
  const std::size_t count = std::min<std::size_t>(std::size_t{threads} * kPiecesPerThread,
                                                  length / std::max<std::size_t>(split_.leastPiece, 1));
  std::vector<RowPiece> pieces;
  if (count < 2) return pieces;
  const std::size_t step = length / count;
  std::size_t begin = rowsBegin;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t next = PieceStart(std::max(rowsBegin + k * step, begin), step);
    if (next >= text_.size()) break;
    pieces.emplace_back().begin = begin;
    pieces.back().end = next;
    begin = next;
  }
  pieces.emplace_back().begin = begin;
  pieces.back().end = text_.size();
  return pieces;
}

// Just after the first "/>" that whitespace or nothing parts from a "<", as a row ends where the
// next begins, in the first bytes from `from` on (at most `within` of them); else just after the
// first ">" from `from` on; the end of the text when there is none.
std::size_t PacketReader::PieceStart(std::size_t from, std::size_t within) const {
  constexpr std::size_t kLongestSearch = std::size_t{64} * 1024;
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* const searchEnd = data + std::min(text_.size(), from + std::min(within, kLongestSearch));
  const char* first = nullptr;
  for (const char* p = data + from; p < searchEnd; ++p) {
    p = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(searchEnd - p)));
    if (p == nullptr) break;
    if (first == nullptr) first = p;
    if (p == data || p[-1] != '/') continue;
    const char* next = p + 1;
    while (next < end && ascii::IsSpaceOrControl(*next)) ++next;
    if (next < end && *next == '<') return static_cast<std::size_t>(p - data) + 1;
  }
  if (first == nullptr)
    first = static_cast<const char*>(std::memchr(searchEnd, '>', static_cast<std::size_t>(end - searchEnd)));
  return first == nullptr ? text_.size() : static_cast<std::size_t>(first - data) + 1;
}

// Sets aside table rows for each piece, as many as it has ">" bytes. False when that is more
// than rows of a plausible length would need (a text of ">" in comments, say), which the
// reading in order does not spend memory on.
bool PacketReader::SetAsideRows(std::vector<RowPiece>& pieces, std::size_t rowsBegin, unsigned threads) {
  constexpr std::size_t kLeastRowBytes = 16;
  ParallelParts::Run(pieces.size(), threads, [&](std::size_t k) {
    const char* data = text_.data();
    pieces[k].room = static_cast<std::size_t>(std::count(data + pieces[k].begin, data + pieces[k].end, '>'));
  });
  std::size_t rows = 0;
  for (RowPiece& piece : pieces) {
    piece.firstRow = rows;
    rows += piece.room;
  }
  if (rows > (text_.size() - rowsBegin) / kLeastRowBytes + pieces.size()) return false;
  table_.AppendRows(rows, threads);
  return true;
}

void PacketReader::ReadPiece(RowPiece& piece, bool first, bool last) {
  try {
    packet::MarkupScanner markup = markup_.ContinuedAt(piece.begin);
    packet::ValueReader values(piece.arena, text_);
    RowReader reader(markup, values, reading_, hasTagForm_);
    // The last piece reads on to the end tag of ROWDATA, or to the failure at the text's end.
    const std::size_t stop = last ? std::string_view::npos : piece.end;
    while (markup.Position() < stop) {
      Element row = markup.Next();
      if (row.kind == ElementKind::End) {
        piece.endOfRows = true;
        break;
      }
      if (piece.rows == piece.room) {
        piece.overran = true;
        return;
      }
      if (first && piece.rows == 0 && !row.Is("ROW"))
        packet_messages::FailAt(kMismatch, markup.ElementStart());
      const std::size_t at = piece.firstRow + piece.rows;
      table_.SetRowState(at, reader.ReadState(row));
      reader.ReadValues(row, &table_.At(at, 0));
      ++piece.rows;
    }
    piece.stoppedAt = markup.Position();
  } catch (...) {
    piece.failed = true;
    throw;
  }
}

// Takes the pieces in the order of the text up to the end tag of ROWDATA, their rows closed up
// behind each other. False when a piece did not end exactly where the next one begins.
bool PacketReader::JoinPieces(std::vector<RowPiece>& pieces, const std::exception_ptr& failure) {
  std::size_t rows = 0;
  std::size_t taken = 0;
  for (; taken < pieces.size(); ++taken) {
    const RowPiece& piece = pieces[taken];
    // The lowest piece that failed is the failure that ParallelParts passed on.
    if (piece.failed) std::rethrow_exception(failure);
    MoveRows(piece.firstRow, piece.rows, rows);
    rows += piece.rows;
    if (piece.endOfRows) break;
    if (piece.overran || taken + 1 == pieces.size() || piece.stoppedAt != pieces[taken + 1].begin)
      return false;
  }
  table_.TruncateRows(rows);
  for (std::size_t k = 0; k <= taken && k < pieces.size(); ++k)
    table_.Arena().Absorb(std::move(pieces[k].arena));
  return true;
}

void PacketReader::MoveRows(std::size_t from, std::size_t count, std::size_t to) {
  if (from == to) return;
  const std::size_t columns = table_.ColumnCount();
  for (std::size_t row = 0; row < count; ++row) {
    table_.SetRowState(to + row, table_.RowState(from + row));
    std::copy_n(&table_.At(from + row, 0), columns, &table_.At(to + row, 0));
  }
}

void PacketReader::CheckUniqueKeys() const {
  if (table_.defaultOrder && table_.defaultOrder->unique) CheckUniqueKey(table_, *table_.defaultOrder);
  for (const KeyOrder& key : table_.uniqueKeys) CheckUniqueKey(table_, key);
}

ByteBuffer CopyOf(std::string_view bytes) {
  ByteBuffer copy;
  copy.data = std::make_unique_for_overwrite<char[]>(bytes.size());
  copy.size = bytes.size();
  std::memcpy(copy.data.get(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace

ListTable ReadListPacket(ByteBuffer bytes, std::shared_ptr<const CodePage> codePage) {
  return ReadListPacket(std::move(bytes), std::move(codePage), RowSplit{});
}

ListTable ReadListPacket(ByteBuffer bytes, std::shared_ptr<const CodePage> codePage, const RowSplit& split) {
  if (bytes.size == 0) throw MissingDataPacketError();
  try {
    ListTable table(std::move(codePage));
    packet::PacketText text = packet::PreparePacketText(std::move(bytes), table.Page());
    // The table owns the text, so that string values can point straight into it.
    std::string_view view = table.Arena().Adopt(std::move(text.buffer)).substr(text.start);
    try {
      PacketReader(view, table, split).Read();
    } catch (Error& error) {
      // The reader places failures in the text it reads; the user is told the file's byte.
      if (error.Offset()) error.SetOffset(text.origin.FileOffset(view, *error.Offset(), table.Page()));
      throw;
    }
    return table;
  } catch (const std::bad_alloc&) {
    packet_messages::Fail(packet_messages::kInsufficientMemory);
  } catch (const std::length_error&) {
    packet_messages::Fail(packet_messages::kInsufficientMemory);
  }
}

ListTable ReadListPacket(std::string_view bytes, std::shared_ptr<const CodePage> codePage) {
  if (bytes.empty()) throw MissingDataPacketError();
  ByteBuffer copy;
  try {
    copy = CopyOf(bytes);
  } catch (const std::bad_alloc&) {
    packet_messages::Fail(packet_messages::kInsufficientMemory);
  }
  return ReadListPacket(std::move(copy), std::move(codePage));
}

}  // namespace qvtl
