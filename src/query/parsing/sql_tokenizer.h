#pragma once
// The SQL tokenizer: cuts a text into tokens with the character-class
// splitter, classifies every token through the keyword table, notes the clause
// it belongs to and enforces the order of the clauses.

#include <cstdint>
#include <string_view>

#include "query/parsing/parsed_query.h"

inline constexpr std::int32_t TokenizeOk = 0;
inline constexpr std::int32_t TokenizeOrderError = 1;  // clause order, aggregate argument
inline constexpr std::int32_t TokenizeSplitError = 2;  // splitter failure, misplaced "by"

// Inserts the tokens of `text` behind the list's current token, each becoming
// current. `clause` is the clause in force at the start (0 for a statement); a
// top-level call appends two end markers when it succeeded. Tokens are
// inserted even when the result is not 0; the first error found is returned.
std::int32_t TokenizeSql(std::u16string_view text, TokenList& list, std::int16_t clause,
                         std::int8_t topLevel);
