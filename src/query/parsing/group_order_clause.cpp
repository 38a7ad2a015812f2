/*
 * Reads the GROUP BY and ORDER BY columns into query.group and query.order. Both entry points go
 * through ParseColumnClause, which differs between them only in clause code, pattern table and
 * builder. BuildClauseItems cuts the clause into runs, and the builder tells the form of a run by
 * its number of tokens and appends one SelectItem.
 */
#include "query/parsing/group_order_clause.h"

#include <vector>

#include "query/parsing/clause_matcher.h"

// Parentheses and braces in these clauses are passed over wherever they stand,
// so «order by (a) b» reads the two columns a and b.

namespace {

constexpr std::int8_t W = CodeWord;
constexpr std::int8_t DOT = CodeDot;
constexpr std::int8_t ASC = CodeAsc;
constexpr std::int8_t DESC = CodeDesc;
constexpr std::int8_t MORE = PatternMore;
constexpr std::int8_t LAST = PatternLast;

constexpr std::int8_t GroupPatterns[] = {
    // tokens      end   kind
    W, DOT, W,     MORE, 1,  // 1
    W,             LAST, 1,  // 2
};

// A direction stands only at the end of a pattern, so one without a column before it starts no
// item and fails the clause. The builders go by length, not by the kind column: a new pattern
// whose length is already taken needs a further test in BuildOrderItem.
constexpr std::int8_t OrderPatterns[] = {
    // tokens          end   kind
    W, DOT, W, DESC,   MORE, 1,  // 1
    W, DESC,           MORE, 1,  // 2
    W, DOT, W, ASC,    MORE, 1,  // 3
    W, ASC,            MORE, 1,  // 4
    W, DOT, W,         MORE, 1,  // 5
    W,                 LAST, 1,  // 6
};

std::int8_t Direction(const SqlToken& token) { return token.code == CodeDesc ? -1 : 1; }

bool BuildGroupItem(const TokenList& list, const ClauseItem& item, ParsedQuery& query) {
  auto text = [&](std::size_t k) { return UnquoteName(list.tokens[item.tokens[k]].text); };
  SelectItem group;
  group.kind = 1;
  if (item.tokens.size() == 1) {
    group.field = text(0);
  } else if (item.tokens.size() == 3) {
    group.table = text(0);
    group.field = text(2);
  } else {
    return false;
  }
  query.group.push_back(std::move(group));
  return true;
}

bool BuildOrderItem(const TokenList& list, const ClauseItem& item, ParsedQuery& query) {
  auto token = [&](std::size_t k) -> const SqlToken& { return list.tokens[item.tokens[k]]; };
  auto text = [&](std::size_t k) { return UnquoteName(token(k).text); };
  SelectItem order;
  order.kind = 1;
  switch (item.tokens.size()) {
    case 1: order.field = text(0); break;
    case 2:
      order.field = text(0);
      order.kind = Direction(token(1));
      break;
    case 3:
      order.table = text(0);
      order.field = text(2);
      break;
    case 4:
      order.table = text(0);
      order.field = text(2);
      order.kind = Direction(token(3));
      break;
    default: return false;
  }
  query.order.push_back(std::move(order));
  return true;
}

std::int32_t ParseColumnClause(const TokenList& list, ParsedQuery& query, std::int16_t clause,
                               const std::vector<TokenPattern>& patterns,
                               ClauseItemBuilder build) {
  const std::int32_t start = FindClauseStart(list, clause);
  // Both clauses are optional, so a missing one counts as success and leaves the query untouched,
  // whereas ParseFromClause returns 0 for it.
  if (start < 0) return 1;
  const std::size_t position = static_cast<std::size_t>(start) + 1;
  return BuildClauseItems(list, patterns, clause, true, position, build, query) ? 1 : 0;
}

}  // namespace

std::int32_t ParseGroupBy(const TokenList& list, ParsedQuery& query) {
  return ParseColumnClause(list, query, ClauseGroupBy, BuildPatternList(GroupPatterns),
                           BuildGroupItem);
}

std::int32_t ParseOrderBy(const TokenList& list, ParsedQuery& query) {
  return ParseColumnClause(list, query, ClauseOrderBy, BuildPatternList(OrderPatterns),
                           BuildOrderItem);
}
