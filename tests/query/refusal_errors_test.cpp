// Every query text that is refused says why. A record source or a query
// with a typo must not show nothing and say nothing: whichever stage
// refuses it (the tokenizer, a clause parser, the sources, the columns,
// the conditions, a subquery, the UPDATE statement), no recordset is left
// behind, `lastError` holds the reason and the reason has its text.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_errors.h"
#include "query/statements/update_statement.h"
#include "query_fixture.h"

namespace {

using namespace query_test;

struct RefusalErrorsTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"s,10,k,10,n,5,b,11");
    Add(u"T", {u"a", u"a", 1});
    Add(u"T", {u"b", u"x", 2});
    SaveQuery(u"Empty", u"");
  }
  std::string Why() const {
    return std::to_string(db->lastError) + " " + ToUtf8(FindDbengineErrorText(db->lastError)) + " / " +
           ToUtf8(db->lastErrorText);
  }
};

struct Refused {
  std::u16string_view text;
  std::int32_t code;
};

// The texts of the table below, malformed in every way a person types them.
const Refused MalformedQueries[] = {
    // A second IN where the list belongs, and IN without a list.
    {u"select * from T where s in s in (select k from T)", ErrMalformedClause},
    {u"select * from T where s in 5", ErrMalformedClause},
    {u"select * from T where s in \"a\"]", ErrMalformedClause},
    {u"select * from T where s in ()", ErrMalformedClause},
    {u"select * from T where s in ( )", ErrMalformedClause},
    {u"select s from T group by s having s in 5", ErrMalformedClause},
    // Truncated clauses.
    {u"select", ErrMalformedClause},
    {u"select *", ErrMalformedClause},
    {u"select * from", ErrMalformedClause},
    {u"select * from T where s in", ErrMalformedClause},
    {u"select * from T as", ErrMalformedClause},
    {u"select s as from T", ErrMalformedClause},
    {u"select * from T.s join", ErrMalformedClause},
    {u"select * from T union", ErrMalformedClause},
    {u"select sum(s from T", ErrClauseOrder},
    {u"select count( from T", ErrClauseOrder},
    {u"select sum() from T", ErrClauseOrder},
    // Doubled keywords and operators.
    {u"select select * from T", ErrMalformedClause},
    {u"select distinct distinct s from T", ErrMalformedClause},
    {u"select * from from T", ErrMalformedClause},
    {u"select * from T where where s = \"a\"", ErrMalformedClause},
    {u"select * from T where s = \"a\" or or n = 1", ErrMalformedClause},
    {u"select * from T group by group by s", ErrMalformedClause},
    {u"select * from T order order by s", ErrMalformedClause},
    // Clauses out of order, and a misplaced «by».
    {u"select * from T group by s where n = 1", ErrClauseOrder},
    {u"select * from T order s by n", ErrClauseOrder},
    // Unbalanced parentheses and quotes.
    {u"(", ErrClauseOrder},
    {u")", ErrClauseOrder},
    {u"()", ErrMalformedClause},
    {u"select * from T where (s = \"a\"", ErrClauseOrder},
    {u"select * from T where s = \"a\")", ErrClauseOrder},
    {u"select * from T where ((s = \"a\")", ErrClauseOrder},
    {u"select (n+1 as p from T", ErrClauseOrder},
    {u"select * from (select * from T as q", ErrClauseOrder},
    {u"select * from T where s = 'a'", ErrClauseOrder},
    // Items that match no form of their clause.
    {u"select (n+1) from T", ErrMalformedClause},
    {u"select * from (select * from T)", ErrMalformedClause},
    {u"select * from T where = \"a\"", ErrMalformedClause},
    {u"select * from T where s \"a\"", ErrMalformedClause},
    {u"select * from T where T. = 1", ErrMalformedClause},
    {u"select * from T where .s = 1", ErrMalformedClause},
    {u"select * from T where n between 1 and 2", ErrMalformedClause},
    {u"select s, count(*) from T group by s having count(*) > 1", ErrMalformedClause},
    // Bad literals and bounds.
    {u"select * from T where n = (1+)", ErrComputedFormula},
    {u"select * from T where n between [1]", ErrBoundCount},
    {u"select * from T where s between [\"\", \"b\"]", ErrTextBound},
    {u"select * from T where b = 1", ErrBlobCondition},
    // Unknown tables, queries and columns.
    {u"Missing", ErrQueryTableNotFound},
    {u"[", ErrQueryTableNotFound},
    {u"Empty", ErrNoSavedQuerySql},
    {u"select * from Missing", ErrTableNotFound},
    {u"select * from []", ErrTableNotFound},
    {u"select * from T;", ErrTableNotFound},
    {u"select * from T.s join U.k", ErrTableNotFound},
    {u"select * from T.x join T.k", ErrTableNotFound},
    {u"select x from T", ErrFieldNotFound},
    {u"select Q.s from T", ErrFieldNotFound},
    {u"select lookup(n) as l from T", ErrFieldNotFound},
    {u"select * from T where x = 1", ErrFieldNotFound},
    {u"select * from T where s = x", ErrFieldNotFound},
    {u"select s from T group by s having x = 1", ErrFieldNotFound},
    // Bad subqueries.
    {u"select * from T where s in (select)", ErrClauseOrder},
    {u"select * from T where s in (select x from T)", ErrFieldNotFound},
    {u"select * from T where s in (select k from Missing)", ErrTableNotFound},
    {u"select * from T where s in (select * from T where s in 5)", ErrMalformedClause},
    {u"select * from (select x from T) as q", ErrTableNotFound},
    {u"select lookup(n, (select x from T)) as l from T", ErrFieldNotFound},
    {u"select * from T union select n from T", ErrUnionColumnCount},
    {u"select s from T union select n from T", ErrUnionColumnType},
    {u"pivot", ErrQueryTableNotFound},
};

