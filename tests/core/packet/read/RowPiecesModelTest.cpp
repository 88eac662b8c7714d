// The rows of a list read in pieces on several threads against the same file read in order, the
// plain model: random lists of many rows, with references, empty values, odd row states, rows
// written in other forms, and now and then a fault at a random row. Pieces are forced small, so
// that every case is split many times over, on any machine. Both readings must give the same
// table, or the same message at the same byte.
//
//   QVTL_MODEL_SEED=<first seed> QVTL_MODEL_CASES=<count> build/bin/RowPiecesModelTest
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/table/ListTable.h"
#include "tests/support/ListTexts.h"

namespace qvtl {
namespace {

using Random = std::mt19937_64;
using namespace std::string_literals;

std::size_t Below(Random& random, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}
bool Chance(Random& random, int percent) { return Below(random, 100) < static_cast<std::size_t>(percent); }

// Email and Name cut to their widths, a flag, and a fixed-point number that can be too large.
constexpr std::string_view kFields =
    "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"12\"/>"
    "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"256\"/>"
    "<FIELD attrname=\"Friend\" fieldtype=\"boolean\"/>"
    "<FIELD attrname=\"Count\" fieldtype=\"fixed\" WIDTH=\"4\"/>";

std::string RandomText(Random& random, bool utf8) {
  static const std::vector<std::string> kPieces = {"a",    "Bob",    "x@y.example", " ",      "&amp;", "&lt;",
                                                   "&gt;", "&quot;", "&#009;",      "&#x41;", "&#0;",  "<",
                                                   "ROW",  "=",      "'",           "\xE9"};
  std::string text;
  const std::size_t pieces = Below(random, 6);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::string& piece = kPieces[Below(random, kPieces.size())];
    text += piece == "\xE9" && utf8 ? "\xC3\xA9" : piece;
  }
  return text;
}

std::string RowStateAttribute(Random& random) {
  static const std::vector<std::string> kStates = {"0",   "4",   "8", "2",   "1", "-1",
                                                   "abc", "300", "",  " 12", "36"};
  return " RowState=\"" + kStates[Below(random, kStates.size())] + "\"";
}

std::string Attribute(std::string_view name, const std::string& value) {
  std::string attribute(" ");
  attribute.append(name).append("=\"").append(value).append("\"");
  return attribute;
}

std::string RandomRow(Random& random, bool utf8) {
  std::vector<std::string> attributes;
  if (Chance(random, 30)) attributes.push_back(RowStateAttribute(random));
  if (Chance(random, 90)) attributes.push_back(Attribute("Email", RandomText(random, utf8)));
  if (Chance(random, 70)) attributes.push_back(Attribute("Name", RandomText(random, utf8)));
  if (Chance(random, 80)) attributes.push_back(Attribute("Friend", Chance(random, 50) ? "TRUE" : "FALSE"));
  if (Chance(random, 40)) attributes.push_back(Attribute("Count", std::to_string(Below(random, 9999))));
  if (!attributes.empty() && Chance(random, 10)) std::swap(attributes.front(), attributes.back());
  std::string row = "<ROW";
  for (const std::string& attribute : attributes) row += attribute;
  // Now and then a row in another form than the writer's: with an end tag, or with text.
  const std::size_t form = Below(random, 100);
  if (form < 3) return row + "></ROW>";
  if (form < 4) return row + ">some > text</ROW>";
  if (form < 5) return row + "> <!-- a > b --> </ROW>";
  return row + "/>";
}

std::string Between(Random& random) {
  const std::size_t kind = Below(random, 100);
  if (kind < 5) return "\r\n";
  if (kind < 7) return "  ";
  if (kind < 8) return "<!-- a > b -->";
  if (kind < 9) return "<?pi > ?>";
  if (kind < 10) return "<!-- <ROW Email=\"c\"/><ROW/> -->";
  return "";
}

// One fault in place of a row: each makes the reading in order fail at its own byte.
std::string Fault(Random& random) {
  static const std::vector<std::string> kFaults = {
      "<ROW Email=\"a\"><X/></ROW>"s,  // a row with a child element
      "<ROW Count=\"123456\"/>"s,      // a number too large for its field
      "</FOO>"s,                       // an end tag that closes no open element
      "<ROW Email=\"a\0b\"/>"s,        // a NUL byte where the tag's end is looked for
      "< ROW/>"s,                      // no name
      "<ROW Email=\"a\"></ROWX>"s,     // the wrong end tag
      "text"s,                         // text where an element must begin
  };
  return kFaults[Below(random, kFaults.size())];
}

struct ModelCase {
  std::string text;
  bool utf8 = false;
};

ModelCase RandomList(Random& random) {
  ModelCase list;
  list.utf8 = Chance(random, 15);
  const std::size_t rows = Below(random, 400);
  std::optional<std::size_t> faultAt;
  if (Chance(random, 35)) faultAt = Below(random, rows + 1);
  std::string body;
  for (std::size_t i = 0; i <= rows; ++i) {
    if (faultAt == i) body += Fault(random);
    if (i == rows) break;
    body += Between(random);
    body += i == 0 && Chance(random, 2) ? "<FIRST/>" : RandomRow(random, list.utf8);
  }
  list.text = list.utf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : std::string(testing::kPlainHeader);
  list.text += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + std::string(kFields) +
               "</FIELDS><PARAMS/></METADATA><ROWDATA>" + body;
  const std::size_t ending = Below(random, 100);
  if (ending < 90) {
    list.text += "</ROWDATA></DATAPACKET>";
  } else if (ending < 95) {
    list.text += "</ROWDATA> anything after the rows is not read <ROW";
  } else if (ending < 98) {
    list.text.resize(list.text.size() -
                     Below(random, std::min<std::size_t>(body.size(), 40) + 1));  // cut off
  }  // else: the end tags missing
  return list;
}

// A table, or the message and byte it failed with, as text that tells every value's bytes.
std::string Outcome(const ModelCase& list, const RowSplit& split) {
  ByteBuffer bytes{std::make_unique<char[]>(list.text.size()), list.text.size()};
  std::copy(list.text.begin(), list.text.end(), bytes.data.get());
  try {
    const ListTable table = ReadListPacket(std::move(bytes), nullptr, split);
    std::string shown = std::to_string(table.RowCount()) + " rows\n";
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
      shown += std::to_string(table.RowState(row));
      for (std::size_t column = 0; column < table.ColumnCount(); ++column) {
        const Value& value = table.At(row, column);
        if (value.IsNull()) {
          shown += " null";
        } else if (table.fields[column].type.Class() == FieldClass::Boolean) {
          shown += " [" + std::to_string(value.Integer()) + "]";
        } else {
          shown += " \"" + std::string(value.Bytes()) + "\"";
        }
      }
      shown += "\n";
    }
    return shown;
  } catch (const Error& error) {
    return std::string(error.what()) + " at " + (error.Offset() ? std::to_string(*error.Offset()) : "none");
  }
}

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(RowPiecesModel, RandomListsReadInPiecesAsInOrder) {
  const std::uint64_t first = FromEnvironment("QVTL_MODEL_SEED", 1);
  const std::uint64_t count = FromEnvironment("QVTL_MODEL_CASES", 300);
  std::uint64_t inPieces = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Random random(seed);
    const ModelCase list = RandomList(random);
    RowSplit inOrder;
    inOrder.threads = 1;
    RowSplit split;
    split.parallelFrom = 0;
    split.leastPiece = 1 + Below(random, 200);
    split.threads = static_cast<unsigned>(2 + Below(random, 5));
    std::size_t pieces = 0;
    split.piecesRead = &pieces;
    ASSERT_EQ(Outcome(list, split), Outcome(list, inOrder))
        << "seed " << seed << ", pieces of " << split.leastPiece << " bytes on " << split.threads
        << " threads";
    if (pieces > 1) ++inPieces;
  }
  // Most lists are read in pieces; the others have a piece that began inside a comment, text or
  // tag, or end their rows early, and were read in order.
  EXPECT_GE(inPieces, count / 3) << "of " << count;
}

// A piece that begins just after a ">" inside a comment, a text or a tag does not take the
// rows' place: the rows are read again in order, and every row is there once.
TEST(RowPiecesModel, PiecesThatBeginInsideOtherMarkupGiveTheRowsOnce) {
  std::string rows;
  for (int i = 0; i < 200; ++i) {
    rows += "<ROW Email=\"" + std::to_string(i) + "\"/>";
    if (i % 7 == 0) rows += "<!-- a >> b <ROW Email=\"c\"/><ROW/><ROW/> -->";
    if (i % 11 == 0) rows += "<ROW Name=\"t\">a > b</ROW>";
  }
  const std::string text = testing::Packet(kFields, rows);
  RowSplit split;
  split.parallelFrom = 0;
  split.leastPiece = 16;
  split.threads = 4;
  RowSplit inOrder;
  inOrder.threads = 1;
  const ModelCase list{text, false};
  const std::string expected = Outcome(list, inOrder);
  EXPECT_EQ(expected.substr(0, expected.find('\n')), "219 rows");
  std::size_t pieces = 1;
  split.piecesRead = &pieces;
  EXPECT_EQ(Outcome(list, split), expected);
  EXPECT_EQ(pieces, 0u);
}

}  // namespace
}  // namespace qvtl
