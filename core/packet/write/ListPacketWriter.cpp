#include "core/packet/write/ListPacketWriter.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ParallelParts.h"
#include "core/base/QvError.h"
#include "core/packet/PacketMessages.h"
#include "core/packet/PacketVocabulary.h"
#include "core/packet/ValueText.h"
#include "core/packet/write/PacketOutput.h"
#include "core/platform/CodePage.h"
#include "core/platform/Memory.h"
#include "core/platform/Process.h"
#include "core/table/KeyCompare.h"
#include "core/table/ListTable.h"

namespace qvtl {
namespace {

using packet::FieldTypeText;
using packet::IsDroppedPropertyName;
using packet::IsKnownPropertyName;
using packet::SubtypeName;

constexpr std::string_view kPlainHeader = R"(<?xml version="1.0" standalone="yes"?>  )";
constexpr std::string_view kUtf8Header = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )";

// Characters of a field name that cannot stand in an attribute name; each becomes "_". Besides
// the nine of the format, ">" and "=", which would end the row's tag or attribute name, and
// control bytes, which the reader trims from a row's attribute names: with any of them the
// field's values would not be found again, and a list saved once would lose them at its next load.
constexpr std::string_view kNameCharsReplaced = " !#$%()*?>=";

// Rows written to measure the average row before the buffer is sized.
constexpr std::size_t kSampleRows = 64;

// The fieldtype text of a type that can be written; throws for one that cannot.
std::string_view WritableTypeText(FieldType type) {
  if (type.Array() && type.Varying()) throw Error(std::string(writer_messages::kInvalidFieldType));
  std::string_view text = FieldTypeText(type);
  if (text.empty()) throw Error(std::string(writer_messages::kUnsupportedType));
  return text;
}

bool IsWidthWritten(FieldType type) {
  switch (type.Class()) {
    case FieldClass::String:
    case FieldClass::WideString:
    case FieldClass::Fixed:
    case FieldClass::FixedFmt:
      return true;
    case FieldClass::Bytes:
      return type.Varying();
    default:
      return false;
  }
}

// A field as the packet names it.
struct Column {
  FieldType type;
  std::string name;           // converted to UTF-8 in the UTF-8 form
  std::string attrName;       // the name its values go under in ROW elements
  AttributePrefix rowPrefix;  // ` attrName="`
};

// What formats one piece of rows: its own value writer (which keeps scratch text) and buffer.
struct PieceFormatter {
  PieceFormatter(const CodePage& page, PacketForm form) : text(page, form) {}
  packet::ValueWriter text;
  PacketBuffer out;
};

// The formatters of the pieces under way, one per thread, reused from piece to piece so that
// the pieces' buffers stay in memory that is already there. They are made by the thread that
// makes the pool: memory that the other threads allocated would stay in their own heaps, out of
// the rest of the program's reach, once it is freed.
class FormatterPool {
 public:
  FormatterPool(const CodePage& page, PacketForm form, unsigned threads, std::size_t pieceRoom) {
    for (unsigned i = 0; i < threads; ++i) {
      idle_.push_back(std::make_unique<PieceFormatter>(page, form));
      idle_.back()->out.Reserve(pieceRoom);
    }
  }

  // One of the idle formatters: a thread gives its formatter back before it takes another.
  std::unique_ptr<PieceFormatter> Take() {
    const std::lock_guard hold(lock_);
    std::unique_ptr<PieceFormatter> formatter = std::move(idle_.back());
    idle_.pop_back();
    return formatter;
  }
  void Give(std::unique_ptr<PieceFormatter> formatter) {
    formatter->out.Clear();
    const std::lock_guard hold(lock_);
    idle_.push_back(std::move(formatter));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<PieceFormatter>> idle_;
};

// The order in which formatted pieces go to the sink: a piece waits until every piece before it
// has gone (or was given up). Pieces are taken in order, so the first one not yet gone is always
// being formatted or given, and waits for none.
class PieceTurns {
 public:
  void WaitFor(std::size_t piece) {
    std::unique_lock hold(lock_);
    turnCame_.wait(hold, [&] { return next_ == piece; });
  }
  // Called by the piece whose turn it is; `gone` false when it failed, and no later piece goes.
  void Pass(bool gone) {
    {
      const std::lock_guard hold(lock_);
      if (!gone) failed_ = true;
      ++next_;
    }
    turnCame_.notify_all();
  }
  bool Failed() {
    const std::lock_guard hold(lock_);
    return failed_;
  }

