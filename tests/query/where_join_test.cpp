// WHERE conditions, row production and joins, driven through whole queries.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_errors.h"
#include "engine/record/string_pool.h"
#include "query/statements/executor.h"
#include "query/execution/join.h"
#include "query/execution/row_production.h"
#include "query_fixture.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

struct JoinTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"A", u"id,5,name,10");
    Add(u"A", {1, u"one"});
    Add(u"A", {2, u"two"});
    Add(u"A", {3, u"three"});
    MakeTable(u"B", u"aid,5,tag,10");
    Add(u"B", {2, u"x"});
    Add(u"B", {2, u"y"});
    Add(u"B", {3, u"z"});
    Add(u"B", {4, u"w"});
  }
};

TEST_F(JoinTest, an_inner_join_pairs_each_left_row_with_its_partners_in_right_order) {
  Recordset* rs = Query(u"select * from A.id join B.aid as j");
  ASSERT_TRUE(rs != nullptr) << db->lastError << " " << ToUtf8(db->lastErrorText);
  EXPECT_EQ(RowsOf(*rs), (Rows{"2|two|2|x", "2|two|2|y", "3|three|3|z"}));
  ASSERT_EQ(rs->derived.sources.size(), 1u);
  EXPECT_EQ(ToUtf8(rs->derived.sources[0]->name), "j");
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select id, tag from A.id join B.aid where tag <> \"y\""), (Rows{"2|x", "3|z"}));
}

TEST_F(JoinTest, a_left_join_adds_the_lonely_left_row_with_an_empty_right_side) {
  Recordset* rs = Query(u"select id, tag from A.id leftjoin B.aid as j");
  ASSERT_TRUE(rs != nullptr) << db->lastError;
  EXPECT_EQ(RowsOf(*rs), (Rows{"1|", "2|x", "2|y", "3|z"}));
  EXPECT_EQ(ToUtf8(rs->derived.sources[0]->name), "OUTERJOIN");
  CloseRecordset(rs);
  // In memory the empty side's slots follow the column's type: the int
  // column holds no pooled text, and the pool counts only real texts.
  rs = Query(u"select aid, tag from A.id leftjoin B.aid", 1);
  ASSERT_TRUE(rs != nullptr) << db->lastError;
  EXPECT_EQ(RowsOf(*rs), (Rows{"0|", "2|x", "2|y", "3|z"}));
  EXPECT_EQ(PoolEntryCount(*rs), 4) << "x, y, z and the empty text";
  CloseRecordset(rs);
}

// The left key read from the record's bytes, for each number type a key can
// have: a NULL key meets no partner, not even a NULL one, and an outer join
// keeps its row.
TEST_F(JoinTest, a_null_left_key_meets_no_partner_and_an_outer_join_keeps_its_row) {
  // int32, int16 and date keys.
  const std::u16string_view columns[] = {u"k,5,n,10", u"k,4,n,10", u"k,9,n,10"};
  int t = 0;
  for (const std::u16string_view c : columns) {
    const std::u16string l = u"L" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    const std::u16string r = u"R" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    ++t;
    MakeTable(l, c);
    MakeTable(r, c);
    Add(l, {2, u"l2"});
    Add(l, {Null{}, u"lnull"});
    Add(l, {3, u"l3"});
    Add(r, {Null{}, u"rnull"});
    Add(r, {3, u"r3"});
    Add(r, {2, u"r2"});
    Add(r, {0, u"r0"});  // what a NULL's empty slot would read as
    EXPECT_EQ(Run(u"select " + l + u".n, " + r + u".n from " + l + u".k join " + r + u".k"), (Rows{"l2|r2", "l3|r3"}))
        << ToUtf8(c);
    EXPECT_EQ(Run(u"select " + l + u".n, " + r + u".n from " + l + u".k leftjoin " + r + u".k"),
              (Rows{"l2|r2", "lnull|", "l3|r3"}))
        << ToUtf8(c);
  }
}

TEST_F(JoinTest, a_right_join_keeps_every_right_row_and_puts_its_columns_first) {
  EXPECT_EQ(Run(u"select * from A.id rightjoin B.aid"),
            (Rows{"2|x|2|two", "2|y|2|two", "3|z|3|three", "4|w||"}));
}

