// Reading a list file: the packet frame, the fields, the table properties and the rows, in one
// forward pass over the text with no document tree.
#include "core/packet/read/ListPacketReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "core/base/AsciiText.h"
#include "core/packet/PacketMessages.h"
#include "core/packet/PacketVocabulary.h"
#include "core/packet/ValueText.h"
#include "core/packet/read/PacketEncoding.h"
#include "core/packet/read/PacketMarkup.h"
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

class PacketReader {
 public:
  PacketReader(std::string_view text, ListTable& table)
      : text_(text), markup_(text), table_(table), values_(table.Arena(), text) {}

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
  std::size_t ReserveRowsAhead(std::size_t rowsBegin);
  void ReadRow(const Element& row);
  void ReadTagFormValues(const Element& row, Value* values);
  void CheckUniqueKeys() const;
  // Ends the read with `message`, placed at the element being read.
  [[noreturn]] void Fail(std::string_view message) const {
    packet_messages::FailAt(message, markup_.ElementStart());
  }

  std::string_view text_;
  packet::MarkupScanner markup_;
  ListTable& table_;
  packet::ValueReader values_;
  AttributeList attributes_;
  std::vector<FieldReading> reading_;
  bool hasTagForm_ = false;
  std::optional<DeclaredKey> defaultOrder_;
  std::vector<DeclaredKey> keys_;
  std::optional<std::int64_t> autoIncValue_;
  const ValueFormat rowStateFormat_ = ValueFormat::ForProperty(field_types::kI4);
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
  std::size_t reserved = 0;
  for (bool first = true;; first = false) {
    Element row = markup_.Next();
    if (row.kind == ElementKind::End) return;  // of ROWDATA; nothing after it is read
    if (first && !row.Is("ROW")) Fail(kMismatch);
    if (table_.RowCount() == reserved) reserved = ReserveRowsAhead(rowsBegin);
    ReadRow(row);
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

void PacketReader::ReadRow(const Element& row) {
  attributes_.Parse(row.attributes);
  std::uint8_t state = 0;
  if (std::size_t i = attributes_.Find("RowState"); i != kNpos) {
    Value number = values_.Read(attributes_[i].value, rowStateFormat_);
    if (!number.IsNull()) state = static_cast<std::uint8_t>(number.Integer() & 0xFF);
  }
  Value* values = &table_.At(table_.AppendRow(state), 0);
  const std::size_t columns = reading_.size();
  for (std::size_t column = 0; column < columns; ++column) {
    const FieldReading& field = reading_[column];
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
void PacketReader::ReadTagFormValues(const Element& row, Value* values) {
  if (row.kind != ElementKind::Start) Fail(kMismatch);
  for (std::size_t column = 0; column < reading_.size(); ++column) {
    const FieldReading& field = reading_[column];
    if (!field.tagForm) continue;
    Element child = markup_.Next();
    if (child.kind != ElementKind::Leaf || child.name != field.attributeName) Fail(kMismatch);
    values[column] = child.emptyTag ? Value::Null() : values_.Read(child.text, field.format);
  }
  if (markup_.Next().kind != ElementKind::End) Fail(kMismatch);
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
  if (bytes.size == 0) throw MissingDataPacketError();
  try {
    ListTable table(std::move(codePage));
    packet::PacketText text = packet::PreparePacketText(std::move(bytes), table.Page());
    // The table owns the text, so that string values can point straight into it.
    std::string_view view = table.Arena().Adopt(std::move(text.buffer)).substr(text.start);
    try {
      PacketReader(view, table).Read();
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
