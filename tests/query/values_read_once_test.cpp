// A query reads each stored value once: a join repeats the rows of its inner
// sources, and their texts and BLOBs are decoded once and kept while the
// file's bytes stand still; reading pages the cache holds asks the file
// system nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/record/field_access.h"
#include "platform/core/clock.h"
#include "platform/core/file.h"
#include "query_fixture.h"

namespace query_test {
namespace {

// A text long enough to be stored as a text of its own, different per row.
std::u16string LongText(char16_t tag, int row) {
  std::u16string text;
  for (int i = 0; static_cast<int>(text.size()) < 300; ++i) {
    text += tag;
    text += static_cast<char16_t>(u'a' + (row * 7 + i) % 26);
    text += u' ';
  }
  return text;
}

// Bytes that compress, so that they are stored packed.
std::vector<std::uint8_t> BlobBytes(int row) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<std::uint8_t>('a' + (i / 5 + row) % 7));
  return bytes;
}

struct ValuesReadOnceTest : QueryTest {
  // Table `name` (n int32, t text) with `rows` rows.
  void MakeTextTable(std::u16string_view name, char16_t tag, int rows) {
    MakeTable(name, u"n,5,t,10");
    for (int r = 0; r < rows; ++r) Add(name, {r + 1, LongText(tag, r)});
  }

  // Table `name` (n int32, b BLOB) with `rows` rows.
  void MakeBlobTable(std::u16string_view name, int rows) {
    MakeTable(name, u"n,5,b,11");
    Recordset* rs = OpenTableRecordset(*db, name, name, 0, 0);
    ASSERT_TRUE(rs != nullptr);
    LockDatabase(*db);
    for (int r = 0; r < rows; ++r) {
      FieldValueSet set;
      set.count = 2;
      set.values[1].type = TypeInt32;
      set.values[1].state = StatusPresent;
      SetPayloadInt32(set.values[1], r + 1);
      set.values[2].type = TypeBlob;
      set.values[2].state = StatusPresent;
      SetFieldData(set.values[2], BlobBytes(r));
      EXPECT_NE(InsertRecordValues(*rs, set), 0) << "lastError " << db->lastError;
    }
    UnlockDatabase(*db);
    CloseRecordset(rs);
  }

  // Every column of every row, each row read `times` times over; the texts
  // of a row as "a|b|..." and the BLOB sizes and first bytes as "#size:byte".
  std::vector<std::string> ReadAll(Recordset& rs, int times) {
    std::vector<std::string> rows;
    rs.cursor = 0;
    while (MoveNext(rs) != 0) {
      std::string line;
      for (int pass = 0; pass < times; ++pass) {
        line.clear();
        for (std::int32_t c = 1; c <= rs.visibleColumns; ++c) {
          FieldValue v;
          const std::u16string text = GetFieldValue(rs, c, v);
          if (c > 1) line += "|";
          if (v.type == TypeBlob && v.state == StatusPresent)
            line += "#" + std::to_string(v.data.size()) + ":" + std::to_string(v.data.empty() ? -1 : v.data[0]);
          else
            line += CellText(v, text);
        }
      }
      rows.push_back(line);
    }
    return rows;
  }
};

std::string Cells(int n, const std::u16string& t) { return std::to_string(n) + "|" + ToUtf8(t); }

TEST_F(ValuesReadOnceTest, each_source_row_text_is_decoded_once_in_a_three_way_join) {
  MakeTextTable(u"A", u'A', 4);
  MakeTextTable(u"B", u'B', 3);
  MakeTextTable(u"C", u'C', 2);
  struct Case {
    std::u16string_view sql;
    std::int64_t decodes;  // texts decoded while every row is read three times
    const char* why;
  };
  const Case cases[] = {
      {u"select * from A, B, C", 4 + 3 + 2, "each row of each source once"},
      {u"select * from A as a1, A as a2, A as a3", 3 * 4, "each of the three cursors of A decodes its rows once"},
      {u"select * from A, B, C where B.n >= 2", 4 + 2 + 2, "only the rows that pass"},
      {u"select * from A, B, C where A.t <> B.t", 2, "the condition decoded A's and B's texts: only C's are new"},
  };
  for (const Case& c : cases) {
    Recordset* rs = Query(c.sql);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(c.sql) << ": lastError " << db->lastError;
    const std::int64_t before = db->store.textDecodes;
    const std::vector<std::string> rows = ReadAll(*rs, 3);
    EXPECT_EQ(db->store.textDecodes - before, c.decodes) << ToUtf8(c.sql) << ": " << c.why;
    CloseRecordset(rs);
    EXPECT_FALSE(rows.empty()) << ToUtf8(c.sql);
  }

  // The values themselves: the first source changing fastest, each in
  // stored order.
  Recordset* rs = Query(u"select * from A, B, C");
  ASSERT_TRUE(rs != nullptr);
  std::vector<std::string> expected;
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 3; ++b)
      for (int a = 0; a < 4; ++a)
        expected.push_back(Cells(a + 1, LongText(u'A', a)) + "|" + Cells(b + 1, LongText(u'B', b)) + "|" +
                           Cells(k + 1, LongText(u'C', k)));
  EXPECT_EQ(ReadAll(*rs, 2), expected);
  CloseRecordset(rs);
}