TEST_F(JoinTest, text_keys_join_only_with_equal_case_and_key_types_must_agree) {
  MakeTable(u"C", u"k,10,n,12");
  Add(u"C", {u"Abc", 0});
  Add(u"C", {u"abc", 0});
  MakeTable(u"D", u"k,10,i,5,w,6");
  Add(u"D", {u"abc", 1, 1});
  EXPECT_EQ(Run(u"select C.k from C.k join D.k"), (Rows{"abc"}));
  EXPECT_EQ(Run(u"select i from C.n join D.i"), (Rows{"1"})) << "an autonumber joins an int32";
  const std::size_t before = OpenCount();
  EXPECT_TRUE(JoinRecordsets(*db, 21, u"D", u"D", u"i", u"w", u"", 0) == nullptr);
  EXPECT_EQ(db->lastError, 107);
  EXPECT_EQ(OpenCount(), before) << "the sources are closed again";
  ExpectFails(u"select * from D.i join D.w", ErrTableNotFound);
}

TEST_F(JoinTest, the_cross_product_runs_like_an_odometer_and_top_stops_it) {
  EXPECT_EQ(Run(u"select name, tag from A, B where id < 3 and aid <> 2"),
            (Rows{"one|z", "two|z", "one|w", "two|w"}));
  // The limit stops production itself: the result holds two rows when the
  // producer returns.
  Recordset* rs = Query(u"select name, tag from A, B");
  ASSERT_TRUE(rs != nullptr);
  ClearRows(*rs);
  QueryPlan plan;
  QueryCondition q;
  q.column = 1;
  q.operator_ = ConditionOp::Greater;  // name > "one"
  q.value.type = TypeText;
  q.value.state = StatusPresent;
  q.valueText = u"one";
  plan.where.push_back(q);
  EXPECT_EQ(FillResultRows(*rs, plan, 2), 2);
  EXPECT_EQ(RowsOf(*rs), (Rows{"two|x", "three|x"})) << "A moves fastest";
  CloseRecordset(rs);
  EXPECT_EQ(Run(u"select top 2 name, tag from A, B"), (Rows{"one|x", "two|x"}));
}

struct WhereTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"a,5,b,5,c,5,x,5,s,10");
    Add(u"T", {1, 0, 3, Null{}, u"5"});  // 1
    Add(u"T", {0, 2, 3, 7, u"10"});      // 2
    Add(u"T", {0, 0, 0, 0, u"x"});       // 3
    Add(u"T", {1, 2, 0, 3, Null{}});     // 4
    Add(u"T", {0, 1, 0, 5, u"abc"});     // 5
  }
  std::vector<std::string> Pass(std::u16string_view condition) {
    return Run(u"select a, b, c from T where " + std::u16string(condition));
  }
};

TEST_F(WhereTest, null_equals_null_and_differs_from_nothing) {
  EXPECT_EQ(Pass(u"x = null"), (Rows{"1|0|3"}));
  EXPECT_EQ(Pass(u"x <> 5"), (Rows{"0|2|3", "0|0|0", "1|2|0"})) << "a NULL x is not <> 5";
  EXPECT_EQ(Pass(u"x >= null"), (Rows{"1|0|3"}));
  EXPECT_EQ(Pass(u"x in [0, 7]"), (Rows{"0|2|3", "0|0|0"})) << "a NULL never matches an IN entry 0";
}

TEST_F(WhereTest, connectors_read_left_to_right) {
  EXPECT_EQ(Pass(u"a = 1 and b = 2 or c = 3"), (Rows{"1|0|3", "1|2|0"}));
  EXPECT_EQ(Pass(u"a = 0 or b = 2 and c = 3"), (Rows{"0|2|3", "0|0|0", "0|1|0"}));
  EXPECT_EQ(Pass(u"a = 1 and not b = 2"), (Rows{"1|0|3"}));
}

TEST_F(WhereTest, between_is_a_range_of_its_own) {
  // x between [1,5] or y: the range decides alone, then OR; row 3 has
  // x 0 and passes through s only.
  EXPECT_EQ(Pass(u"x between [1,5] or s = \"x\""), (Rows{"0|0|0", "1|2|0", "0|1|0"}));
  EXPECT_EQ(Pass(u"not x between [1,5]"), (Rows{"1|0|3", "0|2|3", "0|0|0"}))
      << "NOT negates the range (a NULL x is outside it)";
  EXPECT_EQ(Pass(u"s between [\"1\",\"5\"]"), (Rows{"1|0|3", "0|2|3"}));
  ExpectFails(u"select a from T where x between [1]", 110);
  ExpectFails(u"select a from T where s between [\"\",\"5\"]", 109);
}

