/*
 * Runs complete query texts against two small tables and compares column names, rows,
 * open-recordset counts and error codes with expected values. The union scan is tested on its own
 * through FindUnion and StripOuterParentheses. A result is either Derived, a cursor that reads
 * through sources kept open, or Materialized, a copy whose sources are closed again. Open results
 * count as uses of their tables, so the tests close what they open and check that failed queries
 * leave both the recordset list and the use counts unchanged.
 */
#include "query/statements/executor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_errors.h"
#include "engine/record/string_pool.h"
#include "query/statements/open_query.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

// The data is chosen for overlap. In T the number 1 and the text x both repeat and a is unsorted,
// so stable sorting, DISTINCT and pooling of texts have something to show. U's first row equals
// T's (1, y), which gives a union one duplicate across its sides. Adding or reordering rows here
// changes the expected lists of most tests below.
struct ExecutorTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"a,5,b,10");
    Add(u"T", {3, u"x"});
    Add(u"T", {1, u"y"});
    Add(u"T", {2, u"x"});
    Add(u"T", {1, u"z"});
    MakeTable(u"U", u"c,5,d,10");
    Add(u"U", {1, u"y"});
    Add(u"U", {7, u"w"});
  }
};

TEST(UnionScan, splits_only_on_the_whole_word_outside_parentheses_and_quotes) {
  const struct {
    std::u16string_view text;
    // Index of the blank after the word, not of the one before it: in the first text "union" fills
    // positions 16 to 20 and the result is 21. A text that ends with the word has no such blank
    // and so does not split.
    std::size_t blank;  // npos: no split
  } cases[] = {
      {u"select a from t union select b from u", 21},
      {u"select a from t UNION  select b from u", 21},
      {u"select a from t unionn select b from u", std::u16string_view::npos},
      {u"select a from t uniion select b from u", std::u16string_view::npos},
      {u"select a from t xunion select b from u", std::u16string_view::npos},
      {u"select a from (select b from t union select c from u) as s", std::u16string_view::npos},
      {u"select \"a union b\" from t", std::u16string_view::npos},
      {u"select a from t union", std::u16string_view::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(FindUnion(c.text), c.blank) << ToUtf8(c.text);
}

TEST(UnionScan, outer_parentheses_go_only_when_they_belong_together) {
  EXPECT_EQ(StripOuterParentheses(u" (select a from t) "), u"select a from t");
  EXPECT_EQ(StripOuterParentheses(u"((select a from t))"), u"select a from t");
  // The first and last characters are parentheses but not partners, since the first one closes
  // after "t". Removing both would leave "select a from t) union (select b from u".
  EXPECT_EQ(StripOuterParentheses(u"(select a from t) union (select b from u)"),
            u"(select a from t) union (select b from u)");
  // The quoted parenthesis must not be counted. If it were, the opening one would seem to close
  // inside the quotes and the outer pair would stay.
  EXPECT_EQ(StripOuterParentheses(u"(select \")\" from t)"), u"select \")\" from t");
  // A pair with nothing between it is left as it stands.
  EXPECT_EQ(StripOuterParentheses(u"()"), u"()");
}

TEST_F(ExecutorTest, a_plain_select_is_derived_and_walks_its_source) {
  Recordset* rs = Query(u"select * from T");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(rs->kind, Derived);
  EXPECT_EQ(rs->rowSize, 8) << "one 4-byte source cursor per column";
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(RowsOf(*rs), (Rows{"3|x", "1|y", "2|x", "1|z"}));
  EXPECT_EQ(rs->recordCount, 4);
  // The columns write through to the table.
  ASSERT_NE(MoveNext(*rs), 0);
  FieldValue v;
  // MoveNext has put the cursor on the first record, (3, x), so column 2 of that record changes.
  // The query after the close opens T afresh and therefore reads the stored value, not one kept in
  // rs.
  SetFieldValue(*rs, 2, v, u"neu", false);
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select b from T")[0], "neu");
}

TEST_F(ExecutorTest, materialize_one_copies_the_values_and_closes_the_sources) {
  const std::size_t before = OpenCount();
  Recordset* rs = Query(u"select b, a from T", 1);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->kind, Materialized);
  EXPECT_TRUE(rs->derived.sources.empty());
  EXPECT_EQ(OpenCount(), before + 1) << "the source is closed";
  // T is no longer in use although rs is still open, because the copied rows need nothing from the
  // table.
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(RowsOf(*rs), (Rows{"x|3", "y|1", "x|2", "z|1"}));
  EXPECT_EQ(PoolEntryCount(*rs), 3) << "x is pooled once";
  CloseRecordset(rs);
}

TEST_F(ExecutorTest, unions_keep_distinct_rows_or_all_of_them) {
  // The sides are matched by position, so c and d meet a and b whatever their names. U's (1, y)
  // equals a row already taken from T and is dropped.
  EXPECT_EQ(Run(u"select a, b from T union select c, d from U"), (Rows{"3|x", "1|y", "2|x", "1|z", "7|w"}));
  EXPECT_EQ(Run(u"select a, b from T union all select c, d from U"),
            (Rows{"3|x", "1|y", "2|x", "1|z", "1|y", "7|w"}));
  // Duplicates within one side go as well: T's second x disappears along with U's y.
  EXPECT_EQ(Run(u"select b from T union select d from U"), (Rows{"x", "y", "z", "w"}));
  Recordset* rs = Query(u"select a from T union select c from U");
  ASSERT_TRUE(rs != nullptr);
  // No materialize argument is passed here, yet a union has to hold its own rows, so the result is
  // a copy.
  EXPECT_EQ(rs->kind, Materialized);
  // Six input rows, 3, 1, 2, 1 and 1, 7, leave 3, 1, 2 and 7.
  EXPECT_EQ(rs->recordCount, 4);
  CloseRecordset(rs);
}

TEST_F(ExecutorTest, parenthesised_union_sides_run) {
  EXPECT_EQ(Run(u"(select a from T) union (select c from U)"), (Rows{"3", "1", "2", "7"}));
  // Nested pairs are stripped even where there is no union to split.
  EXPECT_EQ(Run(u"((select c from U))"), (Rows{"1", "7"}));
}

TEST_F(ExecutorTest, union_all_trim_copies_the_smaller_number_of_columns_converted) {
  MakeTable(u"W", u"p,5,q,10,r,5");
  Add(u"W", {9, u"nine", 90});
  // U's c (int) becomes W's p; d (text) W's q; W's r stays null.
  EXPECT_EQ(Run(u"select p, q, r from W union all trim select c, d from U"),
            (Rows{"9|nine|90", "1|y|null", "7|w|null"}));
  // Text into an int column converts the text.
  MakeTable(u"V", u"s,10,t,10");
  Add(u"V", {u"42", u"n"});
  // V offers one column, so only a is filled, with the text 42 turned into a number, and b stays
  // null.
  EXPECT_EQ(Run(u"select a, b from T union all trim select s from V"),
            (Rows{"3|x", "1|y", "2|x", "1|z", "42|null"}));
}

TEST_F(ExecutorTest, a_union_inside_a_from_item_runs_when_the_item_opens) {
  EXPECT_EQ(Run(u"select * from (select a from T union select c from U) as s"), (Rows{"3", "1", "2", "7"}));
  // The item's alias names its columns' table; the result's name names
  // the result's.
  Recordset* rs = OpenQuery(*db, u"Q", u"select s.b from (select b from T) as s order by b", 0, 0);
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(RowsOf(*rs), (Rows{"x", "x", "y", "z"}));
  EXPECT_EQ(ToUtf8(rs->columns[1].table), "Q");
  // The source can still be inspected because this result is Derived and keeps its sources open
  // until it is closed.
  EXPECT_EQ(ToUtf8(rs->derived.sources[0]->columns[1].table), "s");
  CloseRecordset(rs);
}

TEST_F(ExecutorTest, union_sides_must_agree_in_count_and_type) {
  MakeTable(u"W", u"p,5,q,10,r,5");
  ExpectFails(u"select a, b from T union select p, q, r from W", ErrUnionColumnCount);
  // The counts agree here, but a is a number and b a text. Without TRIM nothing is converted, so
  // the types have to fit.
  ExpectFails(u"select a from T union select b from T", ErrUnionColumnType);
  MakeTable(u"N", u"id,12");
  // No value is given for id. The auto-number fills it with 1, which is the last row expected
  // below.
  Add(u"N", {});
  EXPECT_EQ(Run(u"select a from T union all select id from N"), (Rows{"3", "1", "2", "1", "1"}))
      << "an int32 and an auto-number may meet";
}

TEST_F(ExecutorTest, union_is_a_whole_word) {
  // «unionn» is a name, not a UNION: the old scan split here.
  EXPECT_EQ(Run(u"select a as unionn from T"), (Rows{"3", "1", "2", "1"}));
  // Here the word is the tail of a longer name, so the scan has to look at the character before it
  // as well as the one after.
  EXPECT_EQ(Run(u"select a as xunion from T"), (Rows{"3", "1", "2", "1"}));
}

TEST_F(ExecutorTest, order_by_sorts_by_every_key_stably) {
  // The two rows with a = 1 keep their table order, y before z. The descending query below expects
  // the same, so sorting downwards must not be done by reversing an ascending result.
  EXPECT_EQ(Run(u"select a, b from T order by a"), (Rows{"1|y", "1|z", "2|x", "3|x"}));
  EXPECT_EQ(Run(u"select a, b from T order by a desc"), (Rows{"3|x", "2|x", "1|y", "1|z"}));
  // b decides first. The two x rows tie on it, and a then puts 2 before 3.
  EXPECT_EQ(Run(u"select * from T order by b desc, a"), (Rows{"1|z", "1|y", "2|x", "3|x"}));
  EXPECT_EQ(Run(u"select * from T order by a desc, b"), (Rows{"3|x", "2|x", "1|y", "1|z"}));
  // A key that is not selected is a hidden column.
  Recordset* rs = Query(u"select b from T order by a");
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->visibleColumns, 1);
  EXPECT_EQ(rs->totalColumns, 2);
  EXPECT_EQ(RowsOf(*rs), (Rows{"y", "z", "x", "x"}));
  CloseRecordset(rs);
}

