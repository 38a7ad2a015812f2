// Grouping, aggregates, HAVING and the crosstab on in-memory results laid
// down by hand, so that every column type and every NULL is what the test
// says.

#include "query/execution/grouping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <variant>

#include "engine/record/string_pool.h"
#include "formula/formula_compiler.h"
#include "formula/formula_program.h"
#include "query/execution/pivot.h"
#include "query_fixture.h"
#include "values/format_value.h"
#include "values/parse_value.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

// A cell: NULL, an integer (written in the column's width), a double, or a
// text.
using Value = std::variant<std::monostate, std::int64_t, double, std::u16string>;

// The tests call the grouping code directly, without any query text. The order is Columns, then
// Row for each record, GroupBy and the entries of codes for the other columns, and finally
// Grouped, which changes rs in place. The column numbers in codes and groups start at 1.
struct GroupingTest : QueryTest {
  Recordset* rs = nullptr;
  FunctionCodes codes{};
  GroupColumns groups{};
  QueryPlan plan;

  // A Materialized result with the given column types, named c1, c2, ...
  void Columns(const std::vector<FieldType>& types) {
    // The database's list owns the recordset. rs stays valid when the list grows, because the list
    // moves its pointers and not the objects behind them.
    db->record.recordsets.push_back(std::make_unique<Recordset>());
    rs = db->record.recordsets.back().get();
    rs->database = db.get();
    rs->kind = Materialized;
    const auto n = static_cast<std::int32_t>(types.size());
    ResizeColumns(*rs, n);
    rs->totalColumns = rs->visibleColumns = n;
    // Each row starts with the bits that say which columns have a value; the cells follow without
    // padding. Three columns need 1 byte, eight get 2. For a text and a number the text therefore
    // starts at offset 1 and the number right behind the text's slot.
    rs->rowSize = n / 8 + 1;
    for (std::int32_t c = 1; c <= n; ++c) {
      const auto i = static_cast<std::size_t>(c);
      rs->columns[i].type = types[i - 1];
      // The name takes a single digit, so a layout may have at most nine columns.
      rs->columns[i].name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + c));
      rs->columns[i].offset = rs->rowSize;
      rs->rowSize += StoredWidth(types[i - 1]);
    }
  }
  void TearDown() override {
    // Tests that close rs themselves must set it to null, or it would be closed a second time
    // here.
    if (rs != nullptr) CloseRecordset(rs);
    QueryTest::TearDown();
  }
  // Takes at most as many cells as there are columns. A NULL cell matches none of the branches, so
  // neither its slot nor its value bit is written; cells left off at the end are treated alike.
  void Row(const std::vector<Value>& cells) {
    std::span<std::uint8_t> row = RowBytes(*rs, AppendRow(*rs));
    ASSERT_FALSE(row.empty());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const auto c = static_cast<std::int32_t>(k + 1);
      std::uint8_t* slot = row.data() + rs->columns[k + 1].offset;
      const FieldType type = rs->columns[k + 1].type;
      if (const auto* n = std::get_if<std::int64_t>(&cells[k])) {
        const int width = StoredWidth(type);
        // Writes the low bytes first and drops those that do not fit the column. The unsigned cast
        // keeps the bit pattern of negative numbers, so -3 in four bytes becomes FD FF FF FF.
        for (int b = 0; b < width; ++b) slot[b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(*n) >> (8 * b));
        SetRecordHasValue(row, 0, c, true);
      } else if (const auto* d = std::get_if<double>(&cells[k])) {
        if (type == TypeFloat) {
          const float f = static_cast<float>(*d);
          // The slots are not aligned for a float or double, so the bytes are copied instead of
          // assigned through a pointer.
          std::memcpy(slot, &f, 4);
        } else {
          std::memcpy(slot, d, 8);
        }
        SetRecordHasValue(row, 0, c, true);
      } else if (const auto* t = std::get_if<std::u16string>(&cells[k])) {
        // No value bit is set here, as in the other branches; StoreRowText is relied on for the
        // whole cell.
        StoreRowText(*rs, row, c, *t);
      }
    }
    rs->recordCount = static_cast<std::int32_t>(rs->held.rows.size());
  }
  // Entry 0 of groups holds the number of keys and the column numbers follow: {1, 2} gives 2, 1,
  // 2. Each key is also marked in codes, and both arrays must agree. Entries from an earlier call
  // are not cleared.
  void GroupBy(std::initializer_list<std::int16_t> columns) {
    groups[0] = static_cast<std::int16_t>(columns.size());
    std::size_t g = 1;
    for (const std::int16_t c : columns) {
      groups[g++] = c;
      codes[static_cast<std::size_t>(c)] = AggregateFunction::Group;
    }
  }
  // Also checks that the record count was brought in line with the rows that are left, since
  // groups are folded and dropped within the same recordset.
  Rows Grouped() {
    EXPECT_EQ(GroupAndAggregate(*rs, plan, codes, groups), 0);
    EXPECT_EQ(rs->recordCount, static_cast<std::int32_t>(rs->held.rows.size()));
    return RowsOf(*rs);
  }
  std::string DoubleCell(std::int32_t row, std::int32_t column) {
    // Places the cursor directly on a stored row, counted from 0, while column counts from 1.
    rs->cursor = rs->held.rows[static_cast<std::size_t>(row)];
    FieldValue v;
    const std::u16string text = GetFieldValue(*rs, column, v);
    return v.state == StatusPresent ? ToUtf8(FormatValue(v, text, u"")) : "null";
  }
};

