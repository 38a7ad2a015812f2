/*
 * Cuts the tokens of one SQL clause into items by comparing their code sequences with a pattern
 * table. BuildPatternList unpacks the table, MatchClauseItem takes one item from the given
 * position and moves that position on, and BuildClauseItems repeats this, handing each item to a
 * callback along with the query. The order of the patterns matters only where two have the same
 * codes: the later one then sets the kind.
 */
#include "query/parsing/clause_matcher.h"

namespace {

// Each token becomes one character, so string lengths count tokens; code 1 becomes A.
char16_t CodeCharacter(std::int16_t code) {
  return static_cast<char16_t>(static_cast<std::uint16_t>(code + 64));
}

bool IsParenthesis(const SqlToken& token) {
  return token.code == CodeOpen || token.code == CodeClose;
}

}  // namespace

std::vector<TokenPattern> BuildPatternList(std::span<const std::int8_t> table) {
  std::vector<TokenPattern> patterns;
  TokenPattern pattern;
  std::size_t i = 0;
  while (i < table.size()) {
    const std::int8_t byte = table[i];
    if (byte == PatternMore || byte == PatternLast) {
      // The layout is codes, marker, kind: a b PatternMore 1 c PatternLast 2 gives ab as kind 1
      // and c as kind 2. A marker at the very end gives kind 0, which matching treats as no match.
      pattern.kind = i + 1 < table.size() ? table[i + 1] : 0;
      patterns.push_back(std::move(pattern));
      pattern = TokenPattern{};
      if (byte == PatternLast) break;
      i += 2;
      continue;
    }
    pattern.codes += CodeCharacter(byte);
    ++i;
  }
  return patterns;
}

std::int32_t FindClauseStart(const TokenList& list, std::int16_t clause) {
  for (std::size_t i = 0; i < list.tokens.size(); ++i) {
    if (list.tokens[i].clause == clause) return static_cast<std::int32_t>(i);
  }
  return -1;
}

int MatchClauseItem(const TokenList& list, const std::vector<TokenPattern>& patterns,
                    std::int16_t clause, bool skipParentheses, std::size_t& position,
                    ClauseItem& item) {
  const std::vector<SqlToken>& tokens = list.tokens;
  auto passedOver = [&](std::size_t i) {
    return tokens[i].clause != clause || (skipParentheses && IsParenthesis(tokens[i]));
  };

  item = ClauseItem{};
  std::size_t i = position;
  while (i < tokens.size() && passedOver(i)) ++i;
  if (i >= tokens.size()) {
    position = tokens.size();
    return MatchNoMore;
  }

  std::u16string gathered;
  std::int32_t kind = 0;
  std::size_t exactLength = 0;  // the length at which `kind` was set
  while (true) {
    gathered += CodeCharacter(tokens[i].code);
    item.tokens.push_back(i);
    bool candidate = false;
    for (const TokenPattern& pattern : patterns) {
      if (pattern.codes.size() >= gathered.size() &&
          std::u16string_view(pattern.codes).substr(0, gathered.size()) == gathered) {
        candidate = true;
        if (pattern.codes.size() == gathered.size()) {
          kind = pattern.kind;
          exactLength = gathered.size();
        }
      }
    }
    if (!candidate) {
      // This token is not part of the item; the item is what came before.
      item.tokens.pop_back();
      // There is no falling back to a shorter pattern: with patterns ab and abcd, the tokens a b c
      // x fail, since the exact hit was at length 2 but three tokens were taken.
      if (kind == 0 || exactLength != item.tokens.size()) return MatchFailed;
      item.kind = kind;
      position = i;
      return MatchFound;
    }
    std::size_t next = i + 1;
    if (skipParentheses) {
      while (next < tokens.size() && IsParenthesis(tokens[next])) ++next;
    }
    // Only adjoining tokens extend an item; one of another clause ends it.
    if (next < tokens.size() && tokens[next].clause == clause) {
      i = next;
      continue;
    }
    // The clause ends here, and so does the item.
    if (kind == 0 || exactLength != item.tokens.size()) return MatchFailed;
    item.kind = kind;
    position = next;
    return MatchFound;
  }
}

bool BuildClauseItems(const TokenList& list, const std::vector<TokenPattern>& patterns,
                      std::int16_t clause, bool skipParentheses, std::size_t position,
                      ClauseItemBuilder build, ParsedQuery& query) {
  ClauseItem item;
  while (true) {
    const int found = MatchClauseItem(list, patterns, clause, skipParentheses, position, item);
    if (found == MatchNoMore) return true;
    // A failure does not take back the items built before it.
    if (found == MatchFailed || !build(list, item, query)) return false;
  }
}

std::u16string UnquoteName(std::u16string_view name) {
  // A single character is left as it is, so a lone quote stays. The outer characters must form a
  // matching pair to be removed.
  if (name.size() > 1) {
    const char16_t first = name.front();
    const char16_t last = name.back();
    if ((first == u'[' && last == u']') || (first == u'"' && last == u'"') ||
        (first == u'\'' && last == u'\'')) {
      return std::u16string(name.substr(1, name.size() - 2));
    }
  }
  return std::u16string(name);
}