 private:
  std::mutex lock_;
  std::condition_variable turnCame_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

class PacketWriter {
 public:
  // Does everything that can fail: the fields and properties are checked and the metadata
  // written, and the rows' order is known.
  PacketWriter(const ListTable& table, PacketForm form)
      : table_(table), form_(form), text_(table.Page(), form) {
    PrepareColumns();
    if (!table_.changeLog.empty() || !table_.defaultOrder || table_.defaultOrder->fields.empty()) {
      orderedRows_.reset();
    } else {
      orderedRows_ = LiveRowsInOrder(table_, *table_.defaultOrder);
    }
    out_.Append(form_ == PacketForm::PlainXml ? kPlainHeader : kUtf8Header);
    out_.Append(R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)");
    for (std::size_t i = 0; i < columns_.size(); ++i) WriteField(table_.fields[i], columns_[i]);
    out_.Append("</FIELDS><PARAMS");
    WriteTableProperties();
    CloseElement("PARAMS");
    out_.Append("</METADATA><ROWDATA>");
  }

  std::string Write() {
    out_.Reserve(out_.Size() + EstimateRowsSize());
    ForEachWrittenRow(0, Positions(),
                      [this](std::size_t row, std::uint8_t state) { WriteRow(text_, out_, row, state); });
    out_.Append(kRowDataEnd);
    return out_.Take();
  }

  // The same text in pieces of the rows of about kPiece bytes, formatted side by side and each
  // given to the sink in its turn: the first with the metadata before its rows, the last with
  // the end after them.
  void WriteTo(const std::function<void(std::string_view)>& sink, const PieceLayout& layout) {
    const std::size_t positions = Positions();
    const std::size_t perPiece = layout.rowsPerPiece != 0 ? layout.rowsPerPiece : RowsPerPiece();
    const std::size_t pieces = (positions + perPiece - 1) / perPiece;
    if (pieces == 0) {
      out_.Append(kRowDataEnd);
      sink(out_.View());
      return;
    }
    const unsigned wanted = layout.threads != 0 ? layout.threads : DefaultThreads();
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(pieces, wanted));
    FormatterPool formatters(table_.Page(), form_, threads, kPiece + kPiece / 4);
    PieceTurns turns;
    ParallelParts::Run(pieces, threads, [&](std::size_t piece) {
      std::unique_ptr<PieceFormatter> formatter = formatters.Take();
      std::exception_ptr failure;
      try {
        PacketBuffer& out = formatter->out;
        if (piece == 0) out.Append(out_.View());
        const std::size_t begin = piece * perPiece;
        ForEachWrittenRow(
            begin, std::min(positions, begin + perPiece),
            [&](std::size_t row, std::uint8_t state) { WriteRow(formatter->text, out, row, state); });
        if (piece == pieces - 1) out.Append(kRowDataEnd);
      } catch (...) {
        failure = std::current_exception();
      }
      turns.WaitFor(piece);
      if (!failure && !turns.Failed()) {
        try {
          if (formatter->out.Size() != 0) sink(formatter->out.View());
        } catch (...) {
          failure = std::current_exception();
        }
      }
      turns.Pass(!failure);
      formatters.Give(std::move(formatter));
      if (failure) std::rethrow_exception(failure);
    });
  }

 private:
  // Large enough that a piece costs one system call among many rows, small enough to stay in
  // the caches: the pieces then reuse memory that is already there.
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  static constexpr std::string_view kRowDataEnd = "</ROWDATA></DATAPACKET>";
  // Threads that format pieces: about as many as the file takes the text from (measured: a
  // write into the file's cache costs a quarter of formatting the piece; more threads only
  // wait for their turns, and hold more pieces).
  static constexpr unsigned kThreads = 4;

  // The two lists are written side by side: with two cores or fewer they take them all already,
  // and pieces formatted ahead would only take turns with the other list's.
  static unsigned DefaultThreads() {
    const unsigned cores = platform::UsableCores();
    return cores > 2 ? std::min(cores, kThreads) : 1;
  }

