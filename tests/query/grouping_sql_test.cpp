// GROUP BY, aggregates, HAVING and PIVOT through whole queries.

#include <gtest/gtest.h>

#include <algorithm>

#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;
using Names = std::vector<std::string>;

// The two rows of group a are separated by b, so grouping cannot rely on equal keys standing next
// to each other. The sums are 4 for a and 2 for b, and several tests add rows of their own.
struct GroupingSqlTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"k,10,v,5");
    Add(u"T", {u"a", 1});
    Add(u"T", {u"b", 2});
    Add(u"T", {u"a", 3});
  }
};

TEST_F(GroupingSqlTest, sum_by_group_named_after_its_column) {
  Recordset* rs = Query(u"select k, sum(v) from T group by k");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  // An aggregate without an alias is named from its function and its column. HAVING can refer to
  // it by this name, as a later test does.
  EXPECT_EQ(NamesOf(*rs), (Names{"k", "Summe_von_v"}));
  EXPECT_EQ(RowsOf(*rs), (Rows{"a|4", "b|2"}));
  // Grouped rows have no counterpart in the table to point at, so the result is a copy even
  // without being asked for.
  EXPECT_EQ(rs->kind, Materialized);
  CloseRecordset(rs);
}

TEST_F(GroupingSqlTest, aggregates_by_function) {
  // A group whose only value is NULL separates the functions: sum and count give 0, the others
  // give null.
  Add(u"T", {u"c", Null{}});
  const struct {
    std::u16string_view sql;
    Rows rows;
  } cases[] = {
      {u"select k, avg(v) from T group by k", {"a|2", "b|2", "c|null"}},
      {u"select k, min(v), max(v) from T group by k", {"a|1|3", "b|2|2", "c|null|null"}},
      {u"select k, first(v), last(v) from T group by k", {"a|1|3", "b|2|2", "c|null|null"}},
      {u"select k, count(v) from T group by k", {"a|2", "b|1", "c|0"}},
      {u"select k, sum(v) from T group by k", {"a|4", "b|2", "c|0"}},
      {u"select sum(v), count(v) from T", {"6|3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << ToUtf8(c.sql);
}

// Thousands of groups, each folding texts of every length (empty, short,
// long) and numbers: every group's aggregates stay its own.
TEST_F(GroupingSqlTest, many_groups_keep_their_own_texts_and_numbers) {
  MakeTable(u"G", u"g,5,t,10,n,5");
  constexpr int Groups = 4200;
  // Equal i always gives equal text, so the expected values can be recomputed instead of stored.
  // Every seventh text is empty; the rest have 2 to 41 characters.
  const auto text = [](int i) {
    if (i % 7 == 0) return std::u16string();
    std::u16string t(static_cast<std::size_t>(1 + i % 40), static_cast<char16_t>(u'a' + i % 26));
    return t + std::u16string(1, static_cast<char16_t>(u'A' + i % 13));
  };
  std::vector<std::vector<int>> members(Groups);
  for (int i = 0; i < 2 * Groups; ++i) {
    // 7919 shares no factor with 4200, so the first 4200 rows visit each group once in scattered
    // order and the next 4200 repeat that order. Each group thus gets i and i + 4200. For i = 1
    // that is group 3719 with the texts bbB and ppC, the sum 4202 and the average 2101.
    const int g = (i * 7919) % Groups;
    members[static_cast<std::size_t>(g)].push_back(i);
    Add(u"G", {g, text(i), i});
  }
  Rows expected;
  for (int g = 0; g < Groups; ++g) {
    const std::vector<int>& m = members[static_cast<std::size_t>(g)];
    // m[0] exists because each group has two members. They are in insertion order, which is what
    // first and last go by.
    std::u16string low = text(m[0]), high = text(m[0]);
    long long sum = 0;
    for (const int i : m) {
      // std::min may return a reference to the temporary text, which lives until the end of this
      // statement, so the assignment copies it in time.
      low = std::min(low, text(i));
      high = std::max(high, text(i));
      sum += i;
    }
    expected.push_back(std::to_string(g) + "|" + ToUtf8(low) + "|" + ToUtf8(high) + "|" + ToUtf8(text(m.front())) +
                       "|" + ToUtf8(text(m.back())) + "|" + std::to_string(sum) + "|" +
                       std::to_string(sum / static_cast<long long>(m.size())));
  }
  EXPECT_EQ(Run(u"select g, min(t), max(t), first(t), last(t), sum(n), avg(n) from G group by g"), expected);
}

TEST_F(GroupingSqlTest, averages_and_sums_by_column_type) {
  MakeTable(u"S", u"v,2,w,5");
  // 100 + 100 is 200, which an 8-bit column holds as 200 - 256 = -56, while the average divides
  // the full 200 by 2. For w, 3 / 2 is cut to 1.
  Add(u"S", {100, 1});
  Add(u"S", {100, 2});
  // An 8-bit sum wraps as the column would; its average does not.
  EXPECT_EQ(Run(u"select sum(v), avg(v), avg(w) from S"), (Rows{"-56|100|1"}));
}

TEST_F(GroupingSqlTest, count_star_counts_rows_not_values_of_the_first_column) {
  // k, the first column, is NULL in this row. Counting its values would give 3 instead of 4.
  Add(u"T", {Null{}, 5});
  EXPECT_EQ(Run(u"select count(*) from T"), (Rows{"4"}));
  EXPECT_EQ(Run(u"select v, count(*) from T group by v"), (Rows{"1|1", "2|1", "3|1", "5|1"}));
}

TEST_F(GroupingSqlTest, top_cuts_the_finished_result) {
  // Had TOP cut the input, a single row would be left and the answers below would be 1, 1 and a|1.
  EXPECT_EQ(Run(u"select top 1 count(*) from T"), (Rows{"3"}));
  EXPECT_EQ(Run(u"select top 1 sum(v) from T"), (Rows{"6"}));
  EXPECT_EQ(Run(u"select top 1 k, sum(v) from T group by k"), (Rows{"a|4"}));
}

// Standard SQL returns one row here, with a count of 0. This engine returns none, and callers must
// expect that.
TEST_F(GroupingSqlTest, aggregate_over_no_rows_gives_no_row) {
  MakeTable(u"E", u"v,5");
  EXPECT_EQ(Run(u"select count(*) from E"), Rows{});
  EXPECT_EQ(Run(u"select sum(v) from E"), Rows{});
}

// A LOOKUP column groups by the text it shows, which two keys may share,
// while the rows are made just as when they were all sorted first.
TEST_F(GroupingSqlTest, a_lookup_column_groups_by_the_text_it_shows) {
  // 4 matches none of the pairs, so the column shows no text for it and the row forms a group that
  // sorts first. The values 1 and 3 both show x and fold into one group with the sum 4.
  Add(u"T", {u"c", 4});
  EXPECT_EQ(Run(u"select lookup(v,1,\"x\",2,\"y\",3,\"x\") as w, count(*) as n, sum(v) from T group by w"),
            (Rows{"|1|4", "x|2|4", "y|1|2"}));
}

TEST_F(GroupingSqlTest, having_on_an_aggregate_its_alias_or_a_group_column) {
  EXPECT_EQ(Run(u"select k, sum(v) as s from T group by k having s > 3"), (Rows{"a|4"}));
  EXPECT_EQ(Run(u"select k, sum(v) from T group by k having Summe_von_v < 3"), (Rows{"b|2"}));
  EXPECT_EQ(Run(u"select k, sum(v) from T group by k having k = \"b\" or k = \"a\""), (Rows{"a|4", "b|2"}));
  // The brackets list single values here: 4 lies between 2 and 9 but is not one of them, so a is
  // dropped. With BETWEEN in the next query they give the two ends of a range, and 2 lies within 1
  // to 3.
  EXPECT_EQ(Run(u"select k, sum(v) as s from T group by k having s in [2, 9]"), (Rows{"b|2"}));
  EXPECT_EQ(Run(u"select k, sum(v) as s from T group by k having s between [1, 3]"), (Rows{"b|2"}));
  EXPECT_EQ(Run(u"select k, sum(v) as s from T group by k having s > 100"), Rows{});
}

TEST_F(GroupingSqlTest, having_on_a_column_that_is_not_an_output_column_fails_with_18) {
  const std::size_t before = OpenCount();
  // v exists in T, but a grouped row has only k and the sum, so there is no single v to compare.
  Recordset* rs = Query(u"select k, sum(v) from T group by k having v > 1");
  EXPECT_TRUE(rs == nullptr) << "the HAVING must not be dropped";
  EXPECT_EQ(db->lastError, 18);
  EXPECT_EQ(ToUtf8(db->lastErrorText), "v");
  EXPECT_EQ(OpenCount(), before);
  // Reached with a result only when the check above has already failed; closing it keeps that
  // failure from leaving the table in use.
  if (rs != nullptr) CloseRecordset(rs);
  ExpectFails(u"select k, sum(v) from T group by k having nothere > 1", 18);
}

TEST_F(GroupingSqlTest, having_on_a_blob_column_fails_with_111) {
  MakeTable(u"B", u"k,10,b,11");
  // B has no rows, so the error comes from the column's type and not from a value that could not
  // be compared.
  ExpectFails(u"select k, b from B group by k, b having b = 1", 111);
}

TEST_F(GroupingSqlTest, constant_having_expression_takes_the_columns_decimals) {
  MakeTable(u"F", u"k,10,p,14");
  Add(u"F", {u"x", 250});  // 2.50
  Add(u"F", {u"y", 300});  // 3.00
  // 5/2 is 2.5, and with the two decimals of p it becomes 250, the stored form of 2.50. An integer
  // division would give 2, or 200, and match no group.
  EXPECT_EQ(Run(u"select k, sum(p) as s from F group by k having s = 5/2"), (Rows{"x|250"}));
}

TEST_F(GroupingSqlTest, per_row_having_formula_is_evaluated_on_the_group_row) {
  // The formula reads another aggregate of the same group, so it can only run once the group is
  // finished. For a, 4 > 3 holds; for b, 2 > 2 does not.
  EXPECT_EQ(Run(u"select k, sum(v) as s, max(v) as m from T group by k having s > (m + 0)"), (Rows{"a|4|3"}));
}

// The table starts empty and each test adds the rows it needs, since the pivot's columns depend on
// the years found.
struct PivotSqlTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"S", u"region,10,year,5,sales,5");
  }
};

