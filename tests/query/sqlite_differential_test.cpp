// The same generated queries over the same seeded data, run here and in
// SQLite, give the same rows (compared as multisets). The queries keep to
// what both dialects mean alike: projection, the six comparisons, LIKE,
// IN, BETWEEN, column equality, joins and TOP against LIMIT with a unique
// order. Connectors are written for SQLite in parentheses to the right, as
// this engine reads them (a and b or c is a and (b or c)).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "values/utf8.h"

namespace {

using namespace query_test;
using Rows = std::vector<std::string>;

// One query in both dialects. The two texts must be built from the same draws, or the engines
// would be asked different questions.
struct Generated {
  std::string ours;
  std::string theirs;
};

// Holds the same rows in this engine and in an in-memory SQLite database. Data and queries are
// drawn from one engine with a fixed seed, and each test gets a fresh fixture, so the tests start
// from equal tables. A draw added to SetUp changes the data and the queries of all of them.
struct Differential : QueryTest {
  sqlite3* lite = nullptr;
  std::mt19937 random{20240611u};

  void SetUp() override {
    QueryTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    // The column names of G and H do not overlap, so the join queries can use them without a table
    // name.
    MakeTable(u"G", u"id,5,a,5,b,5,s,10");
    MakeTable(u"H", u"k,5,t,10");
    Exec("create table G(id integer, a integer, b integer, s text)");
    Exec("create table H(k integer, t text)");
    // The ids 1 to 30 are unique, which the TOP queries rely on for a definite order.
    for (int i = 1; i <= 30; ++i) {
      const int a = Pick(10);
      const int b = Pick(10);
      const std::string s = Word();
      Add(u"G", {i, a, b, FromUtf8(s)});
      Exec("insert into G values(" + std::to_string(i) + "," + std::to_string(a) + "," + std::to_string(b) + ",'" +
           s + "')");
    }
    for (int i = 0; i < 20; ++i) {
      // Keys run from 0 to 11 but a and b from 0 to 9, so keys 10 and 11 find no partner in G.
      // Twenty rows over twelve keys also make repeated keys certain, so a join has to multiply
      // rows.
      const int k = Pick(12);
      const std::string t = Word();
      Add(u"H", {k, FromUtf8(t)});
      Exec("insert into H values(" + std::to_string(k) + ",'" + t + "')");
    }
  }
  void TearDown() override {
    sqlite3_close(lite);
    QueryTest::TearDown();
  }
  // A failed ASSERT leaves only this function; the caller goes on, with the failure recorded.
  void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  // Gives 0 to n - 1 for a positive n. The remainder is taken unsigned, before the cast, so it
  // cannot be negative.
  int Pick(int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); }
  // One to three letters from a and b in both cases, so equal words are frequent and case matters.
  // SQLite by default compares texts byte by byte, with A before a, but ignores ASCII case in
  // LIKE; this engine is held to both. The words need no escaping inside quotes and are never
  // empty.
  std::string Word() {
    static const char letters[] = "abAB";
    std::string w;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) w += letters[Pick(4)];
    return w;
  }

  // Gives each row as one line with "|" between the columns, the form that is compared with the
  // lines of Run. A NULL adds nothing to its line, so it looks like an empty text; Word makes
  // none, which keeps the two from being confused.
  Rows Lite(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // EXPECT is used because ASSERT cannot return from a function with a result. When the text
    // does not compile, st stays null, the loop is skipped and finalizing null does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    Rows rows;
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c > 0) line += "|";
        const unsigned char* text = sqlite3_column_text(st, c);
        if (text != nullptr) line += reinterpret_cast<const char*>(text);  // NULL: the empty side of a join
      }
      rows.push_back(line);
    }
    sqlite3_finalize(st);
    return rows;
  }

  // One condition on the columns given (int columns, then text columns).
  Generated Atom(const std::vector<std::string>& ints, const std::vector<std::string>& texts) {
    static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = ops[Pick(6)];
    // Draws 0 and 1 both compare a number column with a constant, so that form comes twice as
    // often as the others. The operator is drawn before the switch, even for the forms that do not
    // use it.
    switch (Pick(8)) {
      case 0:
      case 1: {
        const std::string c = ints[static_cast<std::size_t>(Pick(static_cast<int>(ints.size())))];
        const std::string v = std::to_string(Pick(11));
        return {c + " " + op + " " + v, c + " " + op + " " + v};
      }
      case 2: {
        const std::string c = texts[static_cast<std::size_t>(Pick(static_cast<int>(texts.size())))];
        const std::string w = Word();
        return {c + " " + op + " \"" + w + "\"", c + " " + op + " '" + w + "'"};
      }
      case 3: {
        const std::string c = texts[static_cast<std::size_t>(Pick(static_cast<int>(texts.size())))];
        std::string ours;
        std::string theirs;
        const int n = 1 + Pick(3);
        for (int i = 0; i < n; ++i) {
          // Half the places are letters, a quarter each of the two wildcards. The pattern grows in
          // step for both sides: "*a?" here is '%a_' in SQLite.
          const int kind = Pick(4);
          if (kind == 0) ours += "*", theirs += "%";
          else if (kind == 1) ours += "?", theirs += "_";
          else {
            const char ch = "abAB"[Pick(4)];
            ours += ch;
            theirs += ch;
          }
        }
        return {c + " like \"" + ours + "\"", c + " like '" + theirs + "'"};
      }
      case 4: {
        const std::string c = ints[static_cast<std::size_t>(Pick(static_cast<int>(ints.size())))];
        std::string list;
        const int n = 1 + Pick(7);
        // A value may be listed twice, which must not give a row twice.
        for (int i = 0; i < n; ++i) list += (i > 0 ? ", " : "") + std::to_string(Pick(11));
        return {c + " in [" + list + "]", c + " in (" + list + ")"};
      }
      case 5: {
        const std::string c = texts[static_cast<std::size_t>(Pick(static_cast<int>(texts.size())))];
        std::string ours;
        std::string theirs;
        const int n = 1 + Pick(4);
        for (int i = 0; i < n; ++i) {
          const std::string w = Word();
          ours += (i > 0 ? ", \"" : "\"") + w + "\"";
          theirs += (i > 0 ? ", '" : "'") + w + "'";
        }
        return {c + " in [" + ours + "]", c + " in (" + theirs + ")"};
      }
      case 6: {
        const std::string c = ints[static_cast<std::size_t>(Pick(static_cast<int>(ints.size())))];
        const int lo = Pick(8);
        // The upper bound is never below the lower one, so a reversed range is not compared. With
        // both ends drawn equal the range holds a single value.
        const int hi = lo + Pick(5);
        return {c + " between [" + std::to_string(lo) + ", " + std::to_string(hi) + "]",
                c + " between " + std::to_string(lo) + " and " + std::to_string(hi)};
      }
      default: {
        // Both draws may give the same column, as in G.a < G.a, which then holds for no row.
        const std::string x = ints[static_cast<std::size_t>(Pick(static_cast<int>(ints.size())))];
        const std::string y = ints[static_cast<std::size_t>(Pick(static_cast<int>(ints.size())))];
        return {x + " " + op + " " + y, x + " " + op + " " + y};
      }
    }
  }

  // One to three conditions; SQLite gets the right-grouping spelled out.
  Generated Where(const std::vector<std::string>& ints, const std::vector<std::string>& texts) {
    const int n = 1 + Pick(3);
    std::vector<Generated> atoms;
    std::vector<std::string> connectors;
    for (int i = 0; i < n; ++i) {
      atoms.push_back(Atom(ints, texts));
      connectors.push_back(Pick(2) == 0 ? "and" : "or");
    }
    // Built from the last condition to the first, so that each earlier one encloses the rest. For
    // A, B, C with "and" and "or", this engine gets A and B or C, and SQLite gets ((A) and ((B) or
    // (C))).
    Generated g{atoms.back().ours, "(" + atoms.back().theirs + ")"};
    for (int i = n - 2; i >= 0; --i) {
      const std::size_t k = static_cast<std::size_t>(i);
      g.ours = atoms[k].ours + " " + connectors[k] + " " + g.ours;
      g.theirs = "((" + atoms[k].theirs + ") " + connectors[k] + " " + g.theirs + ")";
    }
    return g;
  }

  Generated Query() {
    const std::vector<std::string> gi{"G.a", "G.b", "G.id"};
    const std::vector<std::string> gt{"G.s"};
    switch (Pick(5)) {
      case 0: {
        const Generated w = Where(gi, gt);
        return {"select id, a, b, s from G where " + w.ours, "select id, a, b, s from G where " + w.theirs};
      }
      case 1: {
        const Generated w = Where({"G.a", "G.b", "H.k"}, {"G.s", "H.t"});
        // The join condition needs no parentheses on this engine's side: read to the right, "and"
        // already takes in the whole generated condition. For SQLite an "or" in it must not escape
        // the join condition, or unrelated pairs would come through.
        return {"select id, k, t from G, H where G.a = H.k and " + w.ours,
                "select id, k, t from G, H where G.a = H.k and (" + w.theirs + ")"};
      }
      case 2: {
        const Generated w = Where({"a", "b", "k"}, {"s", "t"});
        // G.a join H.k names the two columns to be matched, which SQLite spells as a join with ON
        // G.a = H.k.
        return {"select id, a, s, k, t from G.a join H.k where " + w.ours,
                "select id, a, s, k, t from G join H on G.a = H.k where " + w.theirs};
      }
      case 3: {
        // The conditions use columns of G alone. The rows without a partner have NULL in k and t,
        // and these are selected but not tested in WHERE.
        const Generated w = Where({"a", "b", "id"}, {"s"});
        return {"select id, s, k, t from G.b leftjoin H.k where " + w.ours,
                "select id, s, k, t from G left join H on G.b = H.k where " + w.theirs};
      }
      default: {
        const Generated w = Where(gi, gt);
        // The unique id fixes which rows fall within the first n, 1 to 8, so both engines must cut
        // at the same place.
        const std::string n = std::to_string(1 + Pick(8));
        return {"select top " + n + " id, a, s from G where " + w.ours + " order by id",
                "select id, a, s from G where " + w.theirs + " order by id limit " + n};
      }
    }
  }
};

