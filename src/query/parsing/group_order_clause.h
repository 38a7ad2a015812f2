#pragma once
// The GROUP BY and ORDER BY parsers: one SelectItem per column, in text order,
// which is the priority of the group columns and sort keys.

#include <cstdint>

#include "query/parsing/parsed_query.h"

// Nonzero when the clause is absent or was read, 0 when it is malformed.
std::int32_t ParseGroupBy(const TokenList& list, ParsedQuery& query);
std::int32_t ParseOrderBy(const TokenList& list, ParsedQuery& query);
