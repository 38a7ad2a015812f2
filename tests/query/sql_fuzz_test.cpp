// Generated SQL texts run, not only parsed, on a small database: whatever
// the text, the query either gives a recordset that can be walked and
// closed, or fails with an error code, and leaves the recordset list and
// the tables' use counts as they were. Under the sanitizers this finds
// crashes, endless recursion and reads past a row.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "query_fixture.h"

namespace {

using namespace query_test;

// Builds SQL texts at random from one seeded engine. Select is the entry and reaches Source, Item
// and Condition, which may call Select again with depth + 1; most of these calls stop at depth 2.
// Since the parts share the engine, one more draw anywhere changes the texts that follow it, and
// with them the share of queries that run.
struct Generator {
  std::mt19937 random;
  explicit Generator(std::uint32_t seed) : random(seed) {}

  // Gives 0 to n - 1. n must not be 0, as the remainder would divide by zero; Mutate tests for an
  // empty text before it draws a position.
  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(random() % n); }
  template <std::size_t N>
  std::u16string_view One(const std::u16string_view (&options)[N]) {
    return options[Pick(N)];
  }

  // The early returns are tried in turn, so a later branch is reached only when the draws before
  // it failed. The alias carries the depth: a nested select is q0 at the top level and q1 one
  // level down.
  std::u16string Source(int depth) {
    static constexpr std::u16string_view odd[] = {
        u"[]", u"\"\"", u"Loop", u"Empty", u"Missing", u"T x = \"\"", u"([]) as e",
    };
    // A repeated entry is a weight: five of the seven name table T in some form, so that many
    // generated columns exist in the source.
    static constexpr std::u16string_view names[] = {u"T", u"T", u"T", u"U", u"Ones", u"[T]", u"T as r"};
    if (Pick(10) == 0) return std::u16string(One(odd));
    if (depth < 2 && Pick(6) == 0) return u"(" + Select(depth + 1) + u") as q" + std::u16string(1, u'0' + depth);
    if (Pick(9) == 0) return u"T.a join U.a";
    // No depth test guards this branch. The nesting still ends, because a Select asks for one or
    // two sources and a source comes here with a chance below one in twelve.
    if (Pick(12) == 0) return u"(" + Select(depth + 1) + u").a leftjoin U.a";
    return std::u16string(One(names));
  }

  // Column x is in neither table, c is in U alone and s in T alone, so some texts name a column
  // their source lacks.
  std::u16string Column() {
    static constexpr std::u16string_view columns[] = {u"a", u"b", u"a", u"b", u"a", u"s", u"T.a", u"c", u"x"};
    return std::u16string(One(columns));
  }

  std::u16string Literal() {
    static constexpr std::u16string_view literals[] = {
        u"1", u"0", u"-3", u"\"x\"", u"\"\"", u"null", u"123", u"2.5", u"(1+1)", u"(a*2)", u"b", u"#01.01.2020#",
    };
    return std::u16string(One(literals));
  }

  // Draws 4 and 5 both fall to the default, which makes a comparison twice as likely as each other
  // form. At depth 2 the IN subquery is a fixed text, which ends the recursion.
  std::u16string Condition(int depth) {
    std::u16string c;
    if (Pick(6) == 0) c += u"not ";
    switch (Pick(6)) {
      case 0: c += Column() + u" between [" + Literal() + u"," + Literal() + u"]"; break;
      case 1: c += Column() + u" in [" + Literal() + u", " + Literal() + u"]"; break;
      case 2:
        c += Column() + u" in (" + (depth < 2 && Pick(2) == 0 ? Select(depth + 1) : std::u16string(u"select a from T")) + u")";
        break;
      case 3: c += Column() + u" like \"x*\""; break;
      default: {
        static constexpr std::u16string_view ops[] = {u" = ", u" <> ", u" < ", u" > ", u" >= ", u" <= "};
        c += Column() + std::u16string(One(ops)) + Literal();
      }
    }
    // The parentheses take in a leading "not", while a connector added afterwards stays outside
    // them.
    if (Pick(3) == 0) c = u"(" + c + u")";
    if (Pick(4) == 0) c += (Pick(2) == 0 ? u" and " : u" or ") + Condition(depth);
    return c;
  }

  std::u16string Item(int depth) {
    static constexpr std::u16string_view items[] = {
        u"*", u"a", u"b", u"count(*)", u"sum(a)", u"(a+1) as p", u"max(b) as m", u"lookup(a,1,\"one\",2,\"two\") as w",
        u"a as z", u"avg(a)", u"first(b)", u"count(b)",
    };
    if (depth < 2 && Pick(15) == 0) return u"lookup(a, (" + Select(depth + 1) + u")) as l";
    return std::u16string(One(items));
  }