TEST_F(ExecutorTest, top_cuts_after_the_sort) {
  // Sorting gives 1, 1, 2, 3 and the cut keeps the first three. Cutting first would take 3, 1, 2
  // and end with 1, 2, 3.
  EXPECT_EQ(Run(u"select top 3 a from T order by a"), (Rows{"1", "1", "2"}));
  EXPECT_EQ(Run(u"select top 2 a from T"), (Rows{"3", "1"}));
  Recordset* rs = Query(u"select top 2 b from T order by b", 1);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(RowsOf(*rs), (Rows{"x", "x"}));
  // The sorted texts are x, x, y, z. Both kept rows share the entry for x, and the entries of y
  // and z are released with their rows.
  EXPECT_EQ(PoolEntryCount(*rs), 1) << "the cut rows gave their texts back";
  CloseRecordset(rs);
}

// In the query with a hidden sort column the two x rows carry 3 and 2 in it. If that column took
// part in the comparison, they would differ and x would appear twice.
TEST_F(ExecutorTest, distinct_keeps_the_first_of_equal_rows) {
  EXPECT_EQ(Run(u"select distinct b from T"), (Rows{"x", "y", "z"}));
  EXPECT_EQ(Run(u"select distinct a, b from T"), (Rows{"3|x", "1|y", "2|x", "1|z"}));
  // The hidden sort column does not count.
  EXPECT_EQ(Run(u"select distinct b from T order by a"), (Rows{"y", "z", "x"}));
  MakeTable(u"Nulls", u"n,5,m,10");
  Add(u"Nulls", {Null{}});  // m stays null
  Add(u"Nulls", {Null{}, u""});
  Add(u"Nulls", {Null{}});
  // NULL equals NULL for DISTINCT, unlike in a WHERE comparison of standard SQL, so the third row
  // repeats the first and is dropped.
  EXPECT_EQ(Run(u"select distinct n, m from Nulls"), (Rows{"null|null", "null|"}));
}