TEST_F(GroupingTest, sums_by_group_in_key_order) {
  Columns({TypeText, TypeInt32});
  Row({u"a", 1LL});
  Row({u"b", 2LL});
  Row({u"a", 3LL});
  GroupBy({1});
  codes[2] = AggregateFunction::Sum;
  EXPECT_EQ(Grouped(), (Rows{"a|4", "b|2"}));
  EXPECT_EQ(PooledReferences(*rs, u"a"), 1) << "the folded row gave its text back";
}

// Each case puts all its values into one group under the key 1. NULLs are skipped by every
// function but CountRows, so First over NULL, 6, 4, NULL is 6 and Last is 4. Averages of whole
// numbers are cut towards zero: -3 / 2 gives -1. Texts compare by character code, which puts B
// before a and b.
TEST_F(GroupingTest, aggregates_of_one_group_by_function) {
  const struct {
    FieldType type;
    AggregateFunction function;
    std::vector<Value> values;
    std::string expected;
  } cases[] = {
      {TypeInt32, AggregateFunction::Avg, {1LL, 2LL}, "1"},
      {TypeInt32, AggregateFunction::Avg, {-1LL, -2LL}, "-1"},
      {TypeInt32, AggregateFunction::Avg, {std::monostate{}, std::monostate{}}, "null"},
      // avg adds wider than the column: 100 + 100 would wrap an 8-bit sum.
      {TypeInt8, AggregateFunction::Avg, {100LL, 100LL}, "100"},
      {TypeInt32, AggregateFunction::Avg, {2000000000LL, 2000000000LL, 2000000000LL}, "2000000000"},
      {TypeInt64, AggregateFunction::Avg, {INT64_MAX, INT64_MAX}, std::to_string(INT64_MAX)},
      {TypeInt8, AggregateFunction::Sum, {100LL, 100LL}, "-56"},
      {TypeInt32, AggregateFunction::Sum, {std::monostate{}, std::monostate{}}, "0"},
      {TypeInt32, AggregateFunction::Sum, {std::monostate{}, 5LL}, "5"},
      {TypeInt32, AggregateFunction::Count, {std::monostate{}, std::monostate{}}, "0"},
      {TypeInt32, AggregateFunction::Count, {std::monostate{}, 7LL, 8LL}, "2"},
      {TypeInt32, AggregateFunction::CountRows, {std::monostate{}, 7LL, std::monostate{}}, "3"},
      {TypeInt32, AggregateFunction::Min, {std::monostate{}, std::monostate{}}, "null"},
      {TypeInt32, AggregateFunction::Min, {5LL, std::monostate{}, -3LL, 4LL}, "-3"},
      {TypeInt32, AggregateFunction::Max, {5LL, std::monostate{}, -3LL, 9LL}, "9"},
      {TypeInt8, AggregateFunction::Max, {-100LL, 100LL}, "100"},
      {TypeInt32, AggregateFunction::First, {std::monostate{}, 6LL, 4LL, std::monostate{}}, "6"},
      {TypeInt32, AggregateFunction::Last, {std::monostate{}, 6LL, 4LL, std::monostate{}}, "4"},
      {TypeText, AggregateFunction::Min, {u"b", std::monostate{}, u"B", u"a"}, "B"},
      {TypeText, AggregateFunction::Max, {u"b", u"B", u"a"}, "b"},
      {TypeText, AggregateFunction::First, {std::monostate{}, u"x", u"y"}, "x"},
      {TypeText, AggregateFunction::Last, {u"x", u"y", std::monostate{}}, "y"},
  };
  for (const auto& c : cases) {
    Columns({TypeInt32, c.type});
    for (const Value& v : c.values) Row({1LL, v});
    // codes outlives one pass of the loop, so the function of the previous case is cleared before
    // GroupBy marks the key again.
    codes.fill(AggregateFunction::Plain);
    GroupBy({1});
    codes[2] = c.function;
    EXPECT_EQ(Grouped(), (Rows{"1|" + c.expected})) << "function " << int(c.function) << " type " << int(c.type);
    CloseRecordset(rs);
    // The next pass builds a new recordset; after the last one, null keeps TearDown from closing a
    // closed one.
    rs = nullptr;
  }
}

