/*
 * Checks how a select list becomes the columns of a result: computed columns, aggregates, lookups,
 * and the hidden columns that formulas and ORDER BY bring in. The cases run SQL over small tables
 * and compare the rows, read back as text with bars between the columns. Where derived and
 * materialized results should agree, the same query runs both ways against one expectation. The
 * aggregate case instead calls the parser and the column resolver directly, on a source it opens
 * itself. Recordsets are read first and closed afterwards, since the rows come from the open
 * recordset.
 */
#include "query/planning/output_columns.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_errors.h"
#include "query/planning/lookup_table.h"
#include "engine/table/table_opener.h"
#include "formula/formula_program.h"
#include "query/parsing/parse_sql.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

// A double column shows its value; everything else as the fixture does.
std::string Shown(const FieldValue& v, const std::u16string& text) {
  if (v.state == StatusPresent && v.type == TypeDouble) {
    // The payload is raw bytes, so the double is copied out rather than read through a cast
    // pointer.
    double d = 0;
    std::memcpy(&d, v.value.data(), sizeof d);
    // to_string writes six decimals: 1.5 comes as "1.500000" and is cut to "1.5".
    std::string s = std::to_string(d);
    while (!s.empty() && s.back() == '0') s.pop_back();
    // For a whole number the point is what stops the loop above, so 10 goes from "10.000000" to
    // "10." to "10" and keeps its own zero.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  return CellText(v, text);
}

// Sets the cursor before the first row, since MoveNext steps before each read; the rows can
// therefore be listed again from the start. Hidden columns are left out, so tests check those
// through totalColumns.
Rows ShownRows(Recordset& rs) {
  Rows rows;
  rs.cursor = 0;
  while (MoveNext(rs) != 0) {
    std::string line;
    for (std::int32_t c = 1; c <= rs.visibleColumns; ++c) {
      FieldValue v;
      const std::u16string text = GetFieldValue(rs, c, v);
      line += (c > 1 ? "|" : "") + Shown(v, text);
    }
    rows.push_back(line);
  }
  return rows;
}

// T holds its keys out of order and the key 1 twice, so that sorting and repeated look-ups show. U
// shares only the key 1 with T; its 7 has no match there.
struct OutputColumnsTest : QueryTest {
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
    // One column of each number type: int32, float, double, date, text.
    MakeTable(u"W", u"i,5,f,7,g,8,t,9,s,10");
    Add(u"W", {4, 1, 2, 100, u"ab"});
    Add(u"W", {0, 1, 2, 200, u"c"});
  }
  // The rows of a query run with `materialize`, which must succeed.
  Rows RunAs(std::u16string_view sql, std::int32_t materialize) {
    Recordset* rs = Query(sql, materialize);
    // EXPECT and a return by hand, because gtest's ASSERT macros only work in functions that
    // return void.
    EXPECT_TRUE(rs != nullptr) << ToUtf8(sql) << ": " << db->lastError << " " << ToUtf8(db->lastErrorText);
    if (rs == nullptr) return {};
    // Makes sure the result was really produced in the way asked for; otherwise two equal row
    // lists would prove nothing about the other way.
    EXPECT_EQ(rs->kind, materialize == 1 ? Materialized : Derived);
    Rows rows = ShownRows(*rs);
    CloseRecordset(rs);
    return rows;
  }
};

TEST_F(OutputColumnsTest, a_computed_column_takes_its_type_from_text_suffix_and_named_columns) {
  const struct {
    std::u16string_view item;
    FieldType type;
    const char* why;
  } cases[] = {
      {u"(i * 2) as p", TypeInt64, "an int32 column gives an integer"},
      {u"(f * 2) as p", TypeDouble, "a float column raises it to a double"},
      {u"(g * 2) as p", TypeDouble, "a double column raises it to a double"},
      {u"(t + 1) as p", TypeDate, "a date column raises it to a date"},
      {u"(t + g) as p", TypeDate, "a date is not lowered again by a double"},
      {u"(g + t) as p", TypeDate, "nor is a double lowered by a later date"},
      {u"(i * 1.5) as p", TypeDouble, "a point in the expression"},
      {u"(W.i * 2) as p", TypeDouble, "a table prefix is a point too"},
      {u"(i * 1.5) as p:i", TypeInt64, "the integer suffix wins over the point"},
      {u"(g * 2) as p:I", TypeInt64, "the suffix is read without regard to case"},
      {u"(i + 1) as p:d", TypeDate, "the date suffix"},
      {u"(i + 1) as p:f", TypeDouble, "the double suffix"},
      {u"(i + 1) as p:x", TypeInt64, "an unknown suffix is none"},
      {u"(s + '!') as p:f", TypeText, "a text result wins over every suffix"},
      {u"('n' * 3) as p", TypeText, "a repeated text"},
  };
  // Each query has a single item, so the computed column is column 1; recordset columns count from
  // 1.
  for (const auto& c : cases) {
    const std::u16string sql = u"select " + std::u16string(c.item) + u" from W";
    Recordset* rs = Query(sql, 0, 1);
    ASSERT_TRUE(rs != nullptr) << ToUtf8(sql) << ": " << db->lastError << " " << ToUtf8(db->lastErrorText);
    EXPECT_EQ(GetFieldType(*rs, 1), c.type) << ToUtf8(c.item) << ": " << c.why;
    EXPECT_EQ(ToUtf8(rs->columns[1].name), "p") << "the suffix is cut from the name";
    CloseRecordset(rs);
  }
}

