#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/record/recordset.h"

namespace {

// A Derived recordset of 4-byte rows, without a database; row k's bytes
// start with k.
Recordset RowsOfFourBytes(int count) {
  Recordset rs;
  rs.kind = Derived;
  rs.rowSize = 4;
  for (int k = 1; k <= count; ++k) {
    const RowHandle row = AppendRow(rs);
    RowBytes(rs, row)[0] = static_cast<std::uint8_t>(k);
  }
  return rs;
}

std::vector<std::uint8_t> FirstBytesInRowOrder(const Recordset& rs) {
  std::vector<std::uint8_t> out;
  for (const RowHandle row : rs.held.rows) out.push_back(RowBytes(rs, row)[0]);
  return out;
}

TEST(RowBuffers, packing_gives_the_rows_handles_in_their_order_and_keeps_their_bytes) {
  Recordset rs = RowsOfFourBytes(6);
  // Two buffers leave the rows (one freed, one held nowhere), the rest is
  // reordered as a sort would.
  FreeRowBuffer(rs, 2);
  const RowHandle loose = NewRowBuffer(rs);
  ASSERT_EQ(loose, 2);
  rs.held.rows = {5, 1, 6, 3};
  rs.cursor = 6;
  ASSERT_TRUE(PackRowBuffers(rs));
  EXPECT_EQ(rs.held.rows, (std::vector<RowHandle>{1, 2, 3, 4}));
  EXPECT_EQ(FirstBytesInRowOrder(rs), (std::vector<std::uint8_t>{5, 1, 6, 3}));
  EXPECT_EQ(rs.held.arena.slots, 4) << "the buffers in no row are gone";
  EXPECT_TRUE(RowBytes(rs, 5).empty());
  EXPECT_EQ(rs.cursor, 0);
  for (std::int32_t k = 0; k < 4; ++k) EXPECT_EQ(RowPlace(rs, k + 1), k);
  // The walk by places and a new buffer still work.
  rs.cursor = 1;
  EXPECT_EQ(MoveNext(rs), 2);
  const RowHandle added = AppendRow(rs);
  EXPECT_EQ(added, 5);
  EXPECT_EQ(RowBytes(rs, added)[0], 0) << "a new buffer is zero-filled";
}

TEST(RowBuffers, packing_refuses_rows_that_name_a_handle_twice_or_no_live_buffer) {
  struct Case {
    const char* what;
    std::vector<RowHandle> rows;
  };
  const Case cases[] = {
      {"twice", {3, 1, 3}},
      {"freed", {1, 2}},
      {"never made", {1, 9}},
      {"none", {}},
  };
  for (const Case& c : cases) {
    Recordset rs = RowsOfFourBytes(3);
    FreeRowBuffer(rs, 2);
    rs.held.rows = c.rows;
    EXPECT_FALSE(PackRowBuffers(rs)) << c.what;
    EXPECT_EQ(rs.held.rows, c.rows) << c.what;
    EXPECT_EQ(rs.held.arena.slots, 3) << c.what;
    EXPECT_EQ(RowBytes(rs, 3)[0], 3) << c.what;
  }
}

}  // namespace

// A freed buffer keeps its bytes until it is handed out again: NewRowBuffer
// gives it zero-filled at every row size (the short rows are cleared by a
// few stores of their own), NewRowBufferToFill as it was left.
TEST(RowBuffers, a_freed_buffer_comes_back_zero_filled_from_new_row_buffer_at_every_size) {
  for (const std::int32_t size : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 40}) {
    SCOPED_TRACE(size);
    Recordset rs;
    rs.kind = Derived;
    rs.rowSize = size;
    const RowHandle kept = AppendRow(rs);
    const RowHandle row = AppendRow(rs);
    ASSERT_NE(row, 0);
    std::fill(RowBytes(rs, kept).begin(), RowBytes(rs, kept).end(), std::uint8_t{0xAB});
    std::fill(RowBytes(rs, row).begin(), RowBytes(rs, row).end(), std::uint8_t{0xCD});
    FreeRowBuffer(rs, row);
    EXPECT_TRUE(RowBytes(rs, row).empty()) << "a freed buffer is no row";
    const RowHandle again = NewRowBuffer(rs);
    ASSERT_EQ(again, row);
    for (const std::uint8_t b : RowBytes(rs, again)) EXPECT_EQ(b, 0);
    for (const std::uint8_t b : RowBytes(rs, kept)) EXPECT_EQ(b, 0xAB) << "the clearing stays in its buffer";
    std::fill(RowBytes(rs, again).begin(), RowBytes(rs, again).end(), std::uint8_t{0xEF});
    FreeRowBuffer(rs, again);
    const RowHandle toFill = NewRowBufferToFill(rs);
    ASSERT_EQ(toFill, row);
    for (const std::uint8_t b : RowBytes(rs, toFill)) EXPECT_EQ(b, 0xEF);
  }
}
