// What the producer reads per row: a Materialized row copies the numbers of
// its stored sources straight from their records and holds exactly what a
// read of each value gives; a LIKE on a shared text asks the tree's node
// once per node, outside the lock as under it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/database_open.h"
#include "platform/core/clock.h"
#include "query_fixture.h"

namespace query_test {
namespace {

struct RowReadsTest : QueryTest {
  // X: one column of every stored number type beside a text, NULLs spread
  // over the rows so that each column has some; Y: two numbers.
  void MakeTables() {
    MakeTable(u"X", u"b,2,s,4,i,5,l,6,f,7,d,8,dt,9,fx,14,t,10,a,12");
    const Cell none = Null{};
    for (int r = 0; r < 7; ++r) {
      std::vector<Cell> cells;
      for (int c = 0; c < 8; ++c) cells.push_back((r + c) % 4 == 3 ? none : Cell{(r + 1) * 11 - c * 3});
      cells.push_back(r % 3 == 1 ? none : Cell{std::u16string(u"text ") + static_cast<char16_t>(u'a' + r)});
      cells.push_back(none);  // the auto-number fills itself
      Add(u"X", cells);
    }
    MakeTable(u"Y", u"k,5,w,6");
    for (int r = 0; r < 3; ++r) Add(u"Y", {r * 2, r == 1 ? none : Cell{r * 1000 - 5}});
  }
};

TEST_F(RowReadsTest, a_materialized_row_holds_what_a_read_of_each_source_value_gives) {
  MakeTables();
  const std::u16string_view cases[] = {
      u"select * from X",
      u"select t, i, b, t, s from X where i >= 30",
      u"select l, fx, dt, f, d, a from X",
      // Two stored sources, their numbers interleaved with a text between:
      // the record buffer moves from one source's record to the other's.
      u"select X.i, Y.w, X.t, Y.k, X.d, Y.w, X.b from X, Y",
      u"select Y.k, X.s, X.s, Y.k from X, Y where Y.k >= 2",
  };
  for (const std::u16string_view sql : cases) {
    Recordset* read = Query(sql, 0);
    ASSERT_TRUE(read != nullptr) << ToUtf8(sql) << ": lastError " << db->lastError;
    ASSERT_EQ(read->kind, Derived) << ToUtf8(sql);
    const std::vector<std::string> expected = RowsOf(*read);
    CloseRecordset(read);
    Recordset* held = Query(sql, 1);
    ASSERT_TRUE(held != nullptr) << ToUtf8(sql) << ": lastError " << db->lastError;
    ASSERT_EQ(held->kind, Materialized) << ToUtf8(sql);
    EXPECT_EQ(RowsOf(*held), expected) << ToUtf8(sql);
    CloseRecordset(held);
    EXPECT_FALSE(expected.empty()) << ToUtf8(sql);
  }

  // The values themselves, NULLs included, for one row of each source.
  Recordset* rs = Query(u"select X.a, X.b, X.s, X.i, Y.k, Y.w from X, Y where X.a = 4 and Y.k = 2", 1);
  ASSERT_TRUE(rs != nullptr) << "lastError " << db->lastError;
  EXPECT_EQ(RowsOf(*rs), (std::vector<std::string>{"4|null|41|38|2|null"}));
  CloseRecordset(rs);
}

TEST_F(RowReadsTest, grouping_and_union_fold_the_copied_numbers_as_they_fold_values_read) {
  MakeTables();
  struct Case {
    std::u16string_view sql;
    std::vector<std::string> rows;
  };
  // Row r (0..6): b holds 11r + 11 but NULL for r = 3, i holds 11r + 5
  // but NULL for r = 1 and r = 5, t "text " and a letter but none for
  // r = 1 and r = 4 (an empty text, which is no NULL).
  const Case cases[] = {
      {u"select count(*), count(i), sum(i), min(b), max(b) from X", {"7|5|190|11|77"}},
      {u"select t, count(b), sum(b) from X group by t",
       {"|2|77", "text a|1|11", "text c|1|33", "text d|0|0", "text f|1|66", "text g|1|77"}},
      {u"select i, b from X where i < 30 union all select i, b from X where b > 60",
       {"5|11", "27|33", "null|66", "71|77"}},
  };
  for (const Case& c : cases) {
    Recordset* rs = Query(c.sql);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(c.sql) << ": lastError " << db->lastError;
    EXPECT_EQ(RowsOf(*rs), c.rows) << ToUtf8(c.sql);
    CloseRecordset(rs);
  }
}

TEST_F(RowReadsTest, like_on_shared_texts_reads_each_node_once_outside_the_lock_as_under_it) {
  // Only the test moves the clock, so no trust of cached bytes runs out.
  storage_test::StartManualClock();
  const std::u16string words[] = {u"Müller", u"Köln", u"grün", u"Straße", u"Ärger"};
  MakeTable(u"T", u"n,5,t,10");
  constexpr int Rows = 200;
  for (int r = 0; r < Rows; ++r) Add(u"T", {r + 1, words[(r * 3) % 5]});
  // Another user of the file: this handle leaves single-user mode, so its
  // queries run without the lock.
  std::unique_ptr<Database> other = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(other != nullptr);
  LockDatabase(*db);
  UnlockDatabase(*db);
  ASSERT_EQ(db->file.singleUser, 0);

  struct Case {
    std::u16string_view sql;
    std::u16string_view word;  // the one word that matches
    bool locked;
  };
  const Case cases[] = {
      {u"select n from T where t like \"*ö*\"", u"Köln", false},
      {u"select n from T where t like \"*ß*\"", u"Straße", false},
      {u"select n from T where t like \"är*\"", u"Ärger", false},
      {u"select n from T where t like \"*ü*r\"", u"Müller", false},
      {u"select n from T where t like \"*ö*\"", u"Köln", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (int r = 0; r < Rows; ++r)
      if (words[(r * 3) % 5] == c.word) expected.push_back(std::to_string(r + 1));
    if (c.locked) LockDatabase(*db);
    const std::int64_t before = db->store.textNodeReads;
    Recordset* rs = Query(c.sql);
    const std::int64_t reads = db->store.textNodeReads - before;
    if (c.locked) UnlockDatabase(*db);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(c.sql) << ": lastError " << db->lastError;
    EXPECT_EQ(db->file.lockDepth, 0);
    // Each word's node is read by the test of its bytes and by the decode of
    // its text (non-ASCII), and the query's opening reads a few more: a
    // handful per word, not one per row.
    EXPECT_LE(reads, 3 * 5) << ToUtf8(c.sql) << (c.locked ? " under the lock" : "") << ": not once per row";
    EXPECT_EQ(RowsOf(*rs), expected) << ToUtf8(c.sql);
    CloseRecordset(rs);
  }
  CloseDatabase(std::move(other), 1);
}

}  // namespace
}  // namespace query_test