// A join gives the rows of one outer row one after the other, one per
// partner, and the inner side's rows again and again: each text is decoded
// once, whether the join is the query's one source or repeated by another.
TEST_F(ValuesReadOnceTest, a_join_decodes_each_text_of_either_side_once) {
  MakeTextTable(u"A", u'A', 3);
  // B's keys 1, 1, 2, 2: A's first two rows have two partners each.
  MakeTable(u"B", u"n,5,t,10");
  for (int r = 0; r < 4; ++r) Add(u"B", {r / 2 + 1, LongText(u'B', r)});
  MakeTextTable(u"C", u'C', 2);
  struct Case {
    std::u16string_view sql;
    std::size_t rows;
    std::int64_t decodes;  // texts decoded while every row is read three times
  };
  const Case cases[] = {
      {u"select * from A.n join B.n", 4, 2 + 4},
      {u"select * from A.n leftjoin B.n", 5, 3 + 4},
      {u"select * from A.n join B.n, C", 8, 2 + 4 + 2},
  };
  for (const Case& c : cases) {
    Recordset* rs = Query(c.sql);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(c.sql) << ": lastError " << db->lastError;
    const std::int64_t before = db->store.textDecodes;
    const std::vector<std::string> rows = ReadAll(*rs, 3);
    EXPECT_EQ(db->store.textDecodes - before, c.decodes) << ToUtf8(c.sql);
    EXPECT_EQ(rows.size(), c.rows) << ToUtf8(c.sql);
    CloseRecordset(rs);
  }
  Recordset* rs = Query(u"select * from A.n join B.n");
  ASSERT_TRUE(rs != nullptr);
  const std::vector<std::string> expected = {
      Cells(1, LongText(u'A', 0)) + "|" + Cells(1, LongText(u'B', 0)),
      Cells(1, LongText(u'A', 0)) + "|" + Cells(1, LongText(u'B', 1)),
      Cells(2, LongText(u'A', 1)) + "|" + Cells(2, LongText(u'B', 2)),
      Cells(2, LongText(u'A', 1)) + "|" + Cells(2, LongText(u'B', 3)),
  };
  EXPECT_EQ(ReadAll(*rs, 2), expected);
  CloseRecordset(rs);
}

TEST_F(ValuesReadOnceTest, a_kept_text_gives_way_to_a_write) {
  MakeTextTable(u"A", u'A', 2);
  MakeTextTable(u"B", u'B', 2);
  Recordset* rs = Query(u"select * from A, B");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_EQ(ReadAll(*rs, 1).size(), 4u);

  // The second row of B changes through a cursor of its own.
  Recordset* b = OpenTableRecordset(*db, u"B", u"B", 0, 0);
  ASSERT_TRUE(b != nullptr);
  ASSERT_NE(MoveFirst(b), 0);
  ASSERT_NE(MoveNext(*b), 0);
  FieldValue v;
  v.type = TypeText;
  v.state = StatusPresent;
  LockDatabase(*db);
  SetFieldValue(*b, 2, v, u"changed", false);
  UnlockDatabase(*db);
  CloseRecordset(b);

  const std::vector<std::string> rows = ReadAll(*rs, 1);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], Cells(2, LongText(u'A', 1)) + "|" + Cells(1, LongText(u'B', 0))) << "B's first row stays";
  EXPECT_EQ(rows[2], Cells(1, LongText(u'A', 0)) + "|2|changed") << "the join reads the new text";
  EXPECT_EQ(rows[3], Cells(2, LongText(u'A', 1)) + "|2|changed");
  CloseRecordset(rs);
}

