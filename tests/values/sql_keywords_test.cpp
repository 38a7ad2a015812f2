/*
 * Checks both ends of the keyword table and the case-blind lookup in it.
 */
#include "values/sql_keywords.h"

#include <gtest/gtest.h>

TEST(SqlKeywords, table_ends_with_semicolon_code_43) {
  EXPECT_EQ(SqlKeywords.back().word, u";");
  EXPECT_EQ(SqlKeywords.back().code, 43);
  EXPECT_EQ(SqlKeywords.front().word, u"update");
}

TEST(SqlKeywords, words_are_found_without_regard_to_case) {
  struct Case { std::u16string_view word; bool keyword; };
  // Only whole entries count: "left" is just the start of "leftjoin", and "selects" runs past
  // "select", so neither is a keyword.
  const Case cases[] = {
      {u"SELECT", true}, {u"Leftjoin", true}, {u"by", true}, {u"COUNT", true},
      {u"between", true}, {u"<>", true}, {u"{", true}, {u";", true},
      {u"Kunden", false}, {u"left", false}, {u"selects", false}, {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSqlKeyword(c.word), c.keyword)
        << std::string(c.word.begin(), c.word.end());
  }
}