TEST_F(Differential, generated_queries_give_the_rows_sqlite_gives) {
  int nonEmpty = 0;
  for (int i = 0; i < 300; ++i) {
    const Generated q = Query();
    Rows ours = Run(FromUtf8(q.ours));
    Rows theirs = Lite(q.theirs);
    // Rows without an order are sorted on both sides before comparing. A TOP query keeps its
    // order, so a wrong sequence fails too; the search cannot hit a generated word, as those
    // consist of a and b.
    if (q.ours.find(" top ") == std::string::npos) {
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(ours, theirs) << q.ours << "\n" << q.theirs;
    if (!theirs.empty()) ++nonEmpty;
  }
  // Two empty results are equal, so without this count the test could pass while comparing next to
  // nothing.
  EXPECT_GT(nonEmpty, 100) << "the generated conditions let rows through";
}

}  // namespace

namespace {

// Grouped queries, generated the same way: a group column, then sum, min,
// max and count of another column (avg as integer division, as this engine
// keeps an integer column's average an integer), with an optional WHERE
// before the grouping and an optional HAVING on an aliased aggregate.
TEST_F(Differential, generated_grouped_queries_give_the_groups_sqlite_gives) {
  static const char* aggregates[] = {"sum", "min", "max", "count"};
  int nonEmpty = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string key = Pick(2) == 0 ? "a" : "b";
    // The column that is not the group key, so that the first aggregate works on values that
    // differ within a group.
    const std::string other = key == "a" ? "b" : "a";
    const std::string f = aggregates[Pick(4)];
    const std::string g = aggregates[Pick(4)];
    std::string ours = "select " + key + ", " + f + "(" + other + ") as x, " + g + "(id) as y from G";
    std::string theirs = "select " + key + ", " + f + "(" + other + ") as x, " + g + "(id) as y from G";
    if (Pick(2) == 0) {
      const Generated w = Where({"G.a", "G.b", "G.id"}, {"G.s"});
      ours += " where " + w.ours;
      theirs += " where " + w.theirs;
    }
    ours += " group by " + key;
    theirs += " group by " + key;
    if (Pick(2) == 0) {
      static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
      const std::string op = ops[Pick(6)];
      const std::string v = std::to_string(Pick(40));
      // HAVING names an aggregate by its alias, x or y, which SQLite accepts as well.
      const std::string on = Pick(2) == 0 ? "x" : "y";
      ours += " having " + on + " " + op + " " + v;
      theirs += " having " + on + " " + op + " " + v;
    }
    // Replaces the whole query, dropping any WHERE or HAVING built above. SQLite's avg gives a
    // fraction, so its side divides sum by count: 9 over 2 rows gives 4. No value is negative, so
    // the direction of rounding below zero does not come into it.
    if (Pick(3) == 0) {
      ours = "select " + key + ", avg(" + other + ") as x from G group by " + key;
      theirs = "select " + key + ", sum(" + other + ") / count(" + other + ") as x from G group by " + key;
    }
    Rows mine = Run(FromUtf8(ours));
    Rows lite = Lite(theirs);
    // Neither text orders its groups, so both sides are sorted first.
    std::sort(mine.begin(), mine.end());
    std::sort(lite.begin(), lite.end());
    EXPECT_EQ(mine, lite) << ours << "\n" << theirs;
    if (!lite.empty()) ++nonEmpty;
  }
  EXPECT_GT(nonEmpty, 100) << "the generated queries give groups";
}

}  // namespace