  std::u16string Select(int depth) {
    std::u16string s = u"select ";
    if (Pick(6) == 0) s += u"distinct ";
    if (Pick(6) == 0) s += u"top 2 ";
    s += Item(depth);
    for (std::size_t k = Pick(3); k > 0; --k) s += u", " + Item(depth);
    s += u" from " + Source(depth);
    if (Pick(4) == 0) s += u", " + Source(depth);
    if (Pick(2) == 0) s += u" where " + Condition(depth);
    // HAVING is drawn inside this branch, so before mutation it does not appear without GROUP BY.
    if (Pick(4) == 0) {
      s += u" group by " + Column();
      if (Pick(2) == 0) s += u" having " + Condition(depth);
    }
    if (Pick(4) == 0) s += u" order by " + Column() + (Pick(2) == 0 ? u" desc" : u"");
    if (depth < 2 && Pick(8) == 0) s += (Pick(2) == 0 ? u" union all " : u" union ") + Select(depth + 1);
    return s;
  }

  // Now and then a cut, a doubled stretch or a stray bracket.
  std::u16string Mutate(std::u16string text) {
    static constexpr std::u16string_view stray[] = {u"(", u")", u"[", u"]", u"\"", u"'", u",", u".", u"=", u" "};
    // Up to three edits. The position is drawn anew for each one because the length changes, and
    // the loop stops once a cut has left nothing.
    for (std::size_t k = Pick(4); k > 0 && !text.empty(); --k) {
      const std::size_t at = Pick(text.size());
      switch (Pick(3)) {
        case 0: text.erase(at, 1 + Pick(4)); break;
        case 1: text.insert(at, One(stray)); break;
        // Doubles up to 11 characters in place: "abcd" at 1 with length 2 becomes "abcbcd".
        default: text.insert(at, text.substr(at, Pick(12))); break;
      }
    }
    return text;
  }
};

// Two small tables with NULLs and an empty text, and three saved queries that the generator names
// as sources. Loop selects from itself, so opening it has to end in a result or an error and not
// in endless recursion.
struct SqlFuzzTest : QueryTest {
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(u"T", u"a,5,b,10,s,10");
    MakeTable(u"U", u"a,5,b,10,c,5");
    Add(u"T", {1, u"x", u"123"});
    Add(u"T", {2, u"y", Null{}});
    Add(u"T", {Null{}, u"", u"z"});
    Add(u"U", {1, u"one", 7});
    Add(u"U", {3, u"x", Null{}});
    SaveQuery(u"Loop", u"select * from Loop");
    SaveQuery(u"Empty", u"");
    SaveQuery(u"Ones", u"select * from T where a = 1");
  }
};

TEST_F(SqlFuzzTest, generated_queries_run_or_fail_cleanly) {
  Generator g(3210);
  std::int32_t opened = 0;
  for (int round = 0; round < 1500; ++round) {
    std::u16string sql = g.Select(0);
    // Rounds 0, 3, 6 and so on keep the generated text, 500 of the 1500; the others go through
    // Mutate.
    if (round % 3 != 0) sql = g.Mutate(std::move(sql));
    if (sql.size() > 2000) sql.resize(2000);
    // Taken before the query opens, so both the refused and the opened path can be held to the
    // same count.
    const std::size_t before = OpenCount();
    Recordset* rs = Query(sql);
    if (rs == nullptr) {
      ASSERT_NE(db->lastError, 0) << "a failure without an error: " << ToUtf8(sql);
      ASSERT_TRUE(RefusalSaysWhy(*db)) << "error " << db->lastError << " without a text: " << ToUtf8(sql);
      ASSERT_EQ(OpenCount(), before) << ToUtf8(sql);
      continue;
    }
    ++opened;
    // Walk a few rows and read every column, then close.
    rs->cursor = 0;
    // The row limit is tested first, so a large cross product costs at most 20 moves. Columns are
    // numbered from 1.
    for (int row = 0; row < 20 && MoveNext(*rs) != 0; ++row) {
      for (std::int32_t c = 1; c <= rs->totalColumns; ++c) {
        FieldValue v;
        GetFieldValue(*rs, c, v);
      }
    }
    CloseRecordset(rs);
    ASSERT_EQ(OpenCount(), before) << ToUtf8(sql);
  }
  // Without this floor the test would still pass if nearly all texts were refused and no row was
  // ever read.
  EXPECT_GT(opened, 250) << "the generator must make queries that run";
  // Use counts are compared once, after all rounds, so a count left behind by any round shows here
  // but does not tell which text left it.
  EXPECT_EQ(UseCountBytes(u"T"), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(UseCountBytes(u"U"), (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