TEST_F(OutputColumnsTest, computed_columns_read_the_same_from_derived_and_materialized_results) {
  const struct {
    std::u16string_view sql;
    // Worked out from W's rows with i = 4 and i = 0. For example 4 / 8 stays 0.5 because of the
    // suffix f, while 7 / 4 = 1.75 is shown as 2 in a column without one.
    Rows rows;
  } cases[] = {
      {u"select i, (i * 2 + 1) as p from W", {"4|9", "0|1"}},
      {u"select (s + '!') as e, s from W", {"ab!|ab", "c!|c"}},
      {u"select (i * 1.5) as h from W", {"6", "0"}},
      {u"select (i / 8) as h:f from W", {"0.5", "0"}},
      {u"select (7 / i) as q from W", {"2", "null"}},  // exact, rounded; by zero: null
      {u"select (t + 1) as e from W", {"101", "201"}},
      {u"select (i) as n:i, (s) as m from W", {"4|ab", "0|c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunAs(c.sql, 0), c.rows) << ToUtf8(c.sql) << " (derived)";
    EXPECT_EQ(RunAs(c.sql, 1), c.rows) << ToUtf8(c.sql) << " (materialized)";
  }
}

TEST_F(OutputColumnsTest, a_hidden_column_of_a_formula_moves_behind_later_visible_columns) {
  // The formula names i before any column shows it: i becomes hidden column
  // 2, then s takes column 2 and i moves to 3 with the formula's token.
  Recordset* rs = Query(u"select (i * 10) as p, s from W");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  // p and s are shown; the i that the formula reads makes the third column but is not counted as
  // visible.
  EXPECT_EQ(rs->visibleColumns, 2);
  EXPECT_EQ(rs->totalColumns, 3);
  EXPECT_EQ(ToUtf8(rs->columns[3].name), "i");
  // 4 * 10 and 0 * 10: the formula still finds i after its move, and does not read s, which took
  // over column 2.
  EXPECT_EQ(ShownRows(*rs), (Rows{"40|ab", "0|c"}));
  CloseRecordset(rs);
  EXPECT_EQ(RunAs(u"select (i * 10) as p, s from W", 1), (Rows{"40|ab", "0|c"}));
}

TEST_F(OutputColumnsTest, a_formula_column_of_the_second_source_reads_that_source) {
  // The hidden column of c must name U, the second source, not T.
  const Rows expected = {"3|10", "1|10", "2|10", "1|10", "3|70", "1|70", "2|70", "1|70"};
  // The rows of T run fastest: all four come with c = 1, giving 10, then again with c = 7, giving
  // 70. A formula that read T's first column would give 30 in the first row.
  EXPECT_EQ(RunAs(u"select a, (c * 10) as p from T, U", 0), expected);
  EXPECT_EQ(RunAs(u"select a, (c * 10) as p from T, U", 1), expected);
}

TEST_F(OutputColumnsTest, a_computed_column_may_read_an_earlier_one_only_row_by_row_through_the_result) {
  // For i = 4, p is 5 and q is 50; for i = 0 they are 1 and 10. Derived, the second formula can
  // take p from the result row itself.
  EXPECT_EQ(RunAs(u"select (i + 1) as p, (p * 10) as q from W", 0), (Rows{"5|50", "1|10"}));
  // Row production reads the sources, which have no value for p.
  Recordset* rs = Query(u"select (i + 1) as p, (p * 10) as q from W", 1);
  EXPECT_TRUE(rs == nullptr);
  EXPECT_EQ(db->lastError, 114);
  // Reached with a recordset only if the check above failed; closing it keeps the failure from
  // leaving a result open.
  if (rs != nullptr) CloseRecordset(rs);
}

TEST_F(OutputColumnsTest, a_formula_that_reads_its_own_column_is_refused) {
  ExpectFails(u"select (p + 1) as p from W", ErrFieldNotFound);
  // Several failures share ErrFieldNotFound, so the message has to show that this one is about the
  // formula's own column.
  EXPECT_NE(ToUtf8(db->lastErrorText).find("eigene Spalte"), std::string::npos) << ToUtf8(db->lastErrorText);
}

TEST_F(OutputColumnsTest, a_formula_that_does_not_compile_fails_with_its_text) {
  ExpectFails(u"select (a + zz) as p from T", ErrFieldNotFound);
  EXPECT_NE(ToUtf8(db->lastErrorText).find("[zz] nicht gefunden"), std::string::npos) << ToUtf8(db->lastErrorText);
}

TEST_F(OutputColumnsTest, order_by_an_alias_uses_its_column_and_by_the_name_adds_a_hidden_one) {
  Recordset* rs = Query(u"select a as x from T order by x");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  // The alias names the column already shown, so sorting needs no second one.
  EXPECT_EQ(rs->totalColumns, 1);
  EXPECT_EQ(ShownRows(*rs), (Rows{"1", "1", "2", "3"}));
  CloseRecordset(rs);
  rs = Query(u"select a as x from T order by a");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  // Once a is shown as x, the name a no longer means an output column, and the sort reads it from
  // a hidden column added behind x.
  EXPECT_EQ(rs->totalColumns, 2);
  EXPECT_EQ(rs->visibleColumns, 1);
  EXPECT_EQ(ShownRows(*rs), (Rows{"1", "1", "2", "3"}));
  CloseRecordset(rs);
  // A computed column sorts by its own value.
  EXPECT_EQ(RunAs(u"select (0 - a) as n from T order by n", 0), (Rows{"-3", "-2", "-1", "-1"}));
}

// The select list resolved on its own, against the open sources of a query.
struct ResolvedList {
  Recordset result;
  ParsedQuery query;
  FunctionCodes codes{};
  SelectSubqueries subqueries;
  std::int32_t outcome = 0;
};

TEST_F(OutputColumnsTest, aggregates_take_their_default_names_and_function_codes) {
  ResolvedList r;
  ASSERT_EQ(ParseSql(u"select sum(T.a), count(*), count(b), max(a) as m from T", r.query), ParseOk);
  Recordset* source = OpenTableRecordset(*db, u"T", u"T", 0, 0);
  ASSERT_TRUE(source != nullptr);
  // Sets up by hand the parts of a result that resolving starts from: its database, a name, no
  // columns yet and the open source.
  r.result.database = db.get();
  r.result.name = u"q";
  ResizeColumns(r.result, 0);
  r.result.derived.sources.push_back(source);
  r.outcome = ResolveSelectColumns(r.result, r.query, r.codes, r.subqueries);
  // Closed before the outcome is asserted, so that a failure does not leave the table open. The
  // checks below read only columns and codes, not the source pointer that the result still holds.
  CloseRecordset(source);
  ASSERT_EQ(r.outcome, 0) << ToUtf8(db->lastErrorText);
  ASSERT_EQ(r.result.visibleColumns, 4) << "count(*) gives one column only";
  const struct {
    const char* name;
    FieldType type;
    AggregateFunction code;
    // Counted from 1 within T: a is 1 and b is 2.
    std::int32_t sourceColumn;
  } expected[] = {
      {"Summe_von_a", TypeInt32, AggregateFunction::Sum, 1},
      // count(*) counts rows, not the values of the column it sits on.
      {"Anzahl_von_*", TypeInt64, AggregateFunction::CountRows, 1},
      {"Anzahl_von_b", TypeInt64, AggregateFunction::Count, 2},
      {"m", TypeInt32, AggregateFunction::Max, 1},
  };
  for (std::int32_t c = 1; c <= 4; ++c) {
    // The expectations count from 0, the columns and codes from 1.
    const auto& e = expected[c - 1];
    const auto i = static_cast<std::size_t>(c);
    EXPECT_EQ(ToUtf8(r.result.columns[i].name), e.name) << c;
    EXPECT_EQ(r.result.columns[i].type, e.type) << c;
    EXPECT_EQ(r.codes[i], e.code) << c;
    EXPECT_EQ(r.result.columns[i].sourceColumn, e.sourceColumn) << c;
    // Sources count from 1 too, so the single entry at index 0 of the source list is source 1.
    EXPECT_EQ(r.result.columns[i].source, 1) << c;
  }
  // The parser's default alias of sum(t.price) is the name.
  ParsedQuery price;
  ASSERT_EQ(ParseSql(u"select sum(t.price) from t", price), ParseOk);
  EXPECT_EQ(ToUtf8(price.select[0].alias), "Summe_von_price");
}

TEST_F(OutputColumnsTest, a_lookup_column_shows_the_text_of_its_key) {
  // Pairs given out of order are sorted by key.
  const std::u16string sql = u"select a, lookup(a, 3, \"three\", 1, \"one\", 2, \"\") as st from T";
  for (std::int32_t materialize : {0, 1}) {
    Recordset* rs = Query(sql, materialize);
    ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
    EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"a", "st"}));
    EXPECT_EQ(GetFieldType(*rs, 2), TypeText);
    // The key 2 has an entry whose text is empty, so its row shows nothing after the bar.
    EXPECT_EQ(ShownRows(*rs), (Rows{"3|three", "1|one", "2|", "1|one"})) << "materialize " << materialize;
    const LookupTable* table = ColumnLookup(*rs, 2);
    ASSERT_TRUE(table != nullptr);
    EXPECT_EQ(table->keyType, TypeInt32);
    ASSERT_EQ(table->entries.size(), 3u);
    // The pairs came as 3, 1, 2; the entries stand as 1, 2, 3.
    EXPECT_EQ(table->entries[0].key, 1);
    EXPECT_EQ(table->entries[2].key, 3);
    // A line break ends each text, in key order, so the empty text of key 2 leaves an empty line.
    EXPECT_EQ(ToUtf8(GetLookupTexts(*rs, 2)), "one\n\nthree\n");
    CloseRecordset(rs);
  }
}

