/*
 * Reads the select list: first the DISTINCT and TOP options, then the output columns.
 * ParseSelectList consumes the options itself, because no pattern covers them, and passes the
 * position behind them to BuildClauseItems. BuildSelectItem receives the matched runs, sorts them
 * by their first token and then by length, and appends a SelectItem to query.select. Aggregates
 * without an alias get one from AggregateAliases.
 */
#include "query/parsing/select_list.h"

#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "query/parsing/clause_matcher.h"
#include "values/number_text.h"

namespace {

constexpr std::int8_t W = CodeWord;
constexpr std::int8_t LP = CodeOpen;
constexpr std::int8_t RP = CodeClose;
constexpr std::int8_t DOT = CodeDot;
constexpr std::int8_t AS = CodeAs;
constexpr std::int8_t LOOKUP = CodeLookup;
constexpr std::int8_t COUNT = CodeCount;
// Named LASTV because LAST already stands for the terminator of the final pattern.
constexpr std::int8_t LASTV = CodeLast;
constexpr std::int8_t FIRST = CodeFirst;
constexpr std::int8_t AVG = CodeAvg;
constexpr std::int8_t MIN = CodeMin;
constexpr std::int8_t MAX = CodeMax;
constexpr std::int8_t SUM = CodeSum;
constexpr std::int8_t MORE = PatternMore;
constexpr std::int8_t LAST = PatternLast;

// An aggregate's argument follows its keyword directly, with no parenthesis tokens between, while
// LOOKUP keeps its pair. A computed column must have an alias: "(" text ")" alone breaks off
// inside pattern 3 and fails the clause. The kind column is 1 throughout and BuildSelectItem does
// not read it; the item's kind comes from its first token.
constexpr std::int8_t SelectPatterns[] = {
    // tokens                       end   kind
    LOOKUP, LP, W, RP,              MORE, 1,  //  1
    LOOKUP, LP, W, RP, AS, W,       MORE, 1,  //  2
    LP, W, RP, AS, W,               MORE, 1,  //  3
    COUNT, W, DOT, W, AS, W,        MORE, 1,  //  4
    COUNT, W, DOT, W,               MORE, 1,  //  5
    COUNT, W, AS, W,                MORE, 1,  //  6
    COUNT, W,                       MORE, 1,  //  7
    LASTV, W, DOT, W, AS, W,        MORE, 1,  //  8
    LASTV, W, DOT, W,               MORE, 1,  //  9
    LASTV, W, AS, W,                MORE, 1,  // 10
    LASTV, W,                       MORE, 1,  // 11
    FIRST, W, DOT, W, AS, W,        MORE, 1,  // 12
    FIRST, W, DOT, W,               MORE, 1,  // 13
    FIRST, W, AS, W,                MORE, 1,  // 14
    FIRST, W,                       MORE, 1,  // 15
    AVG, W, DOT, W, AS, W,          MORE, 1,  // 16
    AVG, W, DOT, W,                 MORE, 1,  // 17
    AVG, W, AS, W,                  MORE, 1,  // 18
    AVG, W,                         MORE, 1,  // 19
    MIN, W, DOT, W, AS, W,          MORE, 1,  // 20
    MIN, W, DOT, W,                 MORE, 1,  // 21
    MIN, W, AS, W,                  MORE, 1,  // 22
    MIN, W,                         MORE, 1,  // 23
    MAX, W, DOT, W, AS, W,          MORE, 1,  // 24
    MAX, W, DOT, W,                 MORE, 1,  // 25
    MAX, W, AS, W,                  MORE, 1,  // 26
    MAX, W,                         MORE, 1,  // 27
    SUM, W, DOT, W, AS, W,          MORE, 1,  // 28
    SUM, W, DOT, W,                 MORE, 1,  // 29
    SUM, W, AS, W,                  MORE, 1,  // 30
    SUM, W,                         MORE, 1,  // 31
    W, DOT, W, AS, W,               MORE, 1,  // 32
    W, AS, W,                       MORE, 1,  // 33
    W, DOT, W,                      MORE, 1,  // 34
    W,                              LAST, 1,  // 35
};

struct AggregateAlias {
  AggregateFunction function;
  std::u16string_view keyword;
  std::u16string_view prefix;
};

// The name an aggregate column gets when the item gives none.
using F = AggregateFunction;
constexpr std::array<AggregateAlias, 7> AggregateAliases = {{
    // function  keyword    prefix
    {F::Count,  u"count",  u"Anzahl_von_"},
    {F::First,  u"first",  u"Erster_Wert_von_"},
    {F::Last,   u"last",   u"Letzter_Wert_von_"},
    {F::Sum,    u"sum",    u"Summe_von_"},
    {F::Avg,    u"avg",    u"Durchschnitt_von_"},
    {F::Min,    u"min",    u"Min_von_"},
    {F::Max,    u"max",    u"Max_von_"},
}};

// Gives an empty prefix for a function that has no row, so an aggregate added without one would
// get its bare field name as alias. The returned view points into a string literal and stays
// valid.
std::u16string_view AggregatePrefix(AggregateFunction function) {
  for (const AggregateAlias& entry : AggregateAliases) {
    if (entry.function == function) return entry.prefix;
  }
  return {};
}

// Drops the sign and caps the count at the largest int32: -5 gives 5, and 3000000000 gives
// 2147483647. A result of 0 reads as no TOP in ParsedQuery.
std::int32_t TopCount(std::u16string_view word) {
  const std::int64_t value = ParseIntegerText(word);
  // The negation is done in unsigned arithmetic because the smallest int64 has no positive
  // counterpart, and negating it as a signed value would overflow.
  const std::uint64_t magnitude = value < 0 ? 0u - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(magnitude > limit ? limit : magnitude);
}

bool BuildSelectItem(const TokenList& list, const ClauseItem& item, ParsedQuery& query) {
  auto token = [&](std::size_t k) -> const SqlToken& { return list.tokens[item.tokens[k]]; };
  auto name = [&](std::size_t k) { return UnquoteName(token(k).text); };
  const std::size_t count = item.tokens.size();
  SelectItem select;
  const std::int16_t first = token(0).code;
  // The cast loses nothing: a matched item starts with a code from SelectPatterns, and those are
  // int8 values. The aggregate test below relies on this kind.
  select.kind = static_cast<std::int8_t>(first);
  if (first == CodeLookup) {
    select.field = token(2).text;
    if (count == 6) select.alias = token(5).text;
  } else if (first == CodeWord) {
    if (count == 1) {
      select.field = name(0);
    } else if (count == 3 && token(1).code == CodeAs) {
      // Three tokens are either «a as b» or «a.b»; only the middle token tells an alias from a
      // table prefix.
      select.field = name(0);
      select.alias = name(2);
    } else if (count == 3) {
      select.table = name(0);
      select.field = name(2);
    } else if (count == 5) {
      select.table = name(0);
      select.field = name(2);
      select.alias = name(4);
    } else {
      return false;
    }
  } else if (first == CodeOpen) {
    if (count != 5) return false;
    select.kind = SelectComputed;
    // The expression is taken as written, without UnquoteName: in [a]+[b] the outer brackets
    // belong to two different names, not to the text as a whole.
    select.field = token(1).text;
    select.alias = token(4).text;
  } else if (IsAggregate(select.kind)) {
    if (count == 2) {
      select.field = name(1);
    } else if (count == 4 && token(2).code == CodeDot) {
      // Four tokens are ambiguous again: after the keyword and a name comes either a dot, making
      // that name the table, or AS, making it the field.
      select.table = name(1);
      select.field = name(3);
    } else if (count == 4) {
      select.field = name(1);
      select.alias = name(3);
    } else if (count == 6) {
      select.table = name(1);
      select.field = name(3);
      select.alias = name(5);
    } else {
      return false;
    }
    // Uses the field after unquoting and leaves out the table, so sum over t.[Preis] becomes
    // Summe_von_Preis. Plain columns get no such default; their alias stays empty.
    if (select.alias.empty()) {
      select.alias = std::u16string(AggregatePrefix(AggregateOf(select.kind))) + select.field;
    }
  } else {
    return false;
  }
  query.select.push_back(std::move(select));
  return true;
}

}  // namespace

