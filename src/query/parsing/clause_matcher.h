#pragma once
// The longest-pattern matcher shared by the clause parsers. Each parser owns a
// pattern table of token codes; the matcher cuts the tokens of one clause into
// items, each item being the longest run of tokens that equals a pattern.
//
// What must stay true:
// 1. A pattern's `codes` hold one character per token code: the code plus 64
//    ("A" a word, "B" "(", "C" ")", "[" "as", "j" ".").
// 2. Patterns are tried in table order; no table holds two equal patterns.
// 3. An item is only ever made from a run that equals a whole pattern; a run
//    that breaks off inside a longer pattern fails its clause.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query/parsing/parsed_query.h"

// In pattern tables: the byte after a pattern's codes.
inline constexpr std::int8_t PatternMore = 0;  // another pattern follows
inline constexpr std::int8_t PatternLast = -1;

struct TokenPattern {
  std::u16string codes;
  std::int32_t kind = 0;
};

// Reads a pattern table: codes, terminator, kind, for every pattern.
std::vector<TokenPattern> BuildPatternList(std::span<const std::int8_t> table);

// The index of the first token of the clause (its keyword), -1 when absent.
std::int32_t FindClauseStart(const TokenList& list, std::int16_t clause);

struct ClauseItem {
  std::vector<std::size_t> tokens;  // indices into the token list
  std::int32_t kind = 0;
};

inline constexpr int MatchFailed = 0;
inline constexpr int MatchFound = 1;
inline constexpr int MatchNoMore = -1;

// Matches the next item of the clause at or after `position`, passing over
// tokens of other clauses (and, with skipParentheses, tokens with code 2 or
// 3). On MatchFound `position` is the token after the item.
int MatchClauseItem(const TokenList& list, const std::vector<TokenPattern>& patterns,
                    std::int16_t clause, bool skipParentheses, std::size_t& position,
                    ClauseItem& item);

// Matches every item of the clause from `position` on and hands each to
// `build`. False when an item does not match or `build` refuses it.
using ClauseItemBuilder = bool (*)(const TokenList& list, const ClauseItem& item,
                                   ParsedQuery& query);
bool BuildClauseItems(const TokenList& list, const std::vector<TokenPattern>& patterns,
                      std::int16_t clause, bool skipParentheses, std::size_t position,
                      ClauseItemBuilder build, ParsedQuery& query);

// A name in brackets, double quotes or apostrophes loses them.
std::u16string UnquoteName(std::u16string_view name);