TEST_F(OutputColumnsTest, a_lookup_from_a_subquery_is_named_after_its_key) {
  Recordset* rs = Query(u"select lookup(T.a, (select c, d from U)) from T");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"Look From a"}));
  // T's keys 3, 1, 2, 1 meet U's entries 1 = y and 7 = w, so only the two rows with 1 find a text.
  EXPECT_EQ(ShownRows(*rs), (Rows{"", "y", "", "y"})) << "keys without an entry show nothing";
  EXPECT_EQ(OpenCount(), 3u) << "the subquery is closed again";
  // Writing a text writes its key through to the table.
  ASSERT_NE(MoveFirst(rs), 0);
  FieldValue v;
  // In U the text w belongs to the key 7, so the first row's a changes from 3 to 7.
  SetFieldValue(*rs, 1, v, u"w", false);
  // Closed before the table is queried afresh, so the 7 is read from the table and not from this
  // result.
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select a from T")[0], "7");
}

TEST_F(OutputColumnsTest, a_lookup_that_cannot_give_entries_fails_the_query) {
  // The subquery gives keys but no second column for the texts.
  ExpectFails(u"select lookup(a, (select c from U)) from T", ErrFieldNotFound);
  EXPECT_EQ(ToUtf8(db->lastErrorText), "a");
  ExpectFails(u"select lookup(a, (select c from Missing)) from T", ErrFieldNotFound);
  // A lone value is not a pair of key and text.
  ExpectFails(u"select lookup(a, 1) from T", ErrFieldNotFound);
  // The pair is complete here, but T has no column q to look up.
  ExpectFails(u"select lookup(q, 1, \"x\") from T", ErrFieldNotFound);
}