  void PrepareColumns() {
    columns_.reserve(table_.fields.size());
    for (const FieldDescriptor& field : table_.fields) {
      WritableTypeText(field.type);
      // The row state has its own attribute in every ROW element.
      if (field.name == "RowState") throw Error(std::string(writer_messages::kNotApplicable));
      std::string name = TextName(field.name);
      std::string attrName = UnusedAttributeName(AttributeName(name, columns_.size()));
      AttributePrefix rowPrefix(attrName);
      if (field.type.Class() == FieldClass::String) textColumns_.push_back(columns_.size());
      columns_.push_back(
          Column{ValueType(field), std::move(name), std::move(attrName), std::move(rowPrefix)});
    }
  }

  // The reader takes the values of a "bin.hex" field of the subtype Text (a memo) as text, so
  // they are written as text: in Base64 they would come back as its letters, longer at each save.
  static FieldType ValueType(const FieldDescriptor& field) {
    if (field.type.Class() == FieldClass::Bytes && field.subtype == kSubtypeText) return field_types::kString;
    return field.type;
  }

  std::string TextName(std::string_view name) const {
    return form_ == PacketForm::Utf8Xml ? table_.Page().ToUtf8(name) : std::string(name);
  }

  std::string AttributeName(std::string_view name, std::size_t position) const {
    if (form_ == PacketForm::PlainXml && HasLeadByte(name)) return "xF" + std::to_string(position);
    std::string attrName(name);
    for (char& c : attrName) {
      if (kNameCharsReplaced.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 32) c = '_';
    }
    return attrName;
  }

  // Two fields under one attribute name could not be told apart in a row: the reader would give
  // one field's value to the other. A later one gets "_1", "_2", ... as the program names it,
  // and keeps its own name in `fieldname`.
  std::string UnusedAttributeName(std::string attrName) const {
    auto used = [&](std::string_view candidate) {
      return std::any_of(columns_.begin(), columns_.end(),
                         [&](const Column& column) { return column.attrName == candidate; });
    };
    if (!used(attrName)) return attrName;
    for (int suffix = 1;; ++suffix) {
      std::string candidate = attrName + "_" + std::to_string(suffix);
      if (!used(candidate)) return candidate;
    }
  }

  bool HasLeadByte(std::string_view name) const {
    const CodePage& page = table_.Page();
    if (!page.IsDoubleByte()) return false;
    for (char c : name) {
      if (page.IsLeadByte(static_cast<unsigned char>(c))) return true;
    }
    return false;
  }

  // --- metadata ---

  void WriteField(const FieldDescriptor& field, const Column& column) {
    out_.Append("<FIELD");
    if (column.attrName != column.name) AppendEscapedAttribute("fieldname", column.name);
    AppendEscapedAttribute("attrname", column.attrName);
    AppendAttribute("fieldtype", FieldTypeText(field.type));
    for (const packet::FieldFlagAttribute& flag : packet::kFieldFlagAttributes) {
      if ((field.flags & flag.bit) != 0) AppendAttribute(flag.name, "true");
    }
    const bool bytesOfFixedSize = field.type.Class() == FieldClass::Bytes && !field.type.Varying();
    if (bytesOfFixedSize) WriteNumberProperty("WIDTH", field.type.Width());
    if (std::string_view subtype = SubtypeName(field.subtype); !subtype.empty())
      AppendAttribute("SUBTYPE", subtype);
    if (field.decimals != 0) WriteNumberProperty("DECIMALS", field.decimals);
    if (field.width != 0 && IsWidthWritten(field.type)) WriteNumberProperty("WIDTH", field.width);
    if (field.calculated) WriteNumberProperty("CALCULATED", 1);
    for (const TableProperty& property : field.properties)
      WriteProperty(property.name, property.type, property.value);
    CloseElement("FIELD");
  }

