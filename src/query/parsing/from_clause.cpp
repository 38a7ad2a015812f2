/*
 * Turns the tokens of a FROM clause into FromItems, one for a single source and one for a whole
 * join with its two sources and keys. ParseFromClause finds the keyword and lets BuildClauseItems
 * cut the rest by FromPatterns; BuildFromItem then reads a matched run by position and appends to
 * query.from, with ReadJoinSide taking the two sides of a join. The token list is only read, so
 * the result lives in the query alone.
 */
#include "query/parsing/from_clause.h"

#include <vector>

#include "query/parsing/clause_matcher.h"

namespace {

// Token codes as the pattern table names them.
constexpr std::int8_t W = CodeWord;
constexpr std::int8_t LP = CodeOpen;
constexpr std::int8_t RP = CodeClose;
constexpr std::int8_t DOT = CodeDot;
constexpr std::int8_t AS = CodeAs;
constexpr std::int8_t JOIN = CodeJoin;
constexpr std::int8_t LJOIN = CodeLeftJoin;
constexpr std::int8_t RJOIN = CodeRightJoin;
constexpr std::int8_t MORE = PatternMore;
constexpr std::int8_t LAST = PatternLast;

// The kind is copied unchanged into FromItem::kind, so 1, 21, 22 and 23 must stay equal to
// FromSingle, FromJoin, FromLeftJoin and FromRightJoin. A subquery as a single source needs its AS
// name: "(" text ")" alone breaks off inside pattern 21 and fails the clause.
constexpr std::int8_t FromPatterns[] = {
    // tokens                                         end   kind
    LP, W, RP, DOT, W, JOIN, LP, W, RP, DOT, W, AS, W,     MORE, 21,  //  1
    W, DOT, W, JOIN, LP, W, RP, DOT, W, AS, W,             MORE, 21,  //  2
    LP, W, RP, DOT, W, JOIN, W, DOT, W, AS, W,             MORE, 21,  //  3
    LP, W, RP, DOT, W, JOIN, LP, W, RP, DOT, W,            MORE, 21,  //  4
    W, DOT, W, JOIN, LP, W, RP, DOT, W,                    MORE, 21,  //  5
    LP, W, RP, DOT, W, JOIN, W, DOT, W,                    MORE, 21,  //  6
    LP, W, RP, DOT, W, LJOIN, LP, W, RP, DOT, W, AS, W,    MORE, 22,  //  7
    W, DOT, W, LJOIN, LP, W, RP, DOT, W, AS, W,            MORE, 22,  //  8
    LP, W, RP, DOT, W, LJOIN, W, DOT, W, AS, W,            MORE, 22,  //  9
    LP, W, RP, DOT, W, LJOIN, LP, W, RP, DOT, W,           MORE, 22,  // 10
    W, DOT, W, LJOIN, LP, W, RP, DOT, W,                   MORE, 22,  // 11
    LP, W, RP, DOT, W, LJOIN, W, DOT, W,                   MORE, 22,  // 12
    LP, W, RP, DOT, W, RJOIN, LP, W, RP, DOT, W, AS, W,    MORE, 23,  // 13
    W, DOT, W, RJOIN, LP, W, RP, DOT, W, AS, W,            MORE, 23,  // 14
    LP, W, RP, DOT, W, RJOIN, W, DOT, W, AS, W,            MORE, 23,  // 15
    LP, W, RP, DOT, W, RJOIN, LP, W, RP, DOT, W,           MORE, 23,  // 16
    W, DOT, W, RJOIN, LP, W, RP, DOT, W,                   MORE, 23,  // 17
    LP, W, RP, DOT, W, RJOIN, W, DOT, W,                   MORE, 23,  // 18
    W,                                                     MORE, 1,   // 19
    W, AS, W,                                              MORE, 1,   // 20
    LP, W, RP, AS, W,                                      MORE, 1,   // 21
    W, DOT, W, JOIN, W, DOT, W,                            MORE, 21,  // 22
    W, DOT, W, JOIN, W, DOT, W, AS, W,                     MORE, 21,  // 23
    W, DOT, W, LJOIN, W, DOT, W,                           MORE, 22,  // 24
    W, DOT, W, LJOIN, W, DOT, W, AS, W,                    MORE, 22,  // 25
    W, DOT, W, RJOIN, W, DOT, W,                           MORE, 23,  // 26
    W, DOT, W, RJOIN, W, DOT, W, AS, W,                    LAST, 23,  // 27
};

// One side of a join, from `at`: "(" text ")" "." key, or name "." key.
std::size_t ReadJoinSide(const TokenList& list, const ClauseItem& item, std::size_t at,
                         std::u16string& source, std::u16string& key) {
  // `k` counts within the item. It goes through item.tokens because the matcher passes over tokens
  // of other clauses, so neighbours in the item need not be neighbours in the list.
  auto text = [&](std::size_t k) -> const std::u16string& {
    return list.tokens[item.tokens[k]].text;
  };
  // The first token decides the shape. A parenthesised side takes five tokens with its key at
  // offset 4, a named side three with its key at offset 2; the result is the item position just
  // behind the side.
  if (list.tokens[item.tokens[at]].code == CodeOpen) {
    source = UnquoteName(text(at + 1));
    key = UnquoteName(text(at + 4));
    return at + 5;
  }
  source = UnquoteName(text(at));
  key = UnquoteName(text(at + 2));
  return at + 3;
}

bool BuildFromItem(const TokenList& list, const ClauseItem& item, ParsedQuery& query) {
  auto text = [&](std::size_t k) -> const std::u16string& {
    return list.tokens[item.tokens[k]].text;
  };
  const std::size_t count = item.tokens.size();
  FromItem from;
  from.kind = item.kind;
  // Among the single-source patterns the length alone tells the form: 1 is a name, 3 a name with
  // alias, 5 a subquery text with alias.
  if (item.kind == FromSingle) {
    if (count == 1) {
      from.source = UnquoteName(text(0));
      from.alias = from.source;
    } else if (count == 3) {
      from.source = UnquoteName(text(0));
      from.alias = UnquoteName(text(2));
    } else if (count == 5) {
      from.source = UnquoteName(text(1));
      from.alias = UnquoteName(text(4));
    } else {
      return false;
    }
  } else {
    std::size_t at = ReadJoinSide(list, item, 0, from.leftSource, from.leftKey);
    ++at;  // the join keyword
    if (at >= count) return false;
    at = ReadJoinSide(list, item, at, from.rightSource, from.rightKey);
    // `at` now stands on AS, if there is one. For «a.x join b.y as c» the sides end at 3 and 7 of
    // 9 tokens, so the alias is token 8; without AS the count is 7 and the alias stays empty,
    // which ParseSql later fills with the whole text.
    if (at + 1 < count) from.alias = UnquoteName(text(at + 1));
  }
  query.from.push_back(std::move(from));
  return true;
}

}  // namespace

std::int32_t ParseFromClause(const TokenList& list, ParsedQuery& query) {
  const std::vector<TokenPattern> patterns = BuildPatternList(FromPatterns);
  const std::int32_t start = FindClauseStart(list, ClauseFrom);
  if (start < 0) return 0;
  const std::size_t position = static_cast<std::size_t>(start) + 1;
  if (!BuildClauseItems(list, patterns, ClauseFrom, false, position, BuildFromItem, query)) return 0;
  // Counts what the query holds, so `from` should be empty before the call. A clause that yields
  // no item gives 0 too, the same as a malformed one.
  return static_cast<std::int32_t>(query.from.size());
}