TEST_F(GroupingTest, averages_of_floats_are_not_truncated) {
  Columns({TypeDouble, TypeFloat});
  Row({1.0, 1.0});
  Row({2.0, 2.0});
  // No key is set, so both rows form one group and 3 / 2 has to come out as 1.5 in either width.
  codes[1] = AggregateFunction::Avg;
  codes[2] = AggregateFunction::Avg;
  EXPECT_EQ(GroupAndAggregate(*rs, plan, codes, groups), 0);
  ASSERT_EQ(rs->held.rows.size(), 1u);
  EXPECT_EQ(DoubleCell(0, 1), "1.5");
  EXPECT_EQ(DoubleCell(0, 2), "1.5");
}

TEST_F(GroupingTest, aggregates_without_group_columns_form_one_group_and_none_over_no_rows) {
  Columns({TypeInt32, TypeInt32});
  codes[1] = AggregateFunction::CountRows;
  codes[2] = AggregateFunction::Sum;
  EXPECT_EQ(Grouped(), Rows{}) << "no rows, no count of 0";
  Row({3LL, 1LL});
  Row({std::monostate{}, 2LL});
  // The first call on the empty recordset has not spoiled it: rows added afterwards are grouped as
  // usual. CountRows sees 2 rows although one has NULL in its column.
  EXPECT_EQ(Grouped(), (Rows{"2|3"}));
}

// The summed values are powers of two, so every total tells exactly which rows were folded: 5 is 1
// + 4 and 10 is 2 + 8. Later tests use the same trick.
TEST_F(GroupingTest, null_and_empty_text_keys_form_one_group_each) {
  Columns({TypeText, TypeInt32});
  Row({std::monostate{}, 1LL});
  Row({u"", 2LL});
  Row({std::monostate{}, 4LL});
  Row({u"", 8LL});
  Row({u"b", 16LL});
  GroupBy({1});
  codes[2] = AggregateFunction::Sum;
  EXPECT_EQ(Grouped(), (Rows{"null|5", "|10", "b|16"}));
}

