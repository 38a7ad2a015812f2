/*
 * Feeds random and cut-off texts to the parser and the tokenizer and checks that each call returns
 * a code from the known range. One test mixes keywords and punctuation with plain random
 * characters; the other cuts a long valid query at each position. What a text parses to is not
 * compared.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "parse_dump.h"
#include "query/parsing/parse_sql.h"
#include "query/parsing/sql_tokenizer.h"
#include "values/sql_keywords.h"

namespace {

// Random texts through the whole parse: no crash, no hang under the
// sanitizers, and every result one that the callers know.

constexpr std::u16string_view Pieces[] = {
    u"a", u"t", u"x1", u"[a b]", u"\"q r\"", u"'", u"(", u")", u"{", u"}", u"[", u"]",
    u"\"", u",", u" ", u"*", u"+", u"-", u"1", u"10", u"!", u"/", u"$", u"\t", u"ä",
};

// Up to 24 parts, about half of them keywords. A blank follows roughly two of three, so some parts
// run together into one word.
std::u16string TokenSoup(std::mt19937& random) {
  std::u16string text;
  const int count = std::uniform_int_distribution<int>(0, 24)(random);
  for (int i = 0; i < count; ++i) {
    if (random() % 2 == 0) {
      text += SqlKeywords[random() % SqlKeywords.size()].word;
    } else {
      text += Pieces[random() % std::size(Pieces)];
    }
    if (random() % 3 != 0) text += u' ';
  }
  return text;
}

std::u16string RandomUnits(std::mt19937& random) {
  std::u16string text;
  // A count of 0 is possible, so the empty text is tried as well.
  const int count = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < count; ++i) {
    // Mostly printable ASCII, now and then any code unit.
    text += random() % 8 == 0 ? static_cast<char16_t>(random() & 0xFFFF)
                              : static_cast<char16_t>(32 + random() % 95);
  }
  return text;
}

TEST(ParseFuzz, random_texts_give_known_results) {
  // A fixed seed, so a failing text turns up again on the next run.
  std::mt19937 random(20161003);
  for (int round = 0; round < 20000; ++round) {
    const std::u16string text = round % 3 == 0 ? RandomUnits(random) : TokenSoup(random);
    ParsedQuery query;
    const std::int32_t result = ParseSql(text, query);
    // Relies on the result codes being numbered without a gap that matters between these two ends.
    ASSERT_TRUE(result >= ParseBareName && result <= ParseOrderByError)
        << result << " for " << Utf8(text);
    TokenList list;
    const std::int32_t tokenized = TokenizeSql(text, list, ClauseNone, 1);
    ASSERT_TRUE(tokenized >= TokenizeOk && tokenized <= TokenizeSplitError) << Utf8(text);
  }
}

TEST(ParseFuzz, well_formed_queries_survive_random_cuts) {
  const std::u16string sql =
      u"select distinct top 5 a, sum(t.b) as s, (a * 2) as d:f, lookup(k, 1, \"x\") "
      u"from (select * from t).id leftjoin u.tid as j, w where not (a = 1 or t.b in [1, 2]) "
      u"and c like \"x*\" group by a, t.b having s > 1 order by a desc, t.b";
  ParsedQuery whole;
  // The uncut query has to parse first, or the cuts below would not start from valid text.
  ASSERT_EQ(ParseSql(sql, whole), ParseOk);
  // Runs from the empty text up to and including the whole query.
  for (std::size_t cut = 0; cut <= sql.size(); ++cut) {
    ParsedQuery query;
    const std::int32_t result = ParseSql(std::u16string_view(sql).substr(0, cut), query);
    ASSERT_TRUE(result >= ParseBareName && result <= ParseOrderByError) << cut;
  }
}

}  // namespace