namespace {

// The shapes of the benchmark's queries against SQLite, on the generated
// tables and a third one for the join of three: grouping with HAVING, TOP
// over an order by a text (ties broken by the earlier row, as SQLite's
// order by the text and then the id does), LIKE without a prefix, a join
// of three tables and UNION ALL.
TEST_F(Differential, the_benchmark_query_shapes_give_the_rows_sqlite_gives) {
  // J is made here and not in SetUp, so its draws leave the queries of the other tests as they
  // are.
  MakeTable(u"J", u"jk,5,jv,5");
  Exec("create table J(jk integer, jv integer)");
  for (int i = 0; i < 15; ++i) {
    const int k = Pick(12);
    // jv numbers the rows, so two rows of J with the same key stay distinct in the result of the
    // join.
    Add(u"J", {k, i});
    Exec("insert into J values(" + std::to_string(k) + "," + std::to_string(i) + ")");
  }
  struct Case {
    std::string ours;
    std::string theirs;
    bool ordered;
  };
  // G has 30 rows, so the case with top 30 cuts nothing and compares the complete order, ties
  // included. The cases marked as ordered name only s on this engine's side, while SQLite needs
  // the id as a second key to give the earlier row first.
  const std::vector<Case> cases = {
      {"select a, count(*) as n, sum(b) as x from G group by a having x >= 15",
       "select a, count(*) as n, sum(b) as x from G group by a having x >= 15", false},
      {"select a, count(*) as n, avg(b) as x from G group by a having x >= 4",
       "select a, count(*) as n, sum(b) / count(b) as x from G group by a having x >= 4", false},
      {"select top 7 id, s from G order by s", "select id, s from G order by s, id limit 7", true},
      {"select top 7 id, s from G order by s desc", "select id, s from G order by s desc, id limit 7", true},
      {"select top 30 id, s from G order by s", "select id, s from G order by s, id limit 30", true},
      {"select * from G where s like \"*ab*\"", "select * from G where s like '%ab%'", false},
      {"select * from G where s like \"*b\"", "select * from G where s like '%b'", false},
      {"select id, t, jv from G.a join H.k, J where k = jk",
       "select id, t, jv from G join H on G.a = H.k join J on H.k = J.jk", false},
      {"select id, a from G where a < 3 union all select id, a from G where a > 7",
       "select id, a from G where a < 3 union all select id, a from G where a > 7", false},
  };
  for (const Case& c : cases) {
    Rows ours = Run(FromUtf8(c.ours));
    Rows theirs = Lite(c.theirs);
    if (!c.ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(ours, theirs) << c.ours;
    // The texts are fixed but the data is drawn, so each case must be shown to give rows; after a
    // change of the seed or the tables this is what reports a case that no longer tests anything.
    EXPECT_FALSE(theirs.empty()) << c.theirs;
  }
}

}  // namespace