  void WriteTableProperties() {
    if (table_.defaultOrder && !table_.defaultOrder->fromFile && !table_.defaultOrder->fields.empty()) {
      WriteProgramOrder(*table_.defaultOrder);
    }
    if (!table_.changeLog.empty()) {
      std::vector<std::int64_t> entries;
      entries.reserve(table_.changeLog.size() * 3);
      for (const ChangeLogEntry& entry : table_.changeLog)
        entries.insert(entries.end(), {entry.row, entry.replaces, entry.kind});
      WriteProperty("CHANGE_LOG", field_types::kUIntArray, Value::OfArray(entries));
    }
    if (table_.autoIncrement) {
      WriteProperty("AUTOINCVALUE", field_types::kI4, Value::OfInteger(table_.autoIncrement->nextValue));
    }
    for (const TableProperty& property : table_.properties)
      WriteProperty(property.name, property.type, property.value);
  }

  // A default order that the program defined, with its key when it is unique.
  void WriteProgramOrder(const KeyOrder& order) {
    std::vector<std::int64_t> flagged;
    std::vector<std::int64_t> plain;
    for (const KeyField& key : order.fields) {
      const std::int64_t number = key.column + 1;
      flagged.push_back(number + (key.descending ? packet::kKeyDescendingFlag : 0) +
                        (key.caseInsensitive ? packet::kKeyCaseInsensitiveFlag : 0));
      plain.push_back(number);
    }
    WriteProperty("DEFAULT_ORDER", field_types::kUIntArray2, Value::OfArray(flagged));
    if (order.primary) {
      WriteProperty("PRIMARY_KEY", field_types::kUIntArray2, Value::OfArray(plain));
    } else if (order.unique) {
      WriteProperty("UNIQUE_KEY", field_types::kUIntArray2, Value::OfArray(plain));
    }
  }

  void WriteNumberProperty(std::string_view name, int number) {
    WriteProperty(name, field_types::kUi2, Value::OfInteger(number));
  }

  // A property of the element whose start tag is open: an attribute when its name is known,
  // else a PARAM child.
  void WriteProperty(std::string_view name, FieldType type, const Value& value) {
    if (IsDroppedPropertyName(name)) return;
    const std::string_view typeText = WritableTypeText(type);
    const std::string writtenName = TextName(name);
    if (IsKnownPropertyName(name)) {
      // After a PARAM child the attribute still goes into the start tag, set off by two spaces.
      out_.Append(children_.Size() == 0 ? " " : "  ");
      out_.Append(writtenName);
      out_.Append("=\"");
      text_.AppendValue(out_, type, value);
      out_.Append("\"");
      return;
    }
    children_.Append("<PARAM Name=\"");
    text_.AppendEscaped(children_, writtenName);
    children_.Append("\" Value=\"");
    text_.AppendValue(children_, type, value);
    children_.Append("\"");
    if (type.Class() != FieldClass::String) {
      children_.Append(" Type=\"");
      children_.Append(typeText);
      children_.Append("\"");
    }
    if (type.Roundtrip()) children_.Append(" Roundtrip=\"True\"");
    children_.Append("/>");
  }

  void AppendAttribute(std::string_view name, std::string_view valueText) {
    out_.Append(" ");
    out_.Append(name);
    out_.Append("=\"");
    out_.Append(valueText);
    out_.Append("\"");
  }

  void AppendEscapedAttribute(std::string_view name, std::string_view bytes) {
    out_.Append(" ");
    out_.Append(name);
    out_.Append("=\"");
    text_.AppendEscaped(out_, bytes);
    out_.Append("\"");
  }

  // Ends the open start tag: as an empty element, or with the PARAM children and the end tag.
  void CloseElement(std::string_view name) {
    if (children_.Size() == 0) {
      out_.Append("/>");
      return;
    }
    out_.Append(">");
    out_.Append(children_.View());
    out_.Append("</");
    out_.Append(name);
    out_.Append(">");
    children_.Clear();
  }

  // --- rows ---

  // The positions of the packet's order: the rows in the default order, or the table's rows
  // (of which only the live ones are written when the change log is empty).
  std::size_t Positions() const { return orderedRows_ ? orderedRows_->size() : table_.RowCount(); }

