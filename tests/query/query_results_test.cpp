// Results whose values or names came out wrong: a UNION into a LOOKUP
// column, and the names of the columns behind count(*).

#include <gtest/gtest.h>

#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

struct QueryResultsTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"U", u"k,5,t,10");
    Add(u"U", {1, u"2"});
    Add(u"U", {2, u"x"});
  }
};

TEST_F(QueryResultsTest, a_union_into_a_lookup_column_keeps_the_right_sides_texts) {
  EXPECT_EQ(Run(u"select lookup(k,1,\"one\",2,\"two\") as w from U union all select t from U"),
            (Rows{"one", "two", "2", "x"}));
  // A key without an entry shows as the empty text, as it did before the
  // union.
  EXPECT_EQ(Run(u"select lookup(k,1,\"one\") as w from U union all select t from U"), (Rows{"one", "", "2", "x"}));
  // UNION without ALL compares what the rows show.
  EXPECT_EQ(Run(u"select lookup(k,1,\"2\",2,\"x\") as w from U union select t from U"), (Rows{"2", "x"}));
  // A text key keeps its shown text too.
  EXPECT_EQ(Run(u"select lookup(t,\"x\",\"ex\") as w from U union all select t from U"), (Rows{"2", "ex", "2", "x"}));
}

TEST_F(QueryResultsTest, names_behind_count_star_stay_as_written) {
  MakeTable(u"P", u"ID,5,Name,10,Vorname,10");
  Recordset* rs = Query(u"select count(*), Vorname from P", 0, 1);
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  ASSERT_EQ(NamesOf(*rs).size(), 2u);
  EXPECT_EQ(NamesOf(*rs)[1], "Vorname");
  CloseRecordset(rs);
  rs = Query(u"select count(*) as n, Name, Vorname from P", 0, 1);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(NamesOf(*rs), (std::vector<std::string>{"n", "Name", "vorname"}))
      << "a plain column item still leaves the names it passed in lower case";
  CloseRecordset(rs);
}

}  // namespace
