/*
 * Pins the byte layout of FieldValue: the setters write little-endian into an 8-byte payload,
 * PayloadAsInteger reads back as many of these bytes as the type calls for, and StoredWidth gives
 * a type's size in bytes.
 */
#include "values/field_value.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/stored_format.h"

namespace {

using Bytes = std::array<std::uint8_t, 8>;

TEST(FieldValue, payload_is_little_endian_in_the_first_bytes) {
  FieldValue v;
  SetPayloadInt32(v, 0x12345678);
  EXPECT_EQ(v.value, (Bytes{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));
  // Bytes 2 and 3 still hold what the call before wrote, so the order of these calls matters.
  SetPayloadInt16(v, -2);
  EXPECT_EQ(v.value, (Bytes{0xFE, 0xFF, 0x34, 0x12, 0, 0, 0, 0})) << "only the first 2 bytes change";
  SetPayloadInt64(v, -1);
  EXPECT_EQ(v.value, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  SetPayloadDouble(v, 1.0);
  EXPECT_EQ(v.value, (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  v.value.fill(0);
  SetPayloadFloat(v, 1.0f);
  EXPECT_EQ(v.value, (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0}));
  SetPayloadHighWord(v, 5);
  EXPECT_EQ(v.value, (Bytes{0, 0, 0x80, 0x3F, 5, 0, 0, 0}));
}

TEST(FieldValue, integer_payload_is_sign_extended_from_the_type_width) {
  FieldValue v;
  // One pattern serves each width: the first byte 0xFF is -1, the first two are 0x7FFF and stay
  // positive, the first four are 0x80007FFF and turn negative, and all eight give 0x180007FFF. A
  // double has no integer reading here and yields 0.
  v.value = Bytes{0xFF, 0x7F, 0, 0x80, 1, 0, 0, 0};
  const struct {
    FieldType type;
    std::int64_t expected;
  } cases[] = {
      {TypeInt8, -1},
      {TypeInt8Alt, -1},
      {TypeInt16, 0x7FFF},
      {TypeInt32, static_cast<std::int32_t>(0x80007FFFu)},
      {TypeAutoNumber, static_cast<std::int32_t>(0x80007FFFu)},
      {TypeInt64, 0x180007FFFLL},
      {TypeDate, 0x180007FFFLL},
      {TypeDouble, 0},
  };
  for (const auto& c : cases) {
    v.type = c.type;
    EXPECT_EQ(PayloadAsInteger(v), c.expected) << int(c.type);
  }
}

TEST(FieldValue, stored_widths_follow_the_type_table) {
  EXPECT_EQ(StoredWidth(TypeInt8), 1);
  EXPECT_EQ(StoredWidth(TypeInt8Alt), 1);
  EXPECT_EQ(StoredWidth(TypeInt16), 2);
  for (FieldType t : {TypeInt32, TypeFloat, TypeAutoNumber, TypeLargeObject}) EXPECT_EQ(StoredWidth(t), 4);
  for (FieldType t : {TypeInt64, TypeDouble, TypeDate, TypeText, TypeBlob, TypeFixed1, TypeFixed8})
    EXPECT_EQ(StoredWidth(t), 8);
  EXPECT_EQ(StoredWidth(TypeExpression), 0);
}

}  // namespace
