// Subqueries of LOOKUP and IN run before any row is made, one after
// another in the order the query names them; where one fails beside other
// faults of the same query, the error the query reports is the one its
// items give in their order: the last failing item of the select list, the
// HAVING clause before WHERE, and within a condition list the code and the
// text of the last item that wrote each.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_errors.h"
#include "query_fixture.h"

namespace {

using namespace query_test;

struct SubqueryErrorsTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"a,5,b,10");
    MakeTable(u"U", u"c,5,d,10");
    Add(u"T", {1, u"x"});
    Add(u"T", {2, u"y"});
    Add(u"U", {2, u"zwei"});
  }
};

TEST_F(SubqueryErrorsTest, a_failing_subquery_beside_other_faults_reports_the_error_of_the_items_order) {
  const std::u16string inList = u"IN ohne Liste oder Unterabfrage bei ";
  const struct {
    const char16_t* sql;
    std::int32_t code;
    std::u16string text;
  } cases[] = {
      {u"select a from T where a in (select x from Missing)", ErrTableNotFound, u"Missing"},
      // BETWEEN behind the subquery writes the code only: the subquery's
      // text stays.
      {u"select a from T where a in (select x from Missing) and a between [1]", ErrBoundCount, u"Missing"},
      {u"select a from T where a between [1] and a in (select x from Missing)", ErrTableNotFound, u"Missing"},
      // A subquery that runs behind a failed one leaves the error as it was.
      {u"select a from T where a in (select x from Missing) and a in (select c from U)", ErrTableNotFound,
       u"Missing"},
      {u"select a from T where a in (select x from Missing) and a in (select y from Gone)", ErrTableNotFound,
       u"Gone"},
      {u"select a from T where a in (select x from Missing) and b in 5", ErrMalformedClause, inList + u"b: 5"},
      {u"select a from T where b in 5 and a in (select x from Missing)", ErrTableNotFound, u"Missing"},
      // The select list reports its last failing item.
      {u"select lookup(a, (select c from U)), nothere from T", ErrFieldNotFound, u"nothere"},
      {u"select nothere, lookup(a, (select c from U)) from T", ErrFieldNotFound, u"a"},
      {u"select nothere, lookup(a, (select c, d from U)) from T", ErrFieldNotFound, u"nothere"},
      // The select list before the conditions, HAVING before WHERE.
      {u"select lookup(a, (select c from Missing)) from T where b in 5", ErrFieldNotFound, u"a"},
      {u"select a from T where b in 5 group by a having a in (select x from Missing)", ErrTableNotFound,
       u"Missing"},
      {u"select a from T where a in (select x from Missing) group by a having a in 5", ErrMalformedClause,
       inList + u"a: 5"},
  };
  for (const auto& c : cases) {
    ExpectFails(c.sql, c.code);
    EXPECT_EQ(ToUtf8(db->lastErrorText), ToUtf8(c.text)) << ToUtf8(c.sql);
  }
}

TEST_F(SubqueryErrorsTest, subqueries_run_for_a_structure_only_open_and_fill_what_the_rows_read) {
  Recordset* rs = Query(u"select lookup(a, (select c from Missing)) from T", 0, 1);
  EXPECT_TRUE(rs == nullptr) << "a LOOKUP without its pairs fails the structure as well";
  EXPECT_EQ(db->lastError, ErrFieldNotFound);
  EXPECT_EQ(Run(u"select a, lookup(a, (select c, d from U)) from T where a in (select c from U)"),
            (std::vector<std::string>{"2|zwei"}));
  EXPECT_EQ(Run(u"select a from T group by a having a in (select c from U) and a in (select c from U)"),
            (std::vector<std::string>{"2"}));
}

}  // namespace