TEST_F(WhereTest, groups_evaluate_one_level_at_a_time) {
  EXPECT_EQ(Pass(u"not (a = 1 or b = 2)"), (Rows{"0|0|0", "0|1|0"}));
  EXPECT_EQ(Pass(u"((a = 1 or b = 2))"), (Rows{"1|0|3", "0|2|3", "1|2|0"}));
  EXPECT_EQ(Pass(u"not ((a = 1 or b = 2)) and c = 0"), (Rows{"0|0|0", "0|1|0"}));
  EXPECT_EQ(Pass(u"((a = 1) and b = 2) or c = 3"), (Rows{"1|0|3", "0|2|3", "1|2|0"}));
  // A group decided early skips its deeper groups too, up to its close.
  EXPECT_EQ(Pass(u"(a = 1 and (b = 2 or b = 1)) or c = 3"), (Rows{"1|0|3", "0|2|3", "1|2|0"}));
  EXPECT_EQ(Pass(u"(a = 0 and (b = 2 or b = 1)) and c = 0"), (Rows{"0|1|0"}));
}

TEST_F(WhereTest, literals_take_the_tested_columns_type) {
  EXPECT_EQ(Pass(u"s = 5"), (Rows{"1|0|3"})) << "a number against a text column is that text";
  EXPECT_EQ(Pass(u"s = \"10\""), (Rows{"0|2|3"}));
  EXPECT_EQ(Pass(u"s like \"A*\""), (Rows{"0|1|0"}));
  EXPECT_EQ(Pass(u"a like \"1\""), (Rows{}));
  EXPECT_EQ(Pass(u"x > -5 and x < 3*2"), (Rows{"0|0|0", "1|2|0", "0|1|0"}));
  EXPECT_EQ(Pass(u"x = c + 4"), (Rows{"0|2|3"})) << "a formula per row";
  EXPECT_EQ(Pass(u"[x] = 3"), (Rows{"1|2|0"}));
  EXPECT_EQ(Pass(u"c = T.x"), (Rows{"0|0|0"}));
  ExpectFails(u"select a from T where a = abc", ErrFieldNotFound);
  EXPECT_EQ(ToUtf8(db->lastErrorText), "abc");
  ExpectFails(u"select a from T where a in 5", ErrMalformedClause);
  MakeTable(u"Bl", u"k,5,data,11");
  ExpectFails(u"select k from Bl where data = 1", 111);
}

TEST_F(WhereTest, a_column_compared_with_another_is_converted_first) {
  // s holds texts, x numbers: «x = s» reads s as the number it spells
  // ("x" as 0), «s = x» reads x as its text.
  EXPECT_EQ(Pass(u"x = s"), (Rows{"0|0|0"}));
  EXPECT_EQ(Pass(u"s = x"), (Rows{}));
  EXPECT_EQ(Pass(u"s = b"), (Rows{}));
  MakeTable(u"W", u"i,4,j,6,t,10");
  Add(u"W", {5, 5, u"5"});
  Add(u"W", {300, 44, u"300"});
  EXPECT_EQ(Run(u"select i from W where i = j"), (Rows{"5"}));
  EXPECT_EQ(Run(u"select i from W where i = t"), (Rows{"5", "300"}));
  EXPECT_EQ(Run(u"select i from W where t = i"), (Rows{"5", "300"}));
}

TEST_F(WhereTest, in_lists_are_searched_in_the_tested_columns_order) {
  MakeTable(u"S", u"v,10");
  for (const char16_t* v : {u"10", u"9", u"100", u"8", u"12", u"7", u"11", u"3", u"70"}) Add(u"S", {std::u16string(v)});
  EXPECT_EQ(Pass(u"x in (select v from S)"), (Rows{"0|2|3", "1|2|0"}));
  EXPECT_EQ(Pass(u"x in [7, 3, 1, 2, 9, 8, 4, 6, 10]"), (Rows{"0|2|3", "1|2|0"}));
  EXPECT_EQ(Pass(u"s in [\"x\", \"5\", \"abc\"]"), (Rows{"1|0|3", "0|0|0", "0|1|0"}));
  ExpectFails(u"select a from T where a in (select q from S)", ErrFieldNotFound);
}