TEST_F(GroupingTest, null_keys_form_one_group_whatever_their_slots_hold) {
  Columns({TypeInt32, TypeInt32, TypeInt32});
  Row({5LL, 1LL, 1LL});
  Row({std::monostate{}, 2LL, 2LL});
  Row({5LL, 1LL, 4LL});
  Row({std::monostate{}, std::monostate{}, 8LL});
  Row({std::monostate{}, 2LL, 16LL});
  // Bytes left in the slots of NULL keys, which a NULL does not show.
  for (const std::size_t r : {1u, 3u}) {
    std::span<std::uint8_t> row = RowBytes(*rs, rs->held.rows[r]);
    row[static_cast<std::size_t>(rs->columns[1].offset)] = static_cast<std::uint8_t>(r + 1);
  }
  GroupBy({1, 2});
  codes[3] = AggregateFunction::Sum;
  EXPECT_EQ(Grouped(), (Rows{"null|null|8", "null|2|18", "5|1|5"}));
}

TEST_F(GroupingTest, groups_by_two_keys_with_null_keys_first) {
  Columns({TypeInt32, TypeText, TypeInt32});
  Row({2LL, u"x", 1LL});
  Row({1LL, u"y", 2LL});
  Row({std::monostate{}, u"x", 4LL});
  Row({2LL, u"x", 8LL});
  Row({1LL, u"x", 16LL});
  Row({std::monostate{}, u"x", 32LL});
  GroupBy({1, 2});
  codes[3] = AggregateFunction::Sum;
  // NULL sorts before every value and the second key orders within the first, so 1|x comes before
  // 1|y. The totals are 4 + 32, 16, 2 and 1 + 8.
  EXPECT_EQ(Grouped(), (Rows{"null|x|36", "1|x|16", "1|y|2", "2|x|9"}));
}

TEST_F(GroupingTest, having_tests_every_finished_group) {
  Columns({TypeText, TypeInt32});
  Row({u"a", 1LL});
  Row({u"b", 2LL});
  Row({u"a", 3LL});
  Row({u"c", 9LL});
  GroupBy({1});
  codes[2] = AggregateFunction::Sum;
  // c2 > 3 AND NOT (c1 = "c")
  QueryCondition more;
  more.column = 2;
  more.operator_ = ConditionOp::Greater;
  more.value.type = TypeInt32;
  more.value.state = StatusPresent;
  // Only the lowest byte is set; the number is stored low byte first and the others keep their
  // initial value.
  more.value.value[0] = 3;
  QueryCondition isC;
  isC.column = 1;
  isC.operator_ = ConditionOp::Equal;
  // Parentheses are kept in a flat list: this condition sits one level down, and a separate
  // GroupClose entry ends that level. The order of the entries is therefore part of the condition.
  isC.depth = 1;
  isC.value.type = TypeText;
  isC.value.state = StatusPresent;
  isC.valueText = u"c";
  QueryCondition close;
  close.operator_ = ConditionOp::GroupClose;
  close.connector = -1;
  plan.having = {more, isC, close};
  // The sums are a 4, b 2 and c 9. b fails the first part, c passes it but is excluded by name,
  // and only a remains.
  EXPECT_EQ(Grouped(), (Rows{"a|4"}));
}

TEST_F(GroupingTest, having_that_fails_for_every_group_leaves_nothing) {
  Columns({TypeText, TypeInt32});
  Row({u"a", 1LL});
  Row({u"b", 2LL});
  GroupBy({1});
  codes[2] = AggregateFunction::Sum;
  QueryCondition none;
  none.column = 2;
  none.operator_ = ConditionOp::Less;
  none.value.type = TypeInt32;
  none.value.state = StatusPresent;
  plan.having = {none};
  EXPECT_EQ(Grouped(), Rows{});
  // Dropping a group has to release its key text as well as its row, or the pool would keep
  // entries that no row uses.
  EXPECT_EQ(PoolEntryCount(*rs), 0) << "every dropped group gave its texts back";
}

