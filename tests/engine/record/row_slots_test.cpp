// The calls through which the query engine reads and writes the bytes of a
// row: a slot or presence bit that does not lie inside the bytes reads as
// none and is never written, and a number reads back as the type stores it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/record/row_slots.h"

namespace {

TEST(RowSlotsTest, RecordNumbersOutsideTheBytesReadAsNoneAndAreNotWritten) {
  std::vector<std::uint8_t> bytes(10, 0xAB);
  const std::vector<std::uint8_t> before = bytes;
  struct Case {
    std::int32_t offset;
    bool inside;
  };
  for (const Case c : {Case{-1, false}, Case{0, true}, Case{6, true}, Case{7, false}, Case{10, false},
                       Case{std::numeric_limits<std::int32_t>::max(), false}}) {
    SCOPED_TRACE(c.offset);
    bytes = before;
    EXPECT_EQ(SetRecordNumberAt(bytes, c.offset, -123456), c.inside);
    if (!c.inside) {
      EXPECT_EQ(bytes, before);
      EXPECT_EQ(RecordNumberAt(bytes, c.offset), 0);
      continue;
    }
    EXPECT_EQ(RecordNumberAt(bytes, c.offset), -123456);
    // Only the four bytes of the slot changed.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i < static_cast<std::size_t>(c.offset) || i >= static_cast<std::size_t>(c.offset) + 4) {
        EXPECT_EQ(bytes[i], 0xAB) << i;
      }
    }
  }
}

TEST(RowSlotsTest, PresenceBitsOutsideTheRowReadAsAbsentAndAreNotWritten) {
  Recordset rs;
  rs.bitmapOffset = 1;
  std::vector<std::uint8_t> row(3, 0);  // bits of columns 0..15 at bytes 1 and 2
  SetRowValuePresent(rs, row, 9, true);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 2}));
  EXPECT_TRUE(RowValuePresent(rs, row, 9));
  EXPECT_FALSE(RowValuePresent(rs, row, 8));
  EXPECT_TRUE(RowHasPresenceBit(rs, row, 15));
  EXPECT_FALSE(RowHasPresenceBit(rs, row, 16));
  SetRowValuePresent(rs, row, 16, true);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 2}));
  EXPECT_FALSE(RowValuePresent(rs, row, 16));
  SetRowValuePresent(rs, row, 9, false);
  EXPECT_EQ(row, (std::vector<std::uint8_t>(3, 0)));
}

TEST(RowSlotsTest, SlotNumbersReadBackAsTheirTypeStoresThem) {
  std::vector<std::uint8_t> bytes(12, 0xFF);  // sign bits set past every slot
  FieldValue v;
  SetPayloadInt16(v, -2);
  PutSlot(bytes, 3, v.value, StoredWidth(TypeInt16));
  EXPECT_EQ(SlotSignedAt(bytes, 3, TypeInt16), -2);
  SetPayloadInt32(v, 70000);
  PutSlot(bytes, 3, v.value, StoredWidth(TypeInt32));
  EXPECT_EQ(SlotSignedAt(bytes, 3, TypeInt32), 70000);
  std::array<std::uint8_t, 8> slot{};
  SetFloatSlot(slot.data(), -1.5F);
  EXPECT_EQ(DoubleOf(slot, TypeFloat), -1.5);
  SetDoubleSlot(slot.data(), std::nan(""));
  EXPECT_TRUE(std::isnan(DoubleOf(slot, TypeDouble)));
  SetInt64Slot(slot.data(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(SignedOf(slot, TypeDate), std::numeric_limits<std::int64_t>::min());
  ClearSlot(bytes, 3, 4);
  EXPECT_EQ(SlotSignedAt(bytes, 3, TypeInt32), 0);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[7], 0xFF);
}

}  // namespace
