#include "core/store/ListFieldBinding.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/packet/read/ListPacketReader.h"
#include "core/platform/Collation.h"
#include "core/store/StoreMessages.h"

namespace qvtl {

namespace {

// The program-side type of a loaded field; an empty name: the program does not see the field.
struct DataType {
  std::string_view name;
  int size = 0;
};

std::string_view BytesDataType(std::uint8_t subtype) {
  switch (subtype) {
    case kSubtypeText:
      return "Memo";
    case kSubtypeBinary:
      return "Blob";
    case kSubtypeFormatted:
      return "FmtMemo";
    case kSubtypeOle:
      return "ParadoxOle";
    case kSubtypeGraphics:
      return "Graphic";
    case kSubtypeDBaseOle:
      return "dBaseOle";
    case kSubtypeTypedBinary:
      return "TypedBinary";
    case kSubtypeHMemo:
      return "HugeClob";
    case kSubtypeHBinary:
      return "HugeBlob";
    case kSubtypeNone:
      return "Bytes";
    default:
      return "VarBytes";
  }
}

std::string_view IntegerDataType(const FieldDescriptor& field) {
  const bool isSigned = field.type.Class() == FieldClass::Int;
  switch (field.type.Width()) {
    case 2:
      return isSigned ? "SmallInt" : "Word";
    case 4:
      return isSigned && field.subtype == kSubtypeAutoinc ? "AutoInc" : "Integer";
    case 8:
      return "LargeInt";
    default:
      return {};
  }
}

DataType DataTypeOf(const FieldDescriptor& field) {
  if ((field.flags & kFieldLink) != 0) return {};
  const int width = field.width;
  switch (field.type.Class()) {
    case FieldClass::String:
      return {field.subtype == kSubtypeGuid ? "Guid" : "String", width};
    case FieldClass::WideString:
      return {"WideString", width / 2};
    case FieldClass::Boolean:
      return field.type.Width() == 2 ? DataType{"Boolean", 0} : DataType{};
    case FieldClass::Int:
    case FieldClass::UInt:
      return {IntegerDataType(field), 0};
    case FieldClass::Float:
      if (field.type.Width() != 8) return {};
      return {field.subtype == kSubtypeMoney ? "Currency" : "Float", 0};
    case FieldClass::Fixed:
      return {"BCD", width};
    case FieldClass::FixedFmt:
      return {"FMTBcdField", width};
    case FieldClass::Date:
      return {"Date", 0};
    case FieldClass::Time:
      return {"Time", 0};
    case FieldClass::DateTime:
      return {"DateTime", 0};
    case FieldClass::SqlDateTime:
      return {"SQLTimeStamp", 0};
    case FieldClass::Bytes:
      return {BytesDataType(field.subtype), width};
    default:
      return {};
  }
}

// DataTypes that bind to one another; 0 for a type that is a group of its own, -1 for one
// that no expected field matches.
int GroupOf(std::string_view dataType) {
  struct Member {
    std::string_view name;
    int group;
  };
  static constexpr Member kMembers[] = {
      {"String", 1},   {"FixedChar", 1},   {"Guid", 1},     {"SmallInt", 2},    {"Integer", 2},
      {"Word", 2},     {"AutoInc", 2},     {"Date", 3},     {"Time", 3},        {"DateTime", 3},
      {"Float", 4},    {"Currency", 4},    {"Blob", 5},     {"Memo", 5},        {"Graphic", 5},
      {"FmtMemo", 5},  {"ParadoxOle", 5},  {"dBaseOle", 5}, {"TypedBinary", 5}, {"HugeBlob", 5},
      {"HugeClob", 5}, {"WideString", -1},
  };
  for (const Member& member : kMembers) {
    if (member.name == dataType) return member.group;
  }
  return 0;
}

bool SameGroup(std::string_view expected, std::string_view loaded) {
  const int group = GroupOf(expected);
  if (group < 0) return false;
  if (group == 0) return expected == loaded;
  return GroupOf(loaded) == group;
}

// An expected string must fit into the loaded field; byte and BCD sizes must be equal.
bool SizeFits(const ExpectedField& wanted, int loadedSize) {
  if (wanted.dataType == "String") return loadedSize >= wanted.size;
  if (wanted.dataType == "BCD" || wanted.dataType == "Bytes" || wanted.dataType == "VarBytes") {
    return loadedSize == wanted.size;
  }
  return true;
}

// The names by which the program knows the fields: the second of two fields with the same
// name gets "_1" appended, a third "_2", and so on. Equal names are counted by their sort keys,
// which are equal exactly when the names compare equal: one key per field, not a comparison
// with every earlier one.
std::vector<std::string> ProgramNames(const ListTable& table, const Collation& collation) {
  std::vector<std::string> names;
  names.reserve(table.fields.size());
  std::unordered_map<std::string, int> seen;
  seen.reserve(table.fields.size());
  std::string key;
  for (const FieldDescriptor& field : table.fields) {
    key.clear();
    collation.AppendSortKey(field.name, true, key);
    const int earlier = seen[key]++;
    names.push_back(earlier == 0 ? field.name : field.name + "_" + std::to_string(earlier));
  }
  return names;
}

}  // namespace

std::vector<std::size_t> BindListFields(ListTable& table, std::string_view componentName,
                                        std::span<const ExpectedField> expected) {
  table.componentName = std::string(componentName);
  auto fail = [&](const std::string& message) { throw Error(TableMessage(componentName, message)); };
  // Field names compare by the system's case-insensitive comparison, not the table's locale.
  std::shared_ptr<const Collation> collation = Collation::ForLcid(0, table.SharedPage());
  const std::vector<std::string> names = ProgramNames(table, *collation);

  std::vector<std::size_t> columns;
  columns.reserve(expected.size());
  for (const ExpectedField& wanted : expected) {
    std::optional<std::size_t> column;
    DataType loaded;
    for (std::size_t i = 0; i < table.fields.size() && !column; ++i) {
      DataType type = DataTypeOf(table.fields[i]);
      if (!type.name.empty() && collation->Compare(names[i], wanted.name, true) == 0) {
        column = i;
        loaded = type;
      }
    }
    if (!column) fail(store_messages::FieldNotFound(wanted.name));
    if (!SameGroup(wanted.dataType, loaded.name)) {
      fail(store_messages::TypeMismatch(wanted.name, wanted.dataType, loaded.name));
    }
    if (!SizeFits(wanted, loaded.size))
      fail(store_messages::SizeMismatch(wanted.name, wanted.size, loaded.size));
    columns.push_back(*column);
  }
  return columns;
}

LoadedList LoadListPacket(ByteBuffer bytes, std::string_view componentName,
                          std::span<const ExpectedField> expected, std::shared_ptr<const CodePage> codePage) {
  ListTable table = [&] {
    try {
      return ReadListPacket(std::move(bytes), std::move(codePage));
    } catch (const MissingDataPacketError& empty) {
      throw Error(TableMessage(componentName, empty.what()));
    }
  }();
  std::vector<std::size_t> columns = BindListFields(table, componentName, expected);
  return LoadedList{std::move(table), std::move(columns)};
}

}  // namespace qvtl