TEST_F(GroupingTest, a_per_row_formula_of_one_token_is_evaluated_on_the_group_row) {
  Columns({TypeInt32, TypeInt32});
  Row({0LL, 5LL});
  Row({7LL, 7LL});
  Row({3LL, 4LL});
  // With both columns as keys nothing is aggregated, and each of the three distinct rows is its
  // own group.
  GroupBy({1, 2});
  std::vector<AvailableColumn> columns(1);
  columns[0].columnName = columns[0].outputName = u"c2";
  columns[0].type = TypeInt32;
  // Ties the name in the formula to column 2 of the grouped row, which is where the value is read
  // during HAVING.
  columns[0].outputColumn = 2;
  auto program = std::make_shared<FormulaProgram>();
  ASSERT_NE(CompileFormula(u"c2", *program, &columns, rs, 0), 0);
  // lastToken is an index, so 0 means exactly one token, the case this test is about.
  ASSERT_EQ(program->lastToken, 0);
  // c1 = c2 as a formula: compared with the empty text instead, the row
  // whose c1 is 0 would pass and the 7 = 7 row would not.
  QueryCondition same;
  same.column = 1;
  same.operator_ = ConditionOp::Equal;
  same.value.type = TypeExpression;
  same.formula = program;
  plan.having = {same};
  EXPECT_EQ(Grouped(), (Rows{"7|7"}));
}

// ---- Pivot ----

struct PivotTest : GroupingTest {
  Recordset* cross = nullptr;
  void TearDown() override {
    if (cross != nullptr) {
      CloseRecordset(cross);
      // Must be cleared before the base class runs, which would otherwise close the input again.
      rs = nullptr;  // closed by the pivot
    }
    GroupingTest::TearDown();
  }
  // region, year, sum(sales) grouped by region and year.
  void Sales() {
    Columns({TypeText, TypeInt32, TypeInt32});
    codes[3] = AggregateFunction::Sum;
    GroupBy({1, 2});
  }
  Recordset* Pivot() {
    cross = PivotRecordset(*db, *rs, plan, codes, groups);
    return cross;
  }
};

TEST_F(PivotTest, one_row_per_key_one_column_per_value_in_numeric_order) {
  Sales();
  Row({u"north", 2016LL, 5LL});
  Row({u"north", 2014LL, 1LL});
  Row({u"south", 2015LL, 7LL});
  Row({u"east", 2014LL, 2LL});
  Row({u"east", 2016LL, 3LL});
  ASSERT_TRUE(Pivot() != nullptr) << db->lastError;
  EXPECT_EQ(NamesOf(*cross), (std::vector<std::string>{"c1", "2014", "2015", "2016"}));
  // Each key gets one row, in key order. The headings are sorted as numbers although 2016 was
  // added first, and a pair without a row stays null.
  EXPECT_EQ(RowsOf(*cross), (Rows{"east|2|null|3", "north|1|null|5", "south|null|7|null"}));
  EXPECT_EQ(cross->kind, Materialized);
  EXPECT_EQ(cross->recordCount, 3);
  EXPECT_EQ(cross->canEdit, 0);
  EXPECT_EQ(ToUtf8(cross->columns[2].table), "p");
  // The count equals the one a refused pivot leaves with only its input open, so the crosstab has
  // taken the input's place.
  EXPECT_EQ(OpenCount(), 2u) << "the grouped input is closed";
}

TEST_F(PivotTest, text_values_are_ordered_without_regard_to_case_and_plain_columns_become_keys) {
  Columns({TypeInt32, TypeText, TypeInt32, TypeInt32});
  codes[4] = AggregateFunction::Max;
  GroupBy({1, 2});
  codes[3] = AggregateFunction::Plain;
  Row({1LL, u"b", 10LL, 5LL});
  Row({1LL, u"A", 11LL, 6LL});
  Row({2LL, u"c", 12LL, 7LL});
  ASSERT_TRUE(Pivot() != nullptr);
  EXPECT_EQ(NamesOf(*cross), (std::vector<std::string>{"c1", "c3", "A", "b", "c"}));
  // c3 is neither a key nor aggregated, so it stands beside the key with the value from one row:
  // 10 for key 1, while the 11 of the other row is not shown. The headings are sorted, which puts
  // 6, the value for A, before 5.
  EXPECT_EQ(RowsOf(*cross), (Rows{"1|10|6|5|null", "2|12|null|null|7"}));
}

