// The packet in pieces formatted side by side, against the whole text written in one go: random
// tables of every field type the writer formats, in every order of rows, cut into pieces of a few
// rows on several threads; and a sink that fails part way.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/QvError.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/table/ListTable.h"
#include "tests/support/WriterTestSupport.h"

namespace qvtl {
namespace {

using namespace field_types;
using testing::MakeField;

// Texts with the bytes that are escaped, bytes of the upper half and plain ones.
std::string RandomText(std::mt19937& random) {
  static constexpr std::string_view kBytes = "aZ0.@ -_<>&'\"\r\n\t\\\xE9\xFF\x80";
  std::string text(random() % 12, ' ');
  for (char& c : text) c = kBytes[random() % kBytes.size()];
  return text;
}

// Fixed-point bytes: sign, decimal places, then the digits.
std::string RandomFixed(std::mt19937& random) {
  std::string bytes{random() % 4 == 0 ? FixedPoint::kSignBit : '\0', static_cast<char>(random() % 4)};
  for (std::size_t i = 0; i < 6; ++i) bytes.push_back(static_cast<char>('0' + random() % 10));
  return bytes;
}

constexpr std::array kFieldTypes = {
    kString, kWideString, kBinHex, kBoolean,  kI1,   kI2,   kI4,       kI8,          kUi1,      kUi2,
    kUi4,    kR8,         kFixed,  kFixedFmt, kDate, kTime, kDateTime, kSqlDateTime, kIntArray, kUIntArray};

// A random table: a text key field first, then fields of random types; rows with nulls and
// every row state; its rows' order chosen by `order`.
enum class RowOrder { Insertion, Declared, ChangeLog, KeptStates };

struct RandomTable {
  ListTable table;
  std::deque<std::vector<std::int64_t>> arrays;  // the elements that array values point to
};

void FillValue(RandomTable& made, std::size_t row, std::size_t column, std::mt19937& random) {
  ListTable& table = made.table;
  Value& value = table.At(row, column);
  if (random() % 10 == 0) {
    value = Value::Null();
    return;
  }
  const FieldType type = table.fields[column].type;
  if (type.Array()) {
    std::vector<std::int64_t>& elements = made.arrays.emplace_back(random() % 4);
    for (std::int64_t& element : elements) element = static_cast<std::int64_t>(random()) - (1 << 30);
    value = Value::OfArray(elements);
    return;
  }
  switch (type.Class()) {
    case FieldClass::String:
    case FieldClass::Bytes:
      value = table.TextValue(RandomText(random));
      break;
    case FieldClass::WideString:
      value = table.TextValue(testing::Utf16le(random() % 2 == 0 ? u"abc" : u"\u00E9\u4E2D<&"));
      break;
    case FieldClass::Fixed:
    case FieldClass::FixedFmt:
      value = table.TextValue(RandomFixed(random));
      break;
    case FieldClass::Float:
      value = Value::OfReal(static_cast<double>(random()) / 7.0 - 1e8);
      break;
    case FieldClass::Date:
      value = Value::OfInteger(19000101 + random() % 1000000);
      break;
    case FieldClass::Time:
      value = Value::OfInteger(random() % 90000000);
      break;
    case FieldClass::DateTime:
    case FieldClass::SqlDateTime:
      value = Value::OfDateTime(19700101 + random() % 500000, random() % 86400000);
      break;
    default:
      value = Value::OfInteger(static_cast<std::int64_t>(random()) - (1ll << 31));
      break;
  }
}

RandomTable MakeRandomTable(std::mt19937& random, std::size_t rows, RowOrder order) {
  RandomTable made;
  ListTable& table = made.table;
  table.fields.push_back(MakeField("Key", kString, 40));
  const std::size_t extra = 1 + random() % 5;
  for (std::size_t i = 0; i < extra; ++i) {
    const FieldType type = kFieldTypes[random() % kFieldTypes.size()];
    table.fields.push_back(
        MakeField("F " + std::to_string(i), type, type.Class() == FieldClass::Fixed ? 8 : 0));
  }
  static constexpr std::array<std::uint8_t, 8> kStates = {0, 0, 0, 0, 1, 2, 4, 8};
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint8_t state = random() % 16 == 0 ? std::uint8_t{32} : kStates[random() % kStates.size()];
    table.AppendRow(state);
    for (std::size_t column = 0; column < table.fields.size(); ++column) FillValue(made, row, column, random);
  }
  table.changeLogging = order == RowOrder::KeptStates;
  if (order == RowOrder::Declared)
    table.defaultOrder = KeyOrder{{KeyField{0, random() % 2 == 0, true}}, true, true, true};
  if (order == RowOrder::ChangeLog) table.changeLog = {{1, 0, 4}, {2, 1, 8}};
  return made;
}

// The pieces as the sink gets them. The sink pauses now and then, as a write to a disk does, so
// that the other threads format pieces ahead and wait for their turns.
std::vector<std::string> Pieces(const ListTable& table, PacketForm form, PieceLayout layout) {
  std::vector<std::string> pieces;
  ListPacketPieces(table, form, layout).WriteTo([&](std::string_view piece) {
    if (pieces.size() % 32 == 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
    pieces.emplace_back(piece);
  });
  return pieces;
}

TEST(ListPacketPieces, PiecesOnSeveralThreadsJoinToTheWholeText) {
  std::mt19937 random(20240318);
  for (int round = 0; round < 32; ++round) {
    const auto order = static_cast<RowOrder>(round % 4);
    const std::size_t rows = round % 12 == 0 ? random() % 3 : random() % 2500;
    const RandomTable made = MakeRandomTable(random, rows, order);
    for (PacketForm form : {PacketForm::PlainXml, PacketForm::Utf8Xml}) {
      const std::string whole = WriteListPacket(made.table, form);
      for (PieceLayout layout :
           {PieceLayout{1, 0}, PieceLayout{3, 1}, PieceLayout{4, 7}, PieceLayout{8, 64}}) {
        const std::vector<std::string> pieces = Pieces(made.table, form, layout);
        std::string joined;
        for (const std::string& piece : pieces) {
          ASSERT_FALSE(piece.empty());
          joined += piece;
        }
        ASSERT_EQ(joined, whole) << "round " << round << ", " << rows << " rows, " << layout.threads
                                 << " threads, " << layout.rowsPerPiece << " rows a piece";
      }
    }
  }
}

// When the sink fails, the pieces before went out in order, none after it, and its error goes on.
TEST(ListPacketPieces, ASinkThatFailsGetsNoLaterPiece) {
  std::mt19937 random(7);
  const RandomTable made = MakeRandomTable(random, 3000, RowOrder::Declared);
  const std::string whole = WriteListPacket(made.table, PacketForm::PlainXml);
  for (std::size_t failing : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{150}}) {
    std::string given;
    std::size_t calls = 0;
    auto sink = [&](std::string_view piece) {
      if (calls++ == failing) throw Error("Disk full.");
      given += piece;
    };
    ListPacketPieces pieces(made.table, PacketForm::PlainXml, PieceLayout{4, 10});
    try {
      pieces.WriteTo(sink);
      FAIL() << "no failure at piece " << failing;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "Disk full.");
    }
    EXPECT_EQ(calls, failing + 1);
    EXPECT_EQ(given, whole.substr(0, given.size()));
  }
}

}  // namespace
}  // namespace qvtl
