/*
 * Checks that the lookups between the words of a packet and the program's own codes agree in both
 * directions. Field types are turned into text and back, subtype codes are swept over the whole
 * range of a byte, and property names are asked both for their type and for whether they count as
 * known. The tests share no state and can run in any order.
 */
#include "core/packet/PacketVocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace qvtl::packet {
namespace {

// The writer's name of a type must read back as the same type, or the list changes on its
// next load.
TEST(PacketVocabulary, EveryWrittenTypeNameReadsBackAsItsType) {
  using namespace field_types;
  for (FieldType type : {kBoolean,     kI1,     kI2,         kI4,       kI8,       kUi1,      kUi2,
                         kUi4,         kR8,     kFixed,      kFixedFmt, kDate,     kTime,     kDateTime,
                         kSqlDateTime, kString, kWideString, kBinHex,   kIntArray, kUIntArray}) {
    const std::string_view text = FieldTypeText(type);
    // An empty text means the type has no name, so the test stops here instead of looking up an
    // empty word.
    ASSERT_FALSE(text.empty()) << type.Word();
    EXPECT_EQ(FieldTypeFromText(text), type) << text;
  }
}

TEST(PacketVocabulary, TypesWithoutANameGetNone) {
  for (FieldType type :
       {FieldType::Make(FieldClass::Int, 3), FieldType::Make(FieldClass::UInt, 8),
        FieldType::Make(FieldClass::Float, 4), FieldType::Make(FieldClass::Boolean, 8),
        FieldType::Make(FieldClass::String, 1, true, true), FieldType::Make(FieldClass::Nested, 0),
        FieldType::Make(FieldClass::Record, 0), FieldType::Make(FieldClass::Int, 16, false, true)}) {
    EXPECT_EQ(FieldTypeText(type), "") << type.Word();
  }
  // Size matters for a Boolean: 1 has a name, while 8 in the list above has none.
  EXPECT_EQ(FieldTypeText(FieldType::Make(FieldClass::Boolean, 1)), "boolean");
  EXPECT_EQ(FieldTypeText(FieldType::Make(FieldClass::UInt, 1, false, true)), "UIntArray");
}

TEST(PacketVocabulary, SubtypeNamesAndCodesMapBothWays) {
  int named = 0;
  for (int code = 0; code < 256; ++code) {
    const std::string_view name = SubtypeName(static_cast<std::uint8_t>(code));
    if (name.empty()) continue;
    ++named;
    EXPECT_EQ(SubtypeFromName(name), code) << name;
    // One extra letter must make the name unknown, which catches a lookup that compares only the
    // beginning.
    EXPECT_EQ(SubtypeFromName(std::string(name) + "x"), kSubtypeUnnamed) << name;
  }
  // The loop skips codes without a name, so only this count notices a name that was lost or added.
  EXPECT_EQ(named, 18);
  EXPECT_EQ(SubtypeFromName("autoINC"), kSubtypeAutoinc);
  EXPECT_EQ(SubtypeName(kSubtypeNone), "");
  EXPECT_EQ(SubtypeName(kSubtypeUnnamed), "");
}

TEST(PacketVocabulary, KnownPropertiesKeepTheirTypeAndPlace) {
  EXPECT_TRUE(IsKnownPropertyName("unique_key"));
  EXPECT_EQ(PropertyTypeForName("unique_key"), field_types::kUIntArray);
  EXPECT_TRUE(IsKnownPropertyName("DEFVALUE"));
  EXPECT_EQ(PropertyTypeForName("DEFVALUE"), field_types::kString);
  // Read with its own type, but written as a PARAM child.
  EXPECT_FALSE(IsKnownPropertyName("MD_FIELDLINKS"));
  EXPECT_EQ(PropertyTypeForName("MD_FIELDLINKS"), field_types::kIntArray);
  EXPECT_FALSE(IsKnownPropertyName("MYPROP"));
  EXPECT_EQ(PropertyTypeForName("MYPROP"), field_types::kString);
}

}  // namespace
}  // namespace qvtl::packet