  // Calls write(row, state) for every row the packet holds at the positions [begin, end), in
  // its order.
  template <typename WriteFn>
  void ForEachWrittenRow(std::size_t begin, std::size_t end, WriteFn write) const {
    if (!table_.changeLog.empty()) {
      for (std::size_t row = begin; row < end; ++row) write(row, table_.RowState(row));
      return;
    }
    const bool keepStates = table_.changeLogging;
    auto stateOf = [&](std::size_t row) { return keepStates ? table_.RowState(row) : std::uint8_t{0}; };
    if (orderedRows_) {
      // Rows in an order of their own lie anywhere in the table and its arena: the values of a
      // row some rows ahead, then the texts of a row a few rows ahead, are asked from memory
      // before they are written, so that the misses overlap instead of coming one by one. (In
      // the loop itself: a helper that only prefetches counts as doing nothing, and vanishes.)
      constexpr std::size_t kValuesAhead = 16;
      constexpr std::size_t kTextsAhead = 8;
      const std::vector<std::size_t>& order = *orderedRows_;
      for (std::size_t i = begin; i < end; ++i) {
        if (i + kValuesAhead < order.size())
          platform::PrefetchForReading(table_.RowValues(order[i + kValuesAhead]).data());
        if (i + kTextsAhead < order.size()) {
          const std::span<const Value> ahead = table_.RowValues(order[i + kTextsAhead]);
          for (std::size_t column : textColumns_) {
            if (!ahead[column].IsNull()) platform::PrefetchForReading(ahead[column].Bytes().data());
          }
        }
        write(order[i], stateOf(order[i]));
      }
      return;
    }
    for (std::size_t row = begin; row < end; ++row) {
      if (table_.IsLive(row)) write(row, stateOf(row));
    }
  }

  void WriteRow(packet::ValueWriter& text, PacketBuffer& out, std::size_t row, std::uint8_t state) const {
    constexpr std::string_view kStateAttribute = " RowState=\"";
    char* cursor = out.Room(4 + kStateAttribute.size() + 4);
    cursor = Copy(cursor, "<ROW");
    if (state != 0) {
      cursor = Copy(cursor, kStateAttribute);
      cursor = std::to_chars(cursor, cursor + 3, state).ptr;
      *cursor++ = '"';
    }
    out.Commit(cursor);
    const std::span<const Value> values = table_.RowValues(row);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!values[i].IsNull()) text.AppendAttribute(out, columns_[i].rowPrefix, columns_[i].type, values[i]);
    }
    out.Append("/>");
  }

  static char* Copy(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

  // The rows' share is measured on a sample of them, spread over the table, so that the buffer
  // rarely has to grow while the rows are written.
  std::size_t EstimateRowsSize() {
    const std::size_t rows = table_.RowCount();
    const std::size_t average = AverageRowSize();
    return 64 + rows * average + rows * average / 16;
  }

  // Rows enough to fill about one piece.
  std::size_t RowsPerPiece() { return std::max<std::size_t>(1, kPiece / AverageRowSize()); }

  // Bytes of a row's text, on average over a sample of rows spread over the table.
  std::size_t AverageRowSize() {
    const std::size_t rows = table_.RowCount();
    if (rows == 0) return 1;
    const std::size_t step = std::max<std::size_t>(1, rows / kSampleRows);
    PacketBuffer sample;
    std::size_t sampled = 0;
    for (std::size_t row = 0; row < rows; row += step, ++sampled)
      WriteRow(text_, sample, row, table_.RowState(row));
    return sample.Size() / sampled + 1;
  }

  const ListTable& table_;
  PacketForm form_;
  packet::ValueWriter text_;
  PacketBuffer out_;
  PacketBuffer children_;  // PARAM children of the element whose start tag is open
  std::vector<Column> columns_;
  std::vector<std::size_t> textColumns_;  // the columns of String fields, whose values point to text
  std::optional<std::vector<std::size_t>> orderedRows_;  // the live rows in the default order
};

}  // namespace

std::string WriteListPacket(const ListTable& table, PacketForm form) {
  return PacketWriter(table, form).Write();
}

struct ListPacketPieces::Writer : PacketWriter {
  using PacketWriter::PacketWriter;
};

ListPacketPieces::ListPacketPieces(const ListTable& table, PacketForm form, PieceLayout layout)
    : writer_(std::make_unique<Writer>(table, form)), layout_(layout) {}

ListPacketPieces::~ListPacketPieces() = default;

void ListPacketPieces::WriteTo(const std::function<void(std::string_view)>& sink) {
  writer_->WriteTo(sink, layout_);
}

}  // namespace qvtl