TEST_F(ValuesReadOnceTest, a_blob_column_decodes_each_stored_value_once_per_query_row) {
  MakeBlobTable(u"X", 3);
  MakeBlobTable(u"Y", 2);
  Recordset* rs = Query(u"select * from X, Y");
  ASSERT_TRUE(rs != nullptr) << "lastError " << db->lastError;
  const std::int64_t before = db->store.blobDecodes;
  const std::vector<std::string> rows = ReadAll(*rs, 3);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_LE(db->store.blobDecodes - before, 6) << "at most once per query row";
  EXPECT_EQ(db->store.blobDecodes - before, 3 + 2) << "in fact once per stored value";
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) {
      const std::string expected = std::to_string(x + 1) + "|#3000:" + std::to_string(BlobBytes(x)[0]) + "|" +
                                   std::to_string(y + 1) + "|#3000:" + std::to_string(BlobBytes(y)[0]);
      EXPECT_EQ(rows[static_cast<std::size_t>(y * 3 + x)], expected) << "X changes fastest";
    }
  }
  // Every byte, not only the first: the second row is X's second, Y's first.
  rs->cursor = 0;
  ASSERT_NE(MoveNext(*rs), 0);
  ASSERT_NE(MoveNext(*rs), 0);
  FieldValue v;
  GetFieldValue(*rs, 4, v);
  EXPECT_EQ(v.data, BlobBytes(0));
  GetFieldValue(*rs, 2, v);
  EXPECT_EQ(v.data, BlobBytes(1));
  CloseRecordset(rs);
}

TEST_F(ValuesReadOnceTest, no_stat_or_open_while_a_query_reads_cached_pages) {
  MakeTextTable(u"A", u'A', 5);
  MakeBlobTable(u"X", 4);
  const std::u16string_view sql = u"select * from A, X where A.n >= 2";
  // The first run brings every page into the cache.
  Recordset* first = Query(sql);
  ASSERT_TRUE(first != nullptr) << "lastError " << db->lastError;
  const std::vector<std::string> expected = ReadAll(*first, 1);
  CloseRecordset(first);
  ASSERT_EQ(expected.size(), 16u);

  Recordset* rs = Query(sql);
  ASSERT_TRUE(rs != nullptr);
  const platform::FileSystemCallCounts before = platform::CountedFileSystemCalls();
  const std::vector<std::string> rows = ReadAll(*rs, 2);
  const platform::FileSystemCallCounts after = platform::CountedFileSystemCalls();
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(after.stats - before.stats, 0u) << "no stat while the rows are read";
  EXPECT_EQ(after.opens - before.opens, 0u) << "no open while the rows are read";
  CloseRecordset(rs);
}

// ORDER BY and TOP over a short stored text (a node of the shared-string
// tree, which many rows share) decode each node's text once while the
// file's bytes stand still, outside the lock as under it; the rows are
// those of the sort by the texts themselves.
TEST_F(ValuesReadOnceTest, sorting_by_a_shared_text_decodes_each_node_once) {
  // Only the test moves the clock, so no trust of cached bytes runs out.
  storage_test::StartManualClock();
  const std::u16string words[] = {u"pear", u"apple", u"fig", u"Plum", u"kiwi", u"apples"};
  MakeTable(u"T", u"n,5,t,10");
  constexpr int Rows = 300;
  for (int r = 0; r < Rows; ++r) Add(u"T", {r + 1, words[(r * 7) % 6]});
  std::vector<std::pair<std::u16string, int>> sorted;
  for (int r = 0; r < Rows; ++r) sorted.emplace_back(words[(r * 7) % 6], r + 1);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  struct Case {
    std::u16string_view sql;
    std::size_t rows;
    bool locked;
  };
  const Case cases[] = {
      {u"select * from T order by t", Rows, false},
      {u"select * from T order by t", Rows, true},
      {u"select top 5 * from T order by t", 5, false},
      {u"select top 5 * from T order by t desc", 5, false},
  };
  for (const Case& c : cases) {
    if (c.locked) LockDatabase(*db);
    const std::int64_t before = db->store.textDecodes;
    Recordset* rs = Query(c.sql);
    const std::int64_t decodes = db->store.textDecodes - before;
    if (c.locked) UnlockDatabase(*db);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(c.sql) << ": lastError " << db->lastError;
    // Each of the 6 texts, and again where a page the walk loaded made the
    // bytes move (8 or 9 here): far fewer than one per row.
    EXPECT_LE(decodes, 12) << ToUtf8(c.sql) << (c.locked ? " under the lock" : "");
    // The stable sort: ties keep the order the rows were made in.
    std::vector<std::pair<std::u16string, int>> order = sorted;
    if (c.sql.find(u"desc") != std::u16string_view::npos)
      std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.rows; ++i) expected.push_back(Cells(order[i].second, order[i].first));
    const std::vector<std::string> rows = ReadAll(*rs, 1);
    EXPECT_EQ(rows, expected) << ToUtf8(c.sql);
    CloseRecordset(rs);
  }
  platform::UseRealClock();
}

}  // namespace
}  // namespace query_test