TEST_F(OutputColumnsTest, a_formula_that_needs_a_256th_column_is_refused) {
  std::u16string columns;
  // Gives the definition "c1,5,c2,5," and so on up to c128, the one column that the select list
  // below leaves out.
  for (int i = 1; i <= 128; ++i) columns += (i > 1 ? u"," : u"") + FromUtf8("c" + std::to_string(i)) + u",5";
  MakeTable(u"Wide", columns);
  Add(u"Wide", {1});
  std::u16string select = u"select c1";
  for (int i = 2; i <= 127; ++i) select += u", c" + FromUtf8(std::to_string(i));
  // Selects c1 to c127 a second time under the names a1 to a127, which makes 2 * 127 = 254 visible
  // columns.
  for (int i = 1; i <= 127; ++i) select += u", c" + FromUtf8(std::to_string(i) + " as a" + std::to_string(i));
  // 254 visible columns and one computed on a shown column: 255.
  Recordset* rs = Query(select + u", (c1 * 2) as p from Wide");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  // p is the 255th column, and c1 is already shown, so the formula adds no hidden one.
  EXPECT_EQ(rs->totalColumns, 255);
  CloseRecordset(rs);
  // c128 is shown nowhere: its hidden column would be the 256th.
  ExpectFails(select + u", (c128 * 2) as p from Wide", ErrFieldNotFound);
  EXPECT_NE(ToUtf8(db->lastErrorText).find("c128"), std::string::npos) << ToUtf8(db->lastErrorText);
  // Neither formula reads a column, so the limit is passed by visible columns alone: p is the
  // 255th and q would be the 256th.
  ExpectFails(select + u", (1) as p, (2) as q from Wide", ErrFieldNotFound);
  EXPECT_EQ(ToUtf8(db->lastErrorText), "mehr als 255 Spalten");
}

}  // namespace
