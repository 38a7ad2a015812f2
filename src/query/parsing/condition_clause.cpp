#include "query/parsing/condition_clause.h"

#include <cstdlib>
#include <vector>

#include "query/parsing/clause_matcher.h"
#include "query/parsing/sql_tokenizer.h"

// Conditions are read left to right. A "(" at the start of a condition opens a
// group: its text is tokenized in its place and every condition inside is one
// level deeper. Each ")" that closes a group adds a closing item, whose
// connector joins the whole group to what follows; a NOT in front of a group
// negates that closing item, so it applies to the group as a whole.

namespace {

constexpr std::int8_t W = CodeWord;
constexpr std::int8_t LP = CodeOpen;
constexpr std::int8_t DOT = CodeDot;
constexpr std::int8_t IN = CodeIn;
constexpr std::int8_t BETWEEN = CodeBetween;
constexpr std::int8_t LIKE = CodeLike;
constexpr std::int8_t NE = CodeNotEqual;
constexpr std::int8_t LT = CodeLess;
constexpr std::int8_t GT = CodeGreater;
constexpr std::int8_t LE = CodeLessEqual;
constexpr std::int8_t GE = CodeGreaterEqual;
constexpr std::int8_t EQ = CodeEqual;
constexpr std::int8_t MORE = PatternMore;
constexpr std::int8_t LAST = PatternLast;

constexpr std::int8_t ConditionPatterns[] = {
    // tokens            end   kind
    LP,                  MORE, 2,   //  1
    W, IN,               MORE, 10,  //  2
    W, BETWEEN,          MORE, 12,  //  3
    W, LIKE,             MORE, 11,  //  4
    W, NE,               MORE, 5,   //  5
    W, LT,               MORE, 8,   //  6
    W, GT,               MORE, 9,   //  7
    W, LE,               MORE, 7,   //  8
    W, GE,               MORE, 6,   //  9
    W, DOT, W, IN,       MORE, 10,  // 10
    W, DOT, W, BETWEEN,  MORE, 12,  // 11
    W, DOT, W, LIKE,     MORE, 11,  // 12
    W, DOT, W, NE,       MORE, 5,   // 13
    W, DOT, W, LT,       MORE, 8,   // 14
    W, DOT, W, GT,       MORE, 9,   // 15
    W, DOT, W, LE,       MORE, 7,   // 16
    W, DOT, W, GE,       MORE, 6,   // 17
    W, DOT, W, EQ,       MORE, 4,   // 18
    W, EQ,               LAST, 4,   // 19
};

constexpr std::int32_t KindGroup = 2;

// The value runs up to the connector, or to the end of the clause: read
// from token `i` on into the condition's value, its connector set (negated
// where a "not" stood before it; `negate` then tells the next condition's),
// each ")" that closes a group counted in `closes`. Returns the place after.
std::size_t ReadConditionValue(const std::vector<SqlToken>& tokens, std::size_t i, std::int16_t clause,
                               bool& negate, ConditionItem& condition, int& closes) {
  int parentheses = 0;
  bool connectorFound = false;
  std::int16_t connector = 0;
  while (i < tokens.size() && tokens[i].clause == clause && !connectorFound) {
    const SqlToken& token = tokens[i];
    ++i;
    switch (token.code) {
      case CodeWord: condition.value += token.text; break;
      case CodeDot: condition.value += u'.'; break;
      case CodeOpen:
        condition.value += u'(';
        ++parentheses;
        break;
      case CodeClose:
        if (parentheses > 0) {
          condition.value += u')';
          --parentheses;
        } else {
          ++closes;
        }
        break;
      case CodeAnd:
      case CodeOr:
        connector = negate ? -ConnectorAnd : ConnectorAnd;
        if (token.code == CodeOr) connector *= 2;
        negate = false;
        if (i < tokens.size() && tokens[i].clause == clause && tokens[i].code == CodeNot) {
          negate = true;
          ++i;
        }
        connectorFound = true;
        break;
      default: break;  // operators, "not", ";" and the like add nothing
    }
  }
  if (!connectorFound) {
    connector = negate ? -ConnectorAnd : ConnectorAnd;
    negate = false;
  }
  condition.connector = connector;
  return i;
}

std::int32_t ParseConditions(TokenList& list, std::int16_t clause,
                             std::vector<ConditionItem>& conditions) {
  const std::vector<TokenPattern> patterns = BuildPatternList(ConditionPatterns);
  const std::int32_t start = FindClauseStart(list, clause);
  if (start < 0) return 1;

  std::size_t position = static_cast<std::size_t>(start) + 1;
  bool negate = false;
  if (position < list.tokens.size() && list.tokens[position].code == CodeNot) {
    negate = true;
    ++position;
  }

  std::int16_t depth = 0;
  std::vector<bool> groupNegated;  // one entry per open group, innermost last
  ClauseItem item;
  while (true) {
    const int found = MatchClauseItem(list, patterns, clause, false, position, item);
    if (found == MatchNoMore) return 1;
    if (found == MatchFailed) return 0;

    if (item.kind == KindGroup) {
      const std::size_t open = item.tokens[0];
      const std::size_t word = open + 1;
      if (word >= list.tokens.size() || list.tokens[word].code != CodeWord) return 0;
      const std::u16string text = std::move(list.tokens[word].text);
      list.tokens.erase(list.tokens.begin() + static_cast<std::ptrdiff_t>(word));
      list.current = static_cast<std::int32_t>(open);
      // A group's text failing to tokenize leaves the group empty, and the
      // ")" that follows then matches no condition.
      (void)TokenizeSql(text, list, clause, 0);
      ++depth;
      groupNegated.push_back(negate);
      negate = false;
      position = word;
      continue;
    }

    ConditionItem condition;
    condition.operator_ = static_cast<std::int8_t>(item.kind);
    const std::vector<SqlToken>& tokens = list.tokens;
    if (item.tokens.size() == 2) {
      condition.field = UnquoteName(tokens[item.tokens[0]].text);
    } else {
      condition.table = UnquoteName(tokens[item.tokens[0]].text);
      condition.field = UnquoteName(tokens[item.tokens[2]].text);
    }

    int closes = 0;
    const std::size_t i = ReadConditionValue(tokens, item.tokens.back() + 1, clause, negate, condition, closes);
    const std::int16_t connector = condition.connector;
    condition.depth = depth;
    conditions.push_back(std::move(condition));

    // Every ")" that closed a group here ends one level.
    const std::int16_t joining = static_cast<std::int16_t>(std::abs(connector));
    for (int c = 0; c < closes && depth > 0; ++c) {
      --depth;
      ConditionItem close;
      close.operator_ = OperatorGroupClose;
      close.connector = groupNegated.back() ? static_cast<std::int16_t>(-joining) : joining;
      groupNegated.pop_back();
      close.depth = depth;
      conditions.push_back(std::move(close));
    }
    position = i;
  }
}

}  // namespace

std::int32_t ParseWhere(TokenList& list, ParsedQuery& query) {
  return ParseConditions(list, ClauseWhere, query.where);
}

std::int32_t ParseHaving(TokenList& list, ParsedQuery& query) {
  return ParseConditions(list, ClauseHaving, query.having);
}
