#pragma once
// The WHERE and HAVING parsers: one ConditionItem per comparison, with the
// AND/OR connectors, negations and the depth of parenthesised groups.

#include <cstdint>

#include "query/parsing/parsed_query.h"

// Nonzero when the clause is absent or was read, 0 when it is malformed. Both
// put the tokens of a parenthesised group in the place of the group's text.
std::int32_t ParseWhere(TokenList& list, ParsedQuery& query);
std::int32_t ParseHaving(TokenList& list, ParsedQuery& query);
