#pragma once
// The parse entry: tokenizes one SELECT and runs the clause parsers over it.

#include <cstdint>
#include <string_view>

#include "query/parsing/parsed_query.h"

inline constexpr std::int32_t ParseOk = 0;
inline constexpr std::int32_t ParseBareName = -1;   // a table or saved-query name
inline constexpr std::int32_t ParseTokenizeError = 1;
inline constexpr std::int32_t ParseFromError = 2;
inline constexpr std::int32_t ParseSelectError = 3;
inline constexpr std::int32_t ParseGroupByError = 4;
inline constexpr std::int32_t ParseHavingError = 5;
inline constexpr std::int32_t ParseWhereError = 6;
inline constexpr std::int32_t ParseOrderByError = 7;

// Parentheses and braces may nest this deep in one text. Every level is
// tokenized again by the clause that opens it, so a deeper text would cost
// time quadratic in its depth; it is refused like a text that does not split.
inline constexpr std::int32_t MaxSqlNesting = 200;

// Fills `query` from `sql`. A bare name becomes the only FromItem, with
// `source` and `alias` both the name. Every FromItem without an alias gets the
// whole text as its alias. A text nested deeper than `MaxSqlNesting` gives
// `ParseTokenizeError` before anything is tokenized.
std::int32_t ParseSql(std::u16string_view sql, ParsedQuery& query);