TEST_F(PivotTest, empty_input_gives_no_entry_and_no_rows) {
  Sales();
  ASSERT_TRUE(Pivot() != nullptr);
  EXPECT_EQ(NamesOf(*cross), (std::vector<std::string>{"c1", "NO ENTRY"}));
  EXPECT_EQ(cross->recordCount, 0);
}

TEST_F(PivotTest, two_aggregates_or_none_fail_with_115) {
  Columns({TypeText, TypeInt32, TypeInt32, TypeInt32});
  GroupBy({1, 2});
  codes[3] = AggregateFunction::Sum;
  codes[4] = AggregateFunction::Count;
  Row({u"a", 1LL, 1LL, 1LL});
  // Called directly and not through Pivot, so cross stays null and TearDown closes the input. The
  // second attempt below uses the same recordset, so the first refusal must leave it usable.
  EXPECT_TRUE(PivotRecordset(*db, *rs, plan, codes, groups) == nullptr);
  EXPECT_EQ(db->lastError, 115);
  codes[3] = AggregateFunction::Plain;
  codes[4] = AggregateFunction::Plain;
  EXPECT_TRUE(PivotRecordset(*db, *rs, plan, codes, groups) == nullptr);
  EXPECT_EQ(db->lastError, 115);
  EXPECT_EQ(OpenCount(), 2u) << "no crosstab is left behind; the input is the caller's";
}

TEST_F(PivotTest, no_more_than_250_columns) {
  Columns({TypeInt32, TypeInt32, TypeInt32, TypeInt32});
  codes[4] = AggregateFunction::Sum;
  GroupBy({1, 2});
  codes[3] = AggregateFunction::Plain;
  // Every p is different, so nothing folds and 300 values compete for headings. The key c1 and the
  // plain c3 take two of the 250 columns, which leaves 248 for values, and the last heading is
  // 248.
  for (std::int64_t p = 1; p <= 300; ++p) Row({p % 3, p, 0LL, p});
  ASSERT_TRUE(Pivot() != nullptr);
  EXPECT_EQ(cross->visibleColumns, 250);
  EXPECT_EQ(cross->totalColumns, 250);
  EXPECT_EQ(NamesOf(*cross).back(), "248");
  // Rows with values 249..300 are dropped; key 0 first appears at p = 3.
  const Rows rows = RowsOf(*cross);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 4), "0|0|");
}

TEST_F(PivotTest, dates_are_ordered_by_value_and_named_by_their_text) {
  Columns({TypeText, TypeDate, TypeInt32});
  codes[3] = AggregateFunction::Sum;
  GroupBy({1, 2});
  // Sorted as text, 01.03.2016 would come first. By date the order is 15.12.2015, 02.01.2016,
  // 01.03.2016, that is the entries 2, 0 and 1 of this array.
  const std::u16string days[] = {u"02.01.2016", u"01.03.2016", u"15.12.2015"};
  std::vector<std::string> shown;
  for (const std::u16string& day : days) {
    FieldValue v;
    ParseValue(day, v, TypeDate);
    ASSERT_EQ(v.state, StatusPresent);
    Row({u"r", static_cast<std::int64_t>(ReadI64(v.value.data())), 1LL});
    // The expected headings are taken from the formatter, so the test checks their order without
    // fixing how a date is written.
    shown.push_back(ToUtf8(FormatValue(v, u"", u"")));
  }
  ASSERT_TRUE(Pivot() != nullptr);
  EXPECT_EQ(NamesOf(*cross), (std::vector<std::string>{"c1", shown[2], shown[0], shown[1]}));
}

}  // namespace