// DISTINCT over stored numbers of every width, NULLs among them, keeps
// the first row of each set of equal values as the field reader gives
// them, alone and beside a second source.
TEST_F(ExecutorTest, distinct_over_stored_numbers_keeps_the_first_of_each_value_set) {
  MakeTable(u"W", u"p,2,q,4,r,5,s,6,t,9");
  // A fixed seed gives the same 120 rows on every run, so a failure can be repeated. The generator
  // takes the upper bits because the low bits of such a sequence repeat after few steps.
  std::uint32_t seed = 20261217;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % 5);
  };
  for (int i = 0; i < 120; ++i) {
    std::vector<Cell> cells;
    for (int c = 0; c < 5; ++c) {
      const int k = next();
      // k runs from 0 to 4, where 4 becomes NULL and the others become -2 to 1. With five possible
      // contents per column, 120 rows are sure to repeat in the short column lists, and negative
      // numbers are covered too.
      cells.push_back(k == 4 ? Cell{Null{}} : Cell{k - 2});
    }
    Add(u"W", cells);
  }
  // A plain linear search over the printed rows serves as the reference, so the expected rows do
  // not depend on how DISTINCT compares stored bytes.
  const auto firstOfEach = [](const Rows& rows) {
    Rows kept;
    for (const std::string& r : rows)
      if (std::find(kept.begin(), kept.end(), r) == kept.end()) kept.push_back(r);
    return kept;
  };
  for (const std::u16string_view columns : {u"p", u"q, r", u"s, t", u"p, q, r, s, t", u"t, p", u"r, c"}) {
    // Only U has a column c, so a list that names it needs the second source. That pairs 120 rows
    // with 2, giving 240 rows to reduce.
    const std::u16string from = columns.find(u'c') != std::u16string_view::npos ? u" from W, U" : u" from W";
    const std::u16string all = u"select " + std::u16string(columns) + from;
    const std::u16string distinct = u"select distinct " + std::u16string(columns) + from;
    const Rows expected = firstOfEach(Run(all));
    // Keeps the comparison from passing on empty or single-row results.
    EXPECT_GT(expected.size(), 1u) << ToUtf8(distinct);
    EXPECT_EQ(Run(distinct), expected) << ToUtf8(distinct);
  }
}

