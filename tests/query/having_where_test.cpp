// WHERE and HAVING read their conditions by the same rules: each case runs
// once as WHERE over a table U and once as HAVING over the groups of a
// table T that hold the same values, with the same expectation.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_errors.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

struct HavingWhereTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    // One row per group, so that the sum of a group is its row's v.
    MakeTable(u"T", u"g,5,v,5,s,10");
    MakeTable(u"U", u"g,5,tot,5,s,10");
    const std::vector<std::vector<Cell>> rows = {
        {1, 3, u"123"}, {2, 7, u"x"}, {9, 20, u"9"}, {Null{}, 4, u"n"}, {7, 1, u"y"}, {0, 5, u"z"},
    };
    for (const auto& r : rows) {
      Add(u"T", r);
      Add(u"U", r);
    }
  }
  Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(HavingWhereTest, the_four_cases_give_the_same_rows_through_where_and_having) {
  const struct {
    std::u16string_view condition;
    Rows rows;
    const char* why;
  } cases[] = {
      {u"tot between [1,5] or g = 9", {"0|5|z", "1|3|123", "7|1|y", "9|20|9", "null|4|n"},
       "BETWEEN followed by OR is a group of its own"},
      {u"not tot between [1,5]", {"2|7|x", "9|20|9"}, "NOT applies to the whole range"},
      {u"g in [0,7]", {"0|5|z", "7|1|y"}, "a NULL never matches an IN list"},
      {u"s = 123", {"1|3|123"}, "an unquoted number against a text column is that text"},
      {u"s in [\"9\", \"x\"] and not g = 2", {"9|20|9"}, "an IN list of texts"},
  };
  for (const auto& c : cases) {
    const std::u16string where = u"select g, tot, s from U where " + std::u16string(c.condition);
    const std::u16string having =
        u"select g, sum(v) as tot, s from T group by g, s having " + std::u16string(c.condition);
    EXPECT_EQ(Sorted(Run(where)), c.rows) << "WHERE " << ToUtf8(c.condition) << ": " << c.why;
    EXPECT_EQ(Sorted(Run(having)), c.rows) << "HAVING " << ToUtf8(c.condition) << ": " << c.why;
  }
}

TEST_F(HavingWhereTest, a_having_name_that_is_an_alias_means_the_output_column) {
  // T has a column s of its own, behind the summed one.
  EXPECT_EQ(Sorted(Run(u"select g, sum(v) as s from T group by g having s > 4")), (Rows{"0|5", "2|7", "9|20"}));
  EXPECT_EQ(Sorted(Run(u"select g, sum(v) as s from T group by g having s > 4 and g < 5")), (Rows{"0|5", "2|7"}));
  // A source column that is not in the result still cannot be tested.
  ExpectFails(u"select g, sum(v) as tot from T group by g having s = \"x\"", ErrFieldNotFound);
}

TEST_F(HavingWhereTest, a_having_formula_reads_the_group_row_as_where_reads_the_row) {
  // A NULL column reads as 0 in a formula, in both.
  const Rows expected{"0|5", "1|3", "2|7", "9|20", "null|4"};
  EXPECT_EQ(Sorted(Run(u"select g, tot from U where tot > (g * 2)")), expected);
  EXPECT_EQ(Sorted(Run(u"select g, sum(v) as tot from T group by g having tot > (g * 2)")), expected);
}

}  // namespace