TEST_F(RefusalErrorsTest, every_malformed_query_is_refused_with_its_error) {
  for (const Refused& c : MalformedQueries) {
    const std::size_t before = OpenCount();
    db->lastError = ErrFileAccess;  // what an earlier call left is no answer
    db->lastErrorText = u"stale";
    Recordset* rs = Query(c.text);
    EXPECT_TRUE(rs == nullptr) << ToUtf8(c.text);
    if (rs != nullptr) {
      CloseRecordset(rs);
      continue;
    }
    EXPECT_TRUE(RefusalSaysWhy(*db)) << ToUtf8(c.text) << ": refused without a reason";
    EXPECT_EQ(db->lastError, c.code) << ToUtf8(c.text) << ": " << Why();
    EXPECT_NE(db->lastErrorText, u"stale") << ToUtf8(c.text);
    EXPECT_EQ(OpenCount(), before) << ToUtf8(c.text) << ": the recordset list changed";
  }
}

// The typo of the report in full: the second IN is named with what was
// read in the list's place.
TEST_F(RefusalErrorsTest, a_second_in_where_the_list_belongs_names_what_was_read) {
  EXPECT_TRUE(Query(u"select * from T where s in s in (select k from T)") == nullptr);
  EXPECT_EQ(db->lastError, ErrMalformedClause);
  EXPECT_EQ(db->lastErrorText, u"IN ohne Liste oder Unterabfrage bei s: s(select k from T)");
  // The well-formed neighbours still run.
  EXPECT_EQ(Run(u"select s from T where s in (select k from T)"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Run(u"select s from T where s in [\"b\", \"c\"]"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Run(u"select s from T where s in []"), (std::vector<std::string>{})) << "an empty list matches nothing";
}

const Refused MalformedUpdates[] = {
    {u"", ErrNoSqlText},
    {u"   ", ErrNoSqlText},
    {u"select * from T", ErrMalformedClause},
    {u"update", ErrNoFromSection},
    {u"update T set", ErrNoFromSection},
    {u"update s = (1)", ErrNoFromSection},
    {u"update s = (1 from T", ErrNoFromSection},
    {u"update s = ('a' from T", ErrNoFromSection},
    {u"update from T", ErrMalformedClause},
    {u"update s = 1 from T", ErrMalformedClause},
    {u"update s = () from T", ErrMalformedClause},
    {u"update T set s = (1) from T", ErrMalformedClause},
    {u"update s = (1) from", ErrMalformedClause},
    {u"update s = (1) from Missing", ErrTableNotFound},
    {u"update x = (1) from T", ErrFieldNotFound},
    {u"update q.s = (1) from T", ErrFieldNotFound},
    {u"update s = (1) from T where x = 1", ErrFieldNotFound},
    {u"update s = (1) from T where s in 5", ErrMalformedClause},
    {u"update s = (k * * 2) from T", ErrComputedFormula},
    {u"update s = (1) from select distinct * from T", ErrClauseOrder},
    {u"update s = (1) from T union select * from T", ErrCannotEdit},
};

TEST_F(RefusalErrorsTest, every_malformed_update_is_refused_with_its_error) {
  const std::vector<std::string> rows = Run(u"select * from T");
  for (const Refused& c : MalformedUpdates) {
    const std::size_t before = OpenCount();
    db->lastError = ErrFileAccess;
    db->lastErrorText = u"stale";
    EXPECT_EQ(ExecuteUpdateStatement(*db, c.text, false), -1) << ToUtf8(c.text);
    EXPECT_TRUE(RefusalSaysWhy(*db)) << ToUtf8(c.text) << ": refused without a reason";
    EXPECT_EQ(db->lastError, c.code) << ToUtf8(c.text) << ": " << Why();
    EXPECT_NE(db->lastErrorText, u"stale") << ToUtf8(c.text);
    EXPECT_EQ(OpenCount(), before) << ToUtf8(c.text);
    EXPECT_EQ(db->file.lockDepth, 0) << ToUtf8(c.text);
  }
  EXPECT_EQ(Run(u"select * from T"), rows) << "no refused UPDATE wrote a row";
}

// An UPDATE tries each expression as a query first; that most expressions
// are none is no error of the UPDATE.
TEST_F(RefusalErrorsTest, an_update_that_runs_leaves_no_error) {
  EXPECT_EQ(ExecuteUpdateStatement(*db, u"update k = (s + \"!\") from T", false), 2);
  EXPECT_EQ(db->lastError, 0) << Why();
  EXPECT_EQ(db->lastErrorText, u"");
  EXPECT_EQ(Run(u"select k from T"), (std::vector<std::string>{"a!", "b!"}));
}

}  // namespace