struct HashedAndNested {
  std::u16string_view hashed;
  std::u16string_view nested;
};

struct HashTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"P", u"k,5,p,10");
    MakeTable(u"Q", u"k,5,q,10");
    MakeTable(u"R", u"k,5,r,10");
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 6; };
    for (int i = 0; i < 12; ++i) {
      const std::uint32_t k = next();
      if (k == 5) Add(u"P", {Null{}, u"p" + std::u16string(1, u'a' + i)});
      else Add(u"P", {static_cast<std::int32_t>(k), u"p" + std::u16string(1, u'a' + i)});
      Add(u"Q", {static_cast<std::int32_t>(next() % 5), u"q" + std::u16string(1, u'a' + i)});
      const std::uint32_t r = next();
      if (r == 5) Add(u"R", {Null{}, u"r" + std::u16string(1, u'a' + i)});
      else Add(u"R", {static_cast<std::int32_t>(r), u"r" + std::u16string(1, u'a' + i)});
    }
  }

  // Each query with its equality hashed gives the rows, in their order, of
  // its twin whose equality in parentheses is tested on every combination.
  template <size_t N>
  void ExpectHashedAsNested(const HashedAndNested (&cases)[N]) {
    for (const auto& c : cases) {
      const Rows hashed = Run(c.hashed);
      EXPECT_FALSE(hashed.empty()) << ToUtf8(c.hashed);
      EXPECT_EQ(hashed, Run(c.nested)) << ToUtf8(c.hashed);
    }
  }
};

TEST_F(HashTest, a_hashed_equality_gives_the_rows_of_the_nested_loop_in_its_order) {
  const HashedAndNested cases[] = {
      {u"select p, q from P, Q where P.k = Q.k", u"select p, q from P, Q where (P.k = Q.k)"},
      {u"select p, q from P, Q where Q.k = P.k and q <> \"qc\"", u"select p, q from P, Q where (Q.k = P.k) and q <> \"qc\""},
      {u"select p, q, r from P, Q, R where P.k = R.k", u"select p, q, r from P, Q, R where (P.k = R.k)"},
      {u"select p, q, r from P, Q, R where R.k = Q.k and p > \"pd\"",
       u"select p, q, r from P, Q, R where (R.k = Q.k) and p > \"pd\""},
      {u"select p, r from P, R where P.k = R.k", u"select p, r from P, R where (P.k = R.k)"},
      {u"select top 5 p, r from P, R where P.k = R.k", u"select top 5 p, r from P, R where (P.k = R.k)"},
  };
  ExpectHashedAsNested(cases);
  // NULL keys pair with NULL keys, as NULL = NULL does.
  const Rows nulls = Run(u"select p, r from P, R where P.k = R.k and P.k = null");
  EXPECT_EQ(nulls, Run(u"select p, r from P, R where (P.k = R.k) and P.k = null"));
}

// A join as the hashed source: the key of its row is the value of the record
// the row names, read once for every row naming that record; an outer
// join's empty side names none.
TEST_F(HashTest, a_join_as_the_hashed_source_gives_the_rows_of_the_nested_loop_in_its_order) {
  const HashedAndNested cases[] = {
      {u"select p, q, r from P.k join Q.k, R where Q.k = R.k", u"select p, q, r from P.k join Q.k, R where (Q.k = R.k)"},
      {u"select p, q, r from Q.k join P.k, R where R.k = P.k and q <> \"qc\"",
       u"select p, q, r from Q.k join P.k, R where (R.k = P.k) and q <> \"qc\""},
      {u"select p, q, r from P.k leftjoin Q.k, R where Q.k = R.k", u"select p, q, r from P.k leftjoin Q.k, R where (Q.k = R.k)"},
      {u"select p, q, r from P.k rightjoin R.k, Q where P.k = Q.k", u"select p, q, r from P.k rightjoin R.k, Q where (P.k = Q.k)"},
      // The key from the outer side, whose rows come in runs.
      {u"select p, q, r from P.k join Q.k, R where P.k = R.k", u"select p, q, r from P.k join Q.k, R where (P.k = R.k)"},
      {u"select p, q, r from P.k leftjoin Q.k, R where R.k = P.k", u"select p, q, r from P.k leftjoin Q.k, R where (R.k = P.k)"},
  };
  ExpectHashedAsNested(cases);
}

}  // namespace