std::int32_t ParseSelectList(const TokenList& list, ParsedQuery& query) {
  const std::vector<TokenPattern> patterns = BuildPatternList(SelectPatterns);
  const std::int32_t start = FindClauseStart(list, ClauseSelect);
  // Unlike GROUP BY or ORDER BY, the select list is required, so its absence is a failure.
  if (start < 0) return 0;
  query.top = 0;

  const std::vector<SqlToken>& tokens = list.tokens;
  std::size_t position = static_cast<std::size_t>(start) + 1;
  if (position < tokens.size() && tokens[position].clause == ClauseSelect) {
    // DISTINCT is accepted only in front of TOP. In «top 5 distinct a» it would still stand at
    // `position` when matching starts, and no pattern contains it, so the clause fails.
    if (tokens[position].code == CodeDistinct) {
      query.distinct = DistinctOn;
      ++position;
    }
    if (position < tokens.size() && tokens[position].code == CodeTop) {
      ++position;
      // The word behind TOP is taken as the count whatever it says. It has to be consumed here,
      // since the matcher would otherwise read the 5 of «top 5 a» as a column name.
      if (position < tokens.size() && tokens[position].code == CodeWord) {
        query.top = TopCount(tokens[position].text);
        ++position;
      }
    }
  }

  return BuildClauseItems(list, patterns, ClauseSelect, false, position, BuildSelectItem, query)
             ? 1
             : 0;
}
