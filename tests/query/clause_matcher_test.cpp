/*
 * Checks how the tokens of a clause are cut into items by a table of patterns. BuildPatternList
 * turns the flat byte table into patterns, TokenizeSql fills the token list, and MatchClauseItem
 * takes both and moves the caller's position on, so that repeated calls walk through the clause.
 * The removal of quotes from names is checked by itself.
 */
#include "query/parsing/clause_matcher.h"

#include <gtest/gtest.h>

#include "parse_dump.h"
#include "query/parsing/sql_tokenizer.h"

namespace {

TEST(ClauseMatcher, pattern_table_reads_codes_terminators_and_kinds) {
  // "( W ) as W" kind 1, "W . W join W . W" kind 21, "W" kind 1, then garbage
  // behind the last pattern that must not be read.
  constexpr std::int8_t table[] = {2, 1, 3, 27, 1, 0, 1,  1, 42, 1, 21, 1, 42, 1, 0, 21,
                                   1, -1, 1,   9, 9};
  // A 0 ends a pattern and a -1 ends the last one; in both cases the kind follows the terminator.
  const std::vector<TokenPattern> patterns = BuildPatternList(table);
  ASSERT_EQ(patterns.size(), 3u);
  // Codes appear as characters 64 higher, which makes them printable: 2 is B, 1 is A, 3 is C, 27
  // is [ and 42 is j.
  EXPECT_EQ(Utf8(patterns[0].codes), "BAC[A");
  EXPECT_EQ(patterns[0].kind, 1);
  EXPECT_EQ(Utf8(patterns[1].codes), "AjAUAjA");
  EXPECT_EQ(patterns[1].kind, 21);
  EXPECT_EQ(Utf8(patterns[2].codes), "A");
  EXPECT_EQ(patterns[2].kind, 1);
}

TEST(ClauseMatcher, takes_the_longest_whole_pattern_and_passes_other_clauses) {
  constexpr std::int8_t table[] = {1, 42, 1, 0, 5, 1, -1, 7};  // "W . W" 5, "W" 7
  const std::vector<TokenPattern> patterns = BuildPatternList(table);
  TokenList list;
  ASSERT_EQ(TokenizeSql(u"select a.b c where x = 1", list, 0, 1), 0);
  // Token 0 is the select keyword, so the items begin at token 1.
  std::size_t position = 1;
  ClauseItem item;
  // Both patterns fit at a, and the longer one wins; the position then stands at token 4, where
  // the next call finds c.
  ASSERT_EQ(MatchClauseItem(list, patterns, ClauseSelect, false, position, item), MatchFound);
  EXPECT_EQ(item.kind, 5);
  EXPECT_EQ(item.tokens, (std::vector<std::size_t>{1, 2, 3}));
  ASSERT_EQ(MatchClauseItem(list, patterns, ClauseSelect, false, position, item), MatchFound);
  EXPECT_EQ(item.kind, 7);
  EXPECT_EQ(item.tokens, (std::vector<std::size_t>{4}));
  // The where keyword opens another clause, which is a normal end and not a failure.
  EXPECT_EQ(MatchClauseItem(list, patterns, ClauseSelect, false, position, item), MatchNoMore);
}

// The single W would fit a, but the matcher does not fall back to it once the tokens run on into
// the longer pattern and leave it incomplete.
TEST(ClauseMatcher, run_broken_off_inside_a_longer_pattern_fails) {
  constexpr std::int8_t table[] = {1, 42, 1, 21, 1, 0, 21, 1, -1, 1};  // "W . W join W", "W"
  const std::vector<TokenPattern> patterns = BuildPatternList(table);
  for (std::u16string_view sql : {u"from a.b join", u"from a.b x", u"from a."}) {
    TokenList list;
    ASSERT_EQ(TokenizeSql(sql, list, 0, 1), 0);
    std::size_t position = 1;
    ClauseItem item;
    EXPECT_EQ(MatchClauseItem(list, patterns, ClauseFrom, false, position, item), MatchFailed)
        << Utf8(sql);
  }
}

TEST(ClauseMatcher, unquote_strips_one_pair_of_brackets_or_quotes) {
  struct Case { std::u16string_view in; const char* out; };
  // Both ends must be a matching pair of two separate characters, so a lone [ or a mixed pair
  // stays as it is, and [[a]] loses only its outer brackets.
  const Case cases[] = {
      {u"[a b]", "a b"}, {u"\"x\"", "x"}, {u"'y'", "y"}, {u"[]", ""}, {u"[", "["},
      {u"\"", "\""},     {u"[a\"", "[a\""}, {u"plain", "plain"}, {u"[[a]]", "[a]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(UnquoteName(c.in)), c.out) << Utf8(c.in);
}

}  // namespace
