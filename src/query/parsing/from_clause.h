#pragma once
// The FROM parser: one FromItem per source of a tokenized SELECT.

#include <cstdint>

#include "query/parsing/parsed_query.h"

// The number of FromItems in the query, 0 when the clause is absent or
// malformed.
std::int32_t ParseFromClause(const TokenList& list, ParsedQuery& query);
