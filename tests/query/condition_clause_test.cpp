/*
 * Checks how WHERE and HAVING texts become a flat list of conditions. Most cases are table rows
 * that go through Check, which runs the whole ParseSql and compares the condition part of the
 * query's dump. The remaining tests tokenize first and call ParseWhere and ParseHaving directly,
 * to see the token list and the return values. Groups are not kept as a tree: each item carries a
 * depth, and an item named ) marks where a group closes.
 */
#include "query/parsing/condition_clause.h"

#include <gtest/gtest.h>

#include "parse_dump.h"
#include "query/parsing/parse_sql.h"
#include "query/parsing/sql_tokenizer.h"

namespace {

// One statement with its expected outcome; the last member is only printed when a check fails, to
// tell the rows of a table apart.
struct Case {
  std::u16string_view sql;
  std::int32_t result;
  const char* conditions;  // the where{...} or having{...} part of the dump
  const char* why;
};

// Cuts the dump from the clause's opening word to its end, so the expected strings must match
// everything from there on, closing brace included.
std::string Conditions(const ParsedQuery& query) {
  const std::string dump = DumpQuery(query);
  // HAVING takes precedence when it holds conditions, so a case with both clauses would not have
  // its WHERE part compared.
  const std::size_t at = dump.find(query.having.empty() ? "where{" : "having{");
  return at == std::string::npos ? std::string() : dump.substr(at);
}

// Parses into a fresh query, so no conditions carry over from one case to the next. The checks do
// not stop the test, and a failing row leaves the later ones to run.
void Check(const Case& c) {
  ParsedQuery query;
  EXPECT_EQ(ParseSql(c.sql, query), c.result) << Utf8(c.sql) << "  (" << c.why << ")";
  // After an error the conditions are not compared, so the empty string in the failing cases
  // states nothing about what the query holds.
  if (c.result == ParseOk) {
    EXPECT_EQ(Conditions(query), c.conditions) << Utf8(c.sql) << "  (" << c.why << ")";
  }
}

// An item reads as column, operator code, value, connector c and depth d. The connector is the one
// that follows the condition: 1 for AND, 2 for OR, and 1 again when nothing follows. A minus sign
// negates the condition itself, so "not a = 1 or b = 2" gives a the value -2 and b the value 1.
TEST(ConditionClause, conditions_connectors_and_values) {
  const Case cases[] = {
      {u"select * from t where a = 1 and b < 2", ParseOk,
       "where{a 4 \"1\" c=1 d=0; b 8 \"2\" c=1 d=0}", "two conditions"},
      {u"select * from t where a = 1 or not b = 2", ParseOk,
       "where{a 4 \"1\" c=2 d=0; b 4 \"2\" c=-1 d=0}", "OR, then a negated condition"},
      {u"select * from t where not a = 1", ParseOk, "where{a 4 \"1\" c=-1 d=0}",
       "NOT after the keyword"},
      {u"select * from t where not a = 1 or b = 2", ParseOk,
       "where{a 4 \"1\" c=-2 d=0; b 4 \"2\" c=1 d=0}",
       "a negated OR condition"},
      {u"select * from t where t.a like \"x*\"", ParseOk, "where{t.a 11 \"\"x*\"\" c=1 d=0}",
       "a qualified LIKE keeps the quotes of its value"},
      {u"select * from t where a <> 1 and b >= 2 and c <= 3 and d > 4 and e between [1, 2]",
       ParseOk,
       "where{a 5 \"1\" c=1 d=0; b 6 \"2\" c=1 d=0; c 7 \"3\" c=1 d=0; d 9 \"4\" c=1 d=0; "
       "e 12 \"[1, 2]\" c=1 d=0}",
       "every operator"},
      {u"select * from t where t.a <> 1 or t.b >= 2 or t.c <= 3 or t.d > 4 or t.e < 5 "
       "or t.f = 6 or t.g in [1] or t.h between [1,2]",
       ParseOk,
       "where{t.a 5 \"1\" c=2 d=0; t.b 6 \"2\" c=2 d=0; t.c 7 \"3\" c=2 d=0; "
       "t.d 9 \"4\" c=2 d=0; t.e 8 \"5\" c=2 d=0; t.f 4 \"6\" c=2 d=0; "
       "t.g 10 \"[1]\" c=2 d=0; t.h 12 \"[1,2]\" c=1 d=0}",
       "every qualified operator"},
      {u"select * from t where a in (select x from s)", ParseOk,
       "where{a 10 \"(select x from s)\" c=1 d=0}", "a subquery value"},
      {u"select * from t where a in [1, 2, 3]", ParseOk, "where{a 10 \"[1, 2, 3]\" c=1 d=0}",
       "a list in brackets is one token"},
      {u"select * from t where a = x y", ParseOk, "where{a 4 \"xy\" c=1 d=0}",
       "value words are joined without blanks"},
      {u"select * from t where a = s.x + 1", ParseOk, "where{a 4 \"s.x+1\" c=1 d=0}",
       "a dot and words in a value"},
      {u"select * from t where a = = 1", ParseOk, "where{a 4 \"1\" c=1 d=0}",
       "operators in a value are passed over"},
      {u"select * from t where a = 1 group by a", ParseOk, "where{a 4 \"1\" c=1 d=0}",
       "the value ends at the next clause"},
      {u"select * from t where a =", ParseOk, "where{a 4 \"\" c=1 d=0}", "an empty value"},
      {u"select * from t where [my col] = 1", ParseOk, "where{my col 4 \"1\" c=1 d=0}",
       "a quoted column"},
      {u"select * from t where a", ParseWhereError, "", "a column without operator"},
      {u"select * from t where a not in [1]", ParseWhereError, "", "\"not in\""},
      {u"select * from t where ()", ParseWhereError, "", "an empty group"},
      {u"select * from t where (not a = 1)", ParseWhereError, "",
       "NOT inside a group at its start"},
  };
  for (const Case& c : cases) Check(c);
}

// The last condition in a group and the closing item both carry the connector that follows the
// group, and the closing item has the depth outside it. In "(a = 1 or b = 2) and c = 3", a has 2
// for the OR, then b at depth 1 and the ) at depth 0 both have 1 for the AND.
TEST(ConditionClause, groups_give_depths_and_closing_items) {
  const Case cases[] = {
      {u"select * from t where (a = 1 or b = 2) and c = 3", ParseOk,
       "where{a 4 \"1\" c=2 d=1; b 4 \"2\" c=1 d=1; ) c=1 d=0; c 4 \"3\" c=1 d=0}",
       "a group, then a condition"},
      {u"select * from t where c = 3 or (a = 1 and b = 2)", ParseOk,
       "where{c 4 \"3\" c=2 d=0; a 4 \"1\" c=1 d=1; b 4 \"2\" c=1 d=1; ) c=1 d=0}",
       "a group at the end"},
      {u"select * from t where ((a = 1 or b = 2) and c = 3) or d = 4", ParseOk,
       "where{a 4 \"1\" c=2 d=2; b 4 \"2\" c=1 d=2; ) c=1 d=1; c 4 \"3\" c=2 d=1; "
       ") c=2 d=0; d 4 \"4\" c=1 d=0}",
       "nested groups"},
      {u"select * from t where (a = 1 and (b = 2 or c = 3)) or d = 4", ParseOk,
       "where{a 4 \"1\" c=1 d=1; b 4 \"2\" c=2 d=2; c 4 \"3\" c=2 d=2; ) c=2 d=1; "
       ") c=2 d=0; d 4 \"4\" c=1 d=0}",
       "two groups closing after one condition each give a closing item"},
      {u"select * from t where a in (1) and (b = f(x))", ParseOk,
       "where{a 10 \"(1)\" c=1 d=0; b 4 \"f(x)\" c=1 d=1; ) c=1 d=0}",
       "parentheses inside values are counted apart from groups"},
      {u"select * from t having (n > 1 or m < 5)", ParseOk,
       "having{n 9 \"1\" c=2 d=1; m 8 \"5\" c=1 d=1; ) c=1 d=0}", "a HAVING group"},
  };
  for (const Case& c : cases) Check(c);
}

// The sign on a condition negates that condition alone, while the sign on a closing item negates
// its whole group. In "not (a = 1 or b = 2)" both conditions therefore stay positive and only the
// ) gets -1.
TEST(ConditionClause, negations_inside_and_before_groups) {
  const Case cases[] = {
      {u"select * from t where (a = 1 and not b = 2)", ParseOk,
       "where{a 4 \"1\" c=1 d=1; b 4 \"2\" c=-1 d=1; ) c=1 d=0}",
       "a negated last condition does not negate its group"},
      {u"select * from t where (a = 1 or not b = 2) or c = 3", ParseOk,
       "where{a 4 \"1\" c=2 d=1; b 4 \"2\" c=-2 d=1; ) c=2 d=0; c 4 \"3\" c=1 d=0}",
       "the closing item keeps the connector without the sign"},
      {u"select * from t where not (a = 1 or b = 2)", ParseOk,
       "where{a 4 \"1\" c=2 d=1; b 4 \"2\" c=1 d=1; ) c=-1 d=0}",
       "NOT before a group negates the whole group"},
      {u"select * from t where x = 0 or not (a = 1 and b = 2) and c = 3", ParseOk,
       "where{x 4 \"0\" c=2 d=0; a 4 \"1\" c=1 d=1; b 4 \"2\" c=1 d=1; ) c=-1 d=0; "
       "c 4 \"3\" c=1 d=0}",
       "NOT after OR before a group"},
      {u"select * from t where not ((a = 1) or b = 2)", ParseOk,
       "where{a 4 \"1\" c=2 d=2; ) c=2 d=1; b 4 \"2\" c=1 d=1; ) c=-1 d=0}",
       "the negation stays with the outer group"},
  };
  for (const Case& c : cases) Check(c);
}

// ParseWhere changes the caller's token list: afterwards the parentheses and the words between
// them stand as separate tokens among the others, so token indexes taken before the call may no
// longer fit.
TEST(ConditionClause, group_text_is_tokenized_in_place) {
  TokenList list;
  ASSERT_EQ(TokenizeSql(u"select * from t where (a = 1) and b = 2", list, 0, 1), 0);
  ParsedQuery query;
  ASSERT_NE(ParseWhere(list, query), 0);
  // Each entry shows code, clause number and text. The clause number rises from 1 to 3 at from and
  // where, and the tokens out of the group carry 3 like the rest of their clause. Two entries with
  // code -1 close the list.
  EXPECT_EQ(DumpTokens(list),
            "(17,1,\"\") (1,1,\"*\") (20,2,\"\") (1,2,\"t\") (25,3,\"\") (2,3,\"\") "
            "(1,3,\"a\") (4,3,\"\") (1,3,\"1\") (3,3,\"\") (13,3,\"\") (1,3,\"b\") (4,3,\"\") "
            "(1,3,\"2\") (-1,0,\"\") (-1,0,\"\")");
}

// ParseWhere and ParseHaving report success with a nonzero value, unlike TokenizeSql, where 0 is
// success. A missing clause counts as success and leaves its condition list empty.
TEST(ConditionClause, absent_clause_is_a_success) {
  TokenList list;
  ASSERT_EQ(TokenizeSql(u"select a from t", list, 0, 1), 0);
  ParsedQuery query;
  EXPECT_NE(ParseWhere(list, query), 0);
  EXPECT_NE(ParseHaving(list, query), 0);
  EXPECT_TRUE(query.where.empty());
  EXPECT_TRUE(query.having.empty());
}

}  // namespace
