#pragma once
// The SELECT list parser: DISTINCT and TOP, and one SelectItem per output item.

#include <cstdint>

#include "query/parsing/parsed_query.h"

// 1 parsed, 0 no select clause or a malformed item.
std::int32_t ParseSelectList(const TokenList& list, ParsedQuery& query);