TEST_F(ExecutorTest, same_names_of_one_table_get_their_table_in_front) {
  Recordset* rs = Query(u"select * from T, U");
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(RowsOf(*rs).size(), 8u);
  // The first source moves fastest.
  EXPECT_EQ(RowsOf(*rs)[1], "1|y|1|y");
  // With four rows in T, the row at index i joins T's row i % 4 with U's row i / 4. Index 4 is
  // therefore T's first row beside U's second.
  EXPECT_EQ(RowsOf(*rs)[4], "3|x|7|w");
  CloseRecordset(rs);
  rs = Query(u"select a, a from T", 0);
  ASSERT_TRUE(rs != nullptr);
  // Both columns get the same prefixed name, so the prefix does not make names unique within a
  // result.
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"T_a", "T_a"}));
  CloseRecordset(rs);
}

TEST_F(ExecutorTest, structure_only_gives_columns_and_no_rows) {
  Recordset* rs = Query(u"select b, a from T", 0, 1);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(rs->held.rows.empty());
  EXPECT_EQ(rs->recordCount, 0);
  CloseRecordset(rs);
  rs = Query(u"select b from T", 1, 1);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_TRUE(rs->derived.sources.empty()) << "a Materialized result closes its sources";
  CloseRecordset(rs);
  // Both results are closed by now, and neither the one that kept its source nor the copied one
  // has left T in use.
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(ExecutorTest, saved_queries_and_bare_names) {
  SaveQuery(u"Ones", u"select b from T order by b desc");
  EXPECT_EQ(Run(u"Ones"), (Rows{"z", "y", "x", "x"}));
  // The order made inside the saved query survives when it serves as a source, as the outer select
  // has no ORDER BY of its own.
  EXPECT_EQ(Run(u"select * from Ones"), (Rows{"z", "y", "x", "x"}));
  Recordset* rs = OpenQuery(*db, u"Ones", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(RowsOf(*rs).size(), 4u);
  CloseRecordset(rs);
  // A bare name opens the table under the caller's name.
  rs = OpenQuery(*db, u"Orders", u"T", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->kind, TableCursor);
  EXPECT_EQ(ToUtf8(rs->name), "Orders");
  CloseRecordset(rs);
  // A name that is both a table and a saved query opens the table.
  SaveQuery(u"U", u"select a from T");
  rs = OpenTableRecordset(*db, u"u", u"U", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->kind, TableCursor);
  // c and d are the table's own columns. Had the saved query won, the only column would be a.
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"c", "d"}));
  CloseRecordset(rs);
  // OpenTableRecordset on a saved query runs it under the alias.
  rs = OpenTableRecordset(*db, u"m", u"Ones", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(ToUtf8(rs->name), "m");
  EXPECT_EQ(RowsOf(*rs).size(), 4u);
  CloseRecordset(rs);
}

// The four names cover the ways into a loop: a select from itself, a bare name for itself, and a
// pair that refer to each other, once through a select and once through a bare name.
TEST_F(ExecutorTest, saved_queries_that_refer_to_themselves_end_with_an_error) {
  SaveQuery(u"Loop", u"select * from Loop");
  SaveQuery(u"Ping", u"select * from Pong");
  SaveQuery(u"Pong", u"Ping");
  SaveQuery(u"Self", u"Self");
  for (std::u16string_view sql : {u"Loop", u"select a from Loop", u"Ping", u"Self", u"select * from T, Pong"}) {
    const std::size_t before = OpenCount();
    EXPECT_TRUE(Query(sql) == nullptr) << ToUtf8(sql);
    EXPECT_EQ(db->lastError, ErrQueryNesting) << ToUtf8(sql) << " " << ToUtf8(db->lastErrorText);
    // The last text names T beside the looping query, so a source that was opened before the error
    // must be closed again too.
    EXPECT_EQ(OpenCount(), before) << ToUtf8(sql);
  }
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(Run(u"select c from U").size(), 2u) << "the next query runs as usual";
}

