/*
 * Feeds UTF-16 query texts to `ParseSql` and compares its result code, and often a text dump of
 * the filled `ParsedQuery`, with what each text should give. The entry, FROM, SELECT and GROUP
 * BY/ORDER BY tests are tables of rows passed one by one to `Check`, which parses each into a new
 * `ParsedQuery`. The remaining tests build or inspect their texts directly, because they look at
 * single fields or at nesting depths too large to write out. The parser works on text alone here:
 * no database is opened and table names need not exist.
 */
#include "query/parsing/parse_sql.h"

#include <gtest/gtest.h>

#include "parse_dump.h"

namespace {

// One row of a test table, filled by position, so the field order must match the initialisers
// below. Refused texts leave `dump` null: only their code is promised, not what the parser had
// filled in before it stopped.
struct Case {
  std::u16string_view sql;
  std::int32_t result;
  const char* dump;  // nullptr: not compared
  const char* why;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The query
// text and `why` go into each message because the reported line is the same for the whole table.
void Check(const Case& c) {
  ParsedQuery query;
  const std::int32_t result = ParseSql(c.sql, query);
  EXPECT_EQ(result, c.result) << Utf8(c.sql) << "  (" << c.why << ")";
  // Depends on the row and not on the result code: a bare name returns `ParseBareName` instead of
  // `ParseOk` and still fills `from`, which its rows compare.
  if (c.dump != nullptr) {
    EXPECT_EQ(DumpQuery(query), c.dump) << Utf8(c.sql) << "  (" << c.why << ")";
  }
}

// Each code names one stage, and the rows with two faults fix the order of the stages. In "where y
// having z" both conditions are incomplete, yet the result is `ParseHavingError`, so HAVING must
// be parsed before WHERE. Reordering the stages changes which error a caller gets.
TEST(ParseSql, entry_results_name_the_failing_step) {
  const Case cases[] = {
      {u"SELECT Name FROM T", ParseOk, "from{1:T as T} select{1:Name}", "plain query"},
      {u"[Orders 2016]", ParseBareName, "from{1:Orders 2016 as Orders 2016}",
       "a bare name in brackets"},
      {u"\"Orders\"", ParseBareName, "from{1:Orders as Orders}", "a bare name in quotes"},
      {u"Orders", ParseBareName, "from{1:Orders as Orders}", "a bare name"},
      {u"select a from t group by a where x = 1", ParseTokenizeError, nullptr,
       "clause order"},
      {u"select a from t where b = 'x'", ParseTokenizeError, nullptr,
       "an apostrophe outside parentheses"},
      {u"select a from t where b = \"x\"", ParseOk,
       "from{1:t as t} select{1:a} where{b 4 \"\"x\"\" c=1 d=0}", "a double-quoted value"},
      {u"Orders 2016", ParseFromError, nullptr, "two words are no bare name"},
      {u"select", ParseFromError, nullptr, "no sources at all"},
      {u"select all", ParseFromError, nullptr, "no sources after dropping all"},
      {u"from", ParseFromError, nullptr, "an empty FROM clause"},
      {u"select a", ParseFromError, nullptr, "no FROM clause"},
      {u"select (a+b) from t", ParseSelectError, nullptr, "a computed column without as"},
      {u"select a from t group by .x", ParseGroupByError, nullptr,
       "a GROUP BY item that is no name"},
      {u"select a from t having count(x) > 1", ParseHavingError, nullptr,
       "an aggregate call is no HAVING condition"},
      {u"select a from t where a", ParseWhereError, nullptr, "a column without operator"},
      {u"select a from t order by desc", ParseOrderByError, nullptr,
       "an ORDER BY item that is no name"},
      {u"select a from t having y where x = 1", ParseTokenizeError, nullptr,
       "WHERE after HAVING is out of order"},
      {u"select a from t where y having z", ParseHavingError, nullptr,
       "HAVING is read before WHERE"},
      {u"select a from t group by .x order by desc", ParseGroupByError, nullptr,
       "GROUP BY is read before ORDER BY"},
  };
  for (const Case& c : cases) Check(c);
}

// With "as j" the alias would be j. Without it the join is still accepted, and its alias becomes
// the complete statement from "select" on, not just the join's own text.
TEST(ParseSql, join_without_alias_takes_the_whole_text_as_alias) {
  ParsedQuery query;
  const std::u16string sql = u"select * from a.id join b.aid";
  ASSERT_EQ(ParseSql(sql, query), ParseOk);
  // Has to be an ASSERT, since the next lines index element 0 and would read past the end of an
  // empty list.
  ASSERT_EQ(query.from.size(), 1u);
  EXPECT_EQ(query.from[0].alias, sql);
  EXPECT_TRUE(query.from[0].source.empty());
}

TEST(ParseSql, from_clause_items) {
  const Case cases[] = {
      {u"select * from Orders", ParseOk, "from{1:Orders as Orders} select{1:*}", "a table"},
      {u"select * from Orders as o", ParseOk, "from{1:Orders as o} select{1:*}", "an alias"},
      {u"select * from [Order Lines]", ParseOk,
       "from{1:Order Lines as Order Lines} select{1:*}", "a quoted name"},
      {u"select * from a, b", ParseOk, "from{1:a as a; 1:b as b} select{1:*}",
       "two sources with a comma"},
      {u"select * from a b", ParseOk, "from{1:a as a; 1:b as b} select{1:*}",
       "two sources with a blank"},
      {u"select * from (select x from t) as s", ParseOk,
       "from{1:select x from t as s} select{1:*}", "a subquery"},
      {u"select * from {select x from t} as s", ParseOk,
       "from{1:select x from t as s} select{1:*}", "braces serve as parentheses"},
      {u"select * from a.id join b.aid as j", ParseOk, "from{21:a.id~b.aid as j} select{1:*}",
       "a join"},
      {u"select * from (select * from a).id leftjoin b.aid as j", ParseOk,
       "from{22:select * from a.id~b.aid as j} select{1:*}", "a left join of a subquery"},
      {u"select * from a.id rightjoin (select * from b).aid as j", ParseOk,
       "from{23:a.id~select * from b.aid as j} select{1:*}", "a right join, kept as written"},
      {u"select * from ([x y]).k join ([z]).k as j, c", ParseOk,
       "from{21:x y.k~z.k as j; 1:c as c} select{1:*}",
       "both sides in parentheses, names unquoted, then a source"},
      {u"select * from [a b].[i d] join b.aid as [the join]", ParseOk,
       "from{21:a b.i d~b.aid as the join} select{1:*}", "quoted join names"},
      {u"select * from (select x from t)", ParseFromError, nullptr,
       "a subquery needs an alias"},
      {u"select * from a.id join", ParseFromError, nullptr, "a broken-off join"},
      {u"select * from a.id join b", ParseFromError, nullptr, "a join without a right key"},
      {u"select * from a.id left join b.aid", ParseFromError, nullptr,
       "\"left join\" in two words is no join"},
      {u"select * from a.x", ParseFromError, nullptr, "a qualified name is no source"},
      {u"select * from a as", ParseFromError, nullptr, "as without alias"},
  };
  for (const Case& c : cases) Check(c);
}

// Kind 1 is a plain column, 2 a computed one, 34 to 40 the aggregates and 41 a LOOKUP. A default
// aggregate alias drops the qualifier: sum(t.price) becomes Summe_von_price. The argument of a
// LOOKUP stays one text, so commas inside its parentheses do not split the select list.
TEST(ParseSql, select_list_items) {
  // The TOP rows trace how the count is read: "25x" gives 25, 99999999999 is capped at 2147483647,
  // and "0" or "x" leave no top in the dump. "top from t" even parses with an empty select list.
  const Case cases[] = {
      {u"select distinct top 10 a, b from t", ParseOk,
       "distinct top=10 from{1:t as t} select{1:a; 1:b}", "prefixes and two items"},
      {u"select top 10 distinct a from t", ParseSelectError, nullptr,
       "DISTINCT after TOP matches nothing"},
      {u"select top 0 a from t", ParseOk, "from{1:t as t} select{1:a}", "TOP 0 is no limit"},
      {u"select top x a from t", ParseOk, "from{1:t as t} select{1:a}",
       "TOP of a word without digits is no limit"},
      {u"select top 25x a from t", ParseOk, "top=25 from{1:t as t} select{1:a}",
       "TOP reads the leading digits"},
      {u"select top 99999999999 a from t", ParseOk,
       "top=2147483647 from{1:t as t} select{1:a}", "a TOP beyond 32 bits is capped"},
      {u"select top from t", ParseOk, "from{1:t as t}", "TOP without a count"},
      {u"select count(*) from t", ParseOk, "from{1:t as t} select{40:* as Anzahl_von_*}",
       "count with its default alias"},
      {u"select sum(t.price) from t", ParseOk,
       "from{1:t as t} select{34:t.price as Summe_von_price}", "a qualified aggregate"},
      {u"select max(price) as m from t", ParseOk, "from{1:t as t} select{37:price as m}",
       "an aggregate with alias"},
      {u"select count(t.[x y]) as [n m] from t", ParseOk,
       "from{1:t as t} select{40:t.x y as n m}", "six tokens, unquoted"},
      {u"select first(a), last(b), avg(c), min(d) from t", ParseOk,
       "from{1:t as t} select{38:a as Erster_Wert_von_a; 39:b as Letzter_Wert_von_b; "
       "35:c as Durchschnitt_von_c; 36:d as Min_von_d}",
       "default aliases of every aggregate"},
      {u"select t.a as x from t", ParseOk, "from{1:t as t} select{1:t.a as x}",
       "a qualified column with alias"},
      {u"select a as x, t.b from t", ParseOk, "from{1:t as t} select{1:a as x; 1:t.b}",
       "alias and qualifier in three tokens"},
      {u"select [Unit Price] from t", ParseOk, "from{1:t as t} select{1:Unit Price}",
       "a quoted column"},
      {u"select (price * qty) as total:f from t", ParseOk,
       "from{1:t as t} select{2:price * qty as total:f}", "a computed column"},
      {u"select lookup(status, 1, \"open\", 2, \"closed\") as state from t", ParseOk,
       "from{1:t as t} select{41:status, 1, \"open\", 2, \"closed\" as state}",
       "a LOOKUP column"},
      {u"select lookup(k, (select a, b from s)) from t", ParseOk,
       "from{1:t as t} select{41:k, (select a, b from s)}", "a LOOKUP without alias"},
      {u"select from t", ParseOk, "from{1:t as t}", "an empty select list"},
      {u"select a.b.c from t", ParseSelectError, nullptr, "a dot that starts an item"},
      {u"select a as from t", ParseSelectError, nullptr, "as without alias"},
      {u"select count(a b) from t", ParseOk,
       "from{1:t as t} select{40:a as Anzahl_von_a; 1:b}",
       "an argument of two words gives a second item"},
  };
  for (const Case& c : cases) Check(c);
}

// Here the number is the direction: -1 for desc, 1 for asc or no word. GROUP BY has no directions,
// so its items show 1 and "desc" is read as a column name there, while ORDER BY refuses it at the
// start of an item. In "a asc desc" the asc completes the item a, which leaves desc starting the
// next one.
TEST(ParseSql, group_by_and_order_by_items) {
  const Case cases[] = {
      {u"select a from t order by name desc, t.id", ParseOk,
       "from{1:t as t} select{1:a} order{-1:name; 1:t.id}", "directions and qualifiers"},
      {u"select a from t order by name asc", ParseOk, "from{1:t as t} select{1:a} order{1:name}",
       "asc"},
      {u"select a from t order by t.a desc, t.b asc", ParseOk,
       "from{1:t as t} select{1:a} order{-1:t.a; 1:t.b}", "four-token items"},
      {u"select a from t order by [Last Name] desc", ParseOk,
       "from{1:t as t} select{1:a} order{-1:Last Name}", "a quoted name"},
      {u"select a from t group by t.a, b", ParseOk,
       "from{1:t as t} select{1:a} group{1:t.a; 1:b}", "group columns in text order"},
      {u"select a from t group by desc", ParseOk, "from{1:t as t} select{1:a} group{1:desc}",
       "desc is a name in GROUP BY"},
      {u"select a from t group by a order by a", ParseOk,
       "from{1:t as t} select{1:a} group{1:a} order{1:a}", "both clauses"},
      {u"select a from t order by (a) b", ParseOk,
       "from{1:t as t} select{1:a} order{1:a; 1:b}", "parentheses are passed over"},
      {u"select a from t order by (a)", ParseOk, "from{1:t as t} select{1:a} order{1:a}",
       "a parenthesised column"},
      {u"select a from t order by", ParseOk, "from{1:t as t} select{1:a}",
       "an empty ORDER BY"},
      {u"select a from t order by a asc desc", ParseOrderByError, nullptr,
       "a direction that starts an item"},
      {u"select a from t group by a.", ParseGroupByError, nullptr, "a broken qualifier"},
  };
  for (const Case& c : cases) Check(c);
}

// Opens and closes the same number of parentheses, so depth is the only thing that can make the
// text fail. Two levels give "where ((x = 1))".
std::u16string NestedWhere(std::size_t levels) {
  return u"select a from t where " + std::u16string(levels, u'(') + u"x = 1" +
         std::u16string(levels, u')');
}

// The limit is inclusive: `MaxSqlNesting` levels parse and one more is refused.
TEST(ParseSql, nesting_is_refused_beyond_its_limit) {
  ParsedQuery atLimit;
  EXPECT_EQ(ParseSql(NestedWhere(MaxSqlNesting), atLimit), ParseOk) << "exactly at the limit";

  // A separate object, because `atLimit` already holds a source and could not show that the
  // refused text added none.
  ParsedQuery beyond;
  EXPECT_EQ(ParseSql(NestedWhere(MaxSqlNesting + 1), beyond), ParseTokenizeError);
  EXPECT_TRUE(beyond.from.empty()) << "refused before anything is parsed";

  // Tens of thousands of levels would take many seconds to tokenize level by
  // level; the refusal comes from one pass over the text.
  ParsedQuery deep;
  EXPECT_EQ(ParseSql(NestedWhere(40000), deep), ParseTokenizeError);

  // The 201 is written out instead of derived from `MaxSqlNesting`, so this check holds only while
  // the limit is below 201. Raising the limit further means raising this count too.
  const std::u16string braces = u"select a from t where " + std::u16string(201, u'{') +
                                u"x = 1" + std::u16string(201, u'}');
  ParsedQuery braced;
  EXPECT_EQ(ParseSql(braces, braced), ParseTokenizeError) << "braces nest like parentheses";
}

TEST(ParseSql, quoted_parentheses_do_not_count_as_nesting) {
  // Opening parentheses only, and more than the 201 levels refused above. A depth count that
  // looked inside quotes would climb to 300 and never come down, so each text below would end in
  // `ParseTokenizeError`.
  const std::u16string many(300, u'(');
  ParsedQuery quoted;
  EXPECT_EQ(ParseSql(u"select a from t where b = \"" + many + u"\"", quoted), ParseOk)
      << "inside double quotes";
  ParsedQuery bracketed;
  EXPECT_EQ(ParseSql(u"select [" + many + u"] from t", bracketed), ParseOk)
      << "inside a bracketed name";
  // Apostrophes are accepted only inside parentheses, hence the extra pair around this condition.
  // `ParseWhereError` comes from a later stage than the tokenizer, which proves the nesting check
  // let the text through.
  ParsedQuery apostrophe;
  // The condition itself is no WHERE form the parser knows; what matters is
  // that the text was not refused for its nesting.
  EXPECT_EQ(ParseSql(u"select a from t where (b = '" + many + u"')", apostrophe), ParseWhereError)
      << "inside apostrophes within a parenthesis";
}

}  // namespace