TEST_F(PivotSqlTest, one_row_per_region_one_column_per_year) {
  Add(u"S", {u"north", 2016, 5});
  Add(u"S", {u"north", 2014, 1});
  Add(u"S", {u"north", 2014, 2});
  Add(u"S", {u"south", 2015, 7});
  Recordset* rs = Query(u"pivot region, year, sum(sales) from S group by region, year");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(NamesOf(*rs), (Names{"region", "2014", "2015", "2016"}));
  // The two northern rows of 2014 are summed to 3 before the spread. A region without a row for
  // some year gets null there, not 0.
  EXPECT_EQ(RowsOf(*rs), (Rows{"north|3|null|5", "south|null|7|null"}));
  CloseRecordset(rs);
}

TEST_F(PivotSqlTest, empty_input_gives_no_entry) {
  Recordset* rs = Query(u"pivot region, year, sum(sales) from S group by region, year");
  ASSERT_TRUE(rs != nullptr) << db->lastError;
  // With no year found there is nothing to name a column after, so a single placeholder column
  // stands beside the key.
  EXPECT_EQ(NamesOf(*rs), (Names{"region", "NO ENTRY"}));
  EXPECT_EQ(rs->recordCount, 0);
  CloseRecordset(rs);
}

TEST_F(PivotSqlTest, two_aggregates_fail_with_115_and_leave_nothing_open) {
  Add(u"S", {u"north", 2016, 5});
  ExpectFails(u"pivot region, year, sum(sales), count(sales) from S group by region, year", 115);
}

TEST_F(PivotSqlTest, one_group_column_returns_the_grouped_result) {
  Add(u"S", {u"north", 2016, 5});
  // There is no second group column whose values could become headings, so the grouped rows come
  // back unspread.
  EXPECT_EQ(Run(u"pivot region, sum(sales) from S group by region"), (Rows{"north|5"}));
}

}  // namespace