TEST_F(ExecutorTest, every_failure_leaves_the_recordset_list_as_it_was) {
  // The texts fail at different points: clause order, column lists, sources, formulas, grouping
  // and the second side of a union. Naming the missing table once after T and once before it
  // checks the cleanup both with and without an earlier source.
  const struct {
    std::u16string_view sql;
    std::int32_t code;
  } cases[] = {
      {u"select a from T group by a where a = 1", ErrClauseOrder},
      {u"select (a+b) from T", ErrMalformedClause},
      {u"select a from T, Missing", ErrTableNotFound},
      {u"select a from Missing, T", ErrTableNotFound},
      {u"select x from T", ErrFieldNotFound},
      {u"select a, (a * / 2) as p from T", ErrFieldNotFound},
      {u"select a, (a + y) as p from T", ErrFieldNotFound},
      {u"select sum(x) from T", ErrFieldNotFound},
      {u"select lookup(x, 1, \"a\") from T", ErrFieldNotFound},
      {u"select a from T where x = 1", ErrFieldNotFound},
      {u"pivot a, b, sum(a), count(a) from T group by a, b", 115},
      {u"select a, sum(a) from T group by a having b = 1", ErrFieldNotFound},
      {u"select a from T group by a, a", 112},
      {u"select * from T.a join U.d as j", ErrTableNotFound},
      {u"select * from T.a join Missing.c as j", ErrTableNotFound},
      {u"select a from T union select x from U", ErrFieldNotFound},
      {u"select x from T union select c from U", ErrFieldNotFound},
      {u"Missing", ErrQueryTableNotFound},
      {u"", ErrNoSqlText},
  };
  Recordset* held = Query(u"select * from U");  // an open result stays open
  ASSERT_TRUE(held != nullptr);
  for (const auto& c : cases) ExpectFails(c.sql, c.code);
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
  // The one remaining use of U belongs to held. A 0 here would mean that a failing query had
  // released a use it did not own.
  EXPECT_EQ(UseCountBytes(u"U"), (std::vector<std::uint8_t>{1, 0}));
  CloseRecordset(held);
  // A null result can come without an error code, so a caller has to test the pointer and not only
  // lastError.
  EXPECT_TRUE(OpenQuery(*db, u"", u"select a from T", 2, 0) == nullptr);
  EXPECT_EQ(db->lastError, 0) << "materialize 2 returns none without an error";
}

TEST_F(ExecutorTest, a_256th_column_is_refused) {
  std::u16string columns;
  // Builds the definition "c1,5,c2,5," and so on up to c128. Two stars over it ask for 256
  // columns, one more than a result can have.
  for (int i = 1; i <= 128; ++i) columns += (i > 1 ? u"," : u"") + FromUtf8("c" + std::to_string(i)) + u",5";
  MakeTable(u"Wide", columns);
  Recordset* rs = Query(u"select * from Wide");
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(rs->visibleColumns, 128);
  CloseRecordset(rs);
  ExpectFails(u"select *, * from Wide", ErrFieldNotFound);
  // This refusal shares its code with an unknown field, so only the text tells the two apart.
  EXPECT_EQ(ToUtf8(db->lastErrorText), "mehr als 255 Spalten");
  // 255 columns are fine; a hidden sort column beyond them is refused.
  std::u16string select = u"select c1";
  // c1 to c127 make 127 columns and the aliased second pass adds 128, which is exactly 255. c128
  // is left out under its own name so that sorting by it needs one more column, while sorting by
  // a128 uses one already selected.
  for (int i = 2; i <= 127; ++i) select += u", c" + FromUtf8(std::to_string(i));
  for (int i = 1; i <= 128; ++i) select += u", c" + FromUtf8(std::to_string(i) + " as a" + std::to_string(i));
  rs = Query(select + u" from Wide order by a128");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(rs->totalColumns, 255);
  CloseRecordset(rs);
  ExpectFails(select + u" from Wide order by c128", ErrFieldNotFound);
}

}  // namespace
