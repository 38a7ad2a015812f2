/*
 * Runs TokenizeSql on short SQL texts and compares the outcome with token lists written out by
 * hand. DumpTokens renders a token as code, clause and text, so (1,3,"x") is the word x, code 1,
 * in clause 3; a keyword shows an empty text. The first two tests go through the helper Tokens,
 * which starts without a clause at top level. The last two call the tokenizer directly, to look at
 * the list after an error, below top level and when tokens go into the middle of a list.
 */
#include "query/parsing/sql_tokenizer.h"

#include <gtest/gtest.h>

#include "parse_dump.h"

namespace {

// Starts with a space so that it can be appended straight to the expected tokens of a case.
constexpr const char* End = " (-1,0,\"\") (-1,0,\"\")";

// Shared by two tests. The error test compares the result alone, so its cases leave tokens empty,
// even the one that expects TokenizeOk.
struct Case {
  std::u16string_view sql;
  std::int32_t result;
  std::string tokens;  // without the two end markers of a clean run
  const char* why;
};

// The last argument, 1, asks for a top-level run, which ends in the two markers when it succeeds.
// The code comes back through result, the dump as the return value.
std::string Tokens(std::u16string_view sql, std::int32_t& result) {
  TokenList list;
  result = TokenizeSql(sql, list, ClauseNone, 1);
  return DumpTokens(list);
}

TEST(SqlTokenizer, classifies_tokens_by_keyword_and_clause) {
  const Case cases[] = {
      {u"SELECT Name FROM T", 0, "(17,1,\"\") (1,1,\"Name\") (20,2,\"\") (1,2,\"T\")",
       "keywords in any case, clause switched by the clause keyword"},
      {u"select count(*) from t", 0,
       "(17,1,\"\") (40,1,\"\") (1,1,\"*\") (20,2,\"\") (1,2,\"t\")",
       "an aggregate's parentheses are no tokens"},
      {u"select count from t", 0, "(17,1,\"\") (1,1,\"count\") (20,2,\"\") (1,2,\"t\")",
       "an aggregate word without \"(\" is a name"},
      {u"select sum(a+b) from t", 0,
       "(17,1,\"\") (34,1,\"\") (1,1,\"a\") (1,1,\"+\") (1,1,\"b\") (20,2,\"\") (1,2,\"t\")",
       "an aggregate argument is tokenized like any text"},
      {u"select all a from t", 0, "(17,1,\"\") (1,1,\"a\") (20,2,\"\") (1,2,\"t\")",
       "\"all\" is dropped"},
      {u"select a from t order by desc", 0,
       "(17,1,\"\") (1,1,\"a\") (20,2,\"\") (1,2,\"t\") (24,6,\"\") (33,6,\"\")",
       "\"by\" after \"order\" is dropped"},
      {u"select desc, in, lookup from t", 0,
       "(17,1,\"\") (1,1,\"desc\") (1,1,\"in\") (41,1,\"\") (20,2,\"\") (1,2,\"t\")",
       "desc and in are words in the select list, lookup is not"},
      {u"select a from lookup where x in y", 0,
       "(17,1,\"\") (1,1,\"a\") (20,2,\"\") (1,2,\"lookup\") (25,3,\"\") (1,3,\"x\") "
       "(10,3,\"\") (1,3,\"y\")",
       "lookup is a word outside the select list, in a keyword in WHERE"},
      {u"select by from t", 0, "(17,1,\"\") (1,1,\"by\") (20,2,\"\") (1,2,\"t\")",
       "\"by\" is a word outside GROUP BY and ORDER BY"},
      {u"select a as b ; union from t", 0,
       "(17,1,\"\") (1,1,\"a\") (27,1,\"\") (1,1,\"b\") (43,1,\"\") (30,1,\"\") (20,2,\"\") "
       "(1,2,\"t\")",
       "as, ; and union are keywords in every clause and take the clause in force"},
      {u"select x from t where a<=b and c<>\"d e\"", 0,
       "(17,1,\"\") (1,1,\"x\") (20,2,\"\") (1,2,\"t\") (25,3,\"\") (1,3,\"a\") (7,3,\"\") "
       "(1,3,\"b\") (13,3,\"\") (1,3,\"c\") (5,3,\"\") (1,3,\"\"d e\"\")",
       "operators and a quoted text"},
      {u"select a from t having n > 1", 0,
       "(17,1,\"\") (1,1,\"a\") (20,2,\"\") (1,2,\"t\") (29,5,\"\") (1,5,\"n\") (9,5,\"\") "
       "(1,5,\"1\")",
       "comparison operators are keywords in HAVING too"},
      {u"update t set a = 1", 0,
       "(16,7,\"\") (1,7,\"t\") (1,7,\"set\") (1,7,\"a\") (4,7,\"\") (1,7,\"1\")",
       "\"=\" is a keyword of the update clause"},
      {u"Orders", 0, "(1,0,\"Orders\")", "a bare name has clause 0"},
      {u"", 0, "", "the empty text gives only the end markers"},
  };
  for (const Case& c : cases) {
    std::int32_t result = -99;
    const std::string tokens = Tokens(c.sql, result);
    EXPECT_EQ(result, c.result) << c.why;
    // With no tokens before it the end text loses its leading space, as the dump has none there.
    const std::string expected = c.tokens.empty() ? std::string(End).substr(1) : c.tokens + End;
    EXPECT_EQ(tokens, expected) << c.why;
  }
}

// Two kinds of failure are told apart: clauses or aggregates in a wrong order, and text that
// cannot be split into tokens at all. The one accepted case shows that a FROM inside an
// aggregate's parentheses does not count against the outer order.
TEST(SqlTokenizer, reports_order_and_split_errors) {
  const Case cases[] = {
      {u"select a from t group by a where x = 1", TokenizeOrderError, "",
       "WHERE after GROUP BY"},
      {u"select a from t select count(x)", TokenizeOrderError, "",
       "a clean aggregate argument later does not hide the order error"},
      {u"select count() from t", TokenizeOrderError, "", "aggregate without its argument"},
      {u"select count", TokenizeOrderError, "", "aggregate word at the end"},
      {u"select count(from) a", TokenizeOk, "", "the argument's own clause stays inside it"},
      {u"order x by", TokenizeSplitError, "", "\"by\" not right after order"},
      {u"select a from t group x by a", TokenizeSplitError, "", "\"by\" not right after group"},
      {u"select a from t where b = 'x'", TokenizeSplitError, "",
       "an apostrophe outside parentheses"},
      {u"select (a from t", TokenizeSplitError, "", "an unbalanced parenthesis"},
      {u"select a) from t", TokenizeSplitError, "", "a closer outside any group"},
      {u"select sum((a from t", TokenizeSplitError, "", "an unbalanced argument"},
  };
  for (const Case& c : cases) {
    std::int32_t result = -99;
    Tokens(c.sql, result);
    EXPECT_EQ(result, c.result) << c.why;
  }
}

TEST(SqlTokenizer, appends_no_end_markers_after_an_error_or_below_top_level) {
  TokenList list;
  // GROUP BY after ORDER BY is the error here. It does not cut the list short: the text has 14
  // words and signs, and without the two "by" 12 tokens remain.
  EXPECT_EQ(TokenizeSql(u"select a from t where x = 1 order by x group by y", list, 0, 1),
            TokenizeOrderError);
  EXPECT_NE(list.tokens.back().code, CodeEnd);
  EXPECT_EQ(list.tokens.size(), 12u);  // tokens are kept, the "by"s dropped

  TokenList split;
  EXPECT_EQ(TokenizeSql(u"a 'b'", split, 0, 1), TokenizeSplitError);
  EXPECT_TRUE(split.tokens.empty());  // a failed split appends nothing

  TokenList inner;
  // The clause passed in is the one the words get, here 3 for all three tokens, and the last
  // argument 0 leaves out the end markers.
  EXPECT_EQ(TokenizeSql(u"a = 1", inner, ClauseWhere, 0), TokenizeOk);
  EXPECT_EQ(DumpTokens(inner), "(1,3,\"a\") (4,3,\"\") (1,3,\"1\")");
}

TEST(SqlTokenizer, inserts_behind_the_current_token) {
  TokenList list;
  // The initializer gives the clause first and the code last, while the dump prints the code
  // first: SqlToken{3, x, 1} shows as (1,3,"x").
  list.tokens = {SqlToken{3, u"x", 1}, SqlToken{3, u"y", 1}};
  list.current = 0;
  EXPECT_EQ(TokenizeSql(u"a or b", list, ClauseWhere, 0), TokenizeOk);
  EXPECT_EQ(DumpTokens(list),
            "(1,3,\"x\") (1,3,\"a\") (14,3,\"\") (1,3,\"b\") (1,3,\"y\")");
  // Current was 0, so the three new tokens take places 1 to 3 and y moves to 4. Current ends on
  // the last one inserted, which keeps a further insertion in order.
  EXPECT_EQ(list.current, 3);
}

}  // namespace
