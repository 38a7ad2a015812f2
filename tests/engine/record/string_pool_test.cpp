/*
 * Exercises the counted text pool of a recordset and the arena that holds its row buffers, both in
 * memory. Texts are interned and released directly first, then through rows, where a slot holds
 * the pool id and the presence bit decides whether a release counts. The arena test shows that a
 * handle names a buffer while the order of the rows is kept apart in held.rows, so sorting moves
 * handles and not bytes. In both parts a released number is handed out again, so an old id or
 * handle must not be used after its release.
 */
#include "engine/record/string_pool.h"

#include <gtest/gtest.h>

#include "engine/le_bytes.h"
#include "engine/record/table_layout.h"

namespace {

// A Materialized recordset of one text column, without a database.
Recordset OneTextColumn() {
  // Columns are numbered from 1, so the text column is columns[1]. The row is 9 bytes: the
  // presence bitmap in byte 0, then a slot of 8 bytes from offset 1, with the pool id in bytes 1
  // to 4 and the length in bytes 5 to 8.
  Recordset rs;
  rs.kind = Materialized;
  ResizeColumns(rs, 1);
  rs.totalColumns = rs.visibleColumns = 1;
  rs.columns[1].type = TypeText;
  rs.columns[1].offset = 1;
  rs.rowSize = 9;
  return rs;
}

std::int32_t CountOf(const Recordset& rs, std::u16string_view text) {
  return PooledReferences(rs, text);
}

TEST(StringPool, equal_texts_share_one_counted_entry) {
  Recordset rs = OneTextColumn();
  const std::int32_t b = InternString(rs, u"b");
  const std::int32_t a = InternString(rs, u"a");
  EXPECT_EQ(InternString(rs, u"b"), b);
  EXPECT_NE(a, b);
  EXPECT_EQ(CountOf(rs, u"a"), 1);
  EXPECT_EQ(CountOf(rs, u"b"), 2);
  EXPECT_EQ(PooledText(rs, b), u"b");
  ReleaseString(rs, b);
  EXPECT_EQ(CountOf(rs, u"b"), 1);
  ReleaseString(rs, b);
  EXPECT_EQ(CountOf(rs, u"b"), 0);
  EXPECT_EQ(PoolEntryCount(rs), 1) << "an entry at 0 is removed";
  EXPECT_EQ(PooledText(rs, b), u"") << "a removed id reads as the empty text";
  ReleaseString(rs, b);  // once more: nothing happens
  EXPECT_EQ(CountOf(rs, u"a"), 1);
  EXPECT_EQ(InternString(rs, u"c"), b) << "the id is given to the next new text";
  // The empty text is pooled and counted like another text, so two calls give one id with a count
  // of 2.
  const std::int32_t empty = InternString(rs, u"");
  EXPECT_EQ(InternString(rs, u""), empty);
  EXPECT_EQ(CountOf(rs, u""), 2);
  EXPECT_EQ(PooledText(rs, 0), u"");
  EXPECT_EQ(PooledText(rs, 99), u"");
}

TEST(StringPool, many_texts_come_and_go) {
  Recordset rs = OneTextColumn();
  std::vector<std::int32_t> ids;
  // The last character is i itself, which keeps all 3000 texts distinct although the letter
  // repeats every 26. For i = 27 the text is t, b and the character 27.
  for (int i = 0; i < 3000; ++i) ids.push_back(InternString(rs, u"t" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(i)));
  for (int i = 0; i < 3000; i += 2) ReleaseString(rs, ids[static_cast<std::size_t>(i)]);
  EXPECT_EQ(PoolEntryCount(rs), 1500);
  for (int round = 0; round < 3; ++round) {
    // Within a round the 1500 new texts differ, because each ends in i + round. They are released
    // before the next round, so the odd-numbered texts from the first loop are the only entries
    // left at the end.
    for (int i = 0; i < 3000; i += 2) ids[static_cast<std::size_t>(i)] = InternString(rs, u"n" + std::u16string(1, char16_t(i + round)));
    for (int i = 0; i < 3000; i += 2) ReleaseString(rs, ids[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(PoolEntryCount(rs), 1500);
  for (int i = 1; i < 3000; i += 2) {
    const std::u16string text = u"t" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(i);
    EXPECT_EQ(PooledText(rs, ids[static_cast<std::size_t>(i)]), text);
    // Getting the old id back proves the entry survived the removals around it. This call adds a
    // second reference, hence the 2 below.
    EXPECT_EQ(InternString(rs, text), ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(PooledReferences(rs, text), 2);
  }
}

TEST(StringPool, releasing_a_row_releases_its_present_texts_only) {
  Recordset rs = OneTextColumn();
  const RowHandle one = AppendRow(rs);
  const RowHandle two = AppendRow(rs);
  const RowHandle none = AppendRow(rs);
  ASSERT_TRUE(StoreRowText(rs, RowBytes(rs, one), 1, u"same"));
  ASSERT_TRUE(StoreRowText(rs, RowBytes(rs, two), 1, u"same"));
  EXPECT_EQ(ReadI32(RowBytes(rs, one).data() + 5), 4) << "the slot holds the length after the id";
  EXPECT_EQ(CountOf(rs, u"same"), 2);
  // This row never had a text stored, so its presence bit is clear and the release skips it even
  // with the flag set.
  rs.cursor = none;
  EXPECT_EQ(ReleaseRowStrings(rs, 1), 0);
  EXPECT_EQ(CountOf(rs, u"same"), 2) << "a NULL text holds nothing";
  rs.cursor = one;
  ReleaseRowStrings(rs, 0);
  EXPECT_EQ(CountOf(rs, u"same"), 2) << "without the flag nothing is released";
  ReleaseRowStrings(rs, 1);
  EXPECT_EQ(CountOf(rs, u"same"), 1);
  // A LOOKUP column holds a key, not a pool id.
  rs.columns[1].lookup = 1;
  rs.cursor = two;
  ReleaseRowStrings(rs, 1);
  EXPECT_EQ(CountOf(rs, u"same"), 1);
}

TEST(RowArena, handles_stay_with_their_rows_when_the_order_changes) {
  Recordset rs = OneTextColumn();
  rs.kind = Derived;
  std::vector<RowHandle> made;
  for (int i = 0; i < 5; ++i) {
    made.push_back(AppendRow(rs));
    WriteI32(RowBytes(rs, made.back()).data(), 100 + i);
  }
  EXPECT_EQ(made, (std::vector<RowHandle>{1, 2, 3, 4, 5}));
  // The order becomes 5, 4, 3, 2, 1 while the buffers stay where they are. Handle 4 was the fourth
  // made, so its bytes still read 100 + 3 = 103, and moving to place 2 gives handle 4.
  std::reverse(rs.held.rows.begin(), rs.held.rows.end());
  EXPECT_EQ(MoveFirst(&rs), 5);
  EXPECT_EQ(MoveNext(rs), 4);
  EXPECT_EQ(ReadI32(RowBytes(rs, rs.cursor).data()), 103);
  EXPECT_EQ(MovePrevious(rs), 5);
  EXPECT_EQ(MoveLast(&rs), 1);
  EXPECT_EQ(MoveNext(rs), 0);
  EXPECT_EQ(MoveRecord(rs, 2, true), 4);
  // A freed buffer reads as none, and its handle is used again.
  FreeRowBuffer(rs, 3);
  // FreeRowBuffer gives up the buffer but leaves the handle in held.rows, so the caller has to
  // take it out of the order as well.
  rs.held.rows.erase(std::find(rs.held.rows.begin(), rs.held.rows.end(), 3));
  EXPECT_TRUE(RowBytes(rs, 3).empty());
  rs.cursor = 3;
  EXPECT_EQ(MoveNext(rs), 0) << "a row that is gone has no next row";
  EXPECT_EQ(AppendRow(rs), 3);
  EXPECT_EQ(ReadI32(RowBytes(rs, 3).data()), 0) << "zero-filled";
  EXPECT_TRUE(RowBytes(rs, 0).empty());
  EXPECT_TRUE(RowBytes(rs, 99).empty());
  // A buffer of another size than the arena's is refused.
  rs.rowSize = 12;
  // The arena was set up with rows of 9 bytes, so a request for 12 returns 0, which is no handle.
  EXPECT_EQ(AppendRow(rs), 0);
}

}  // namespace
