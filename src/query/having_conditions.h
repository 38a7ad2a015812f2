#pragma once
// Compiling the HAVING conditions of a query into its plan, by the rules of
// the WHERE conditions, with two differences: a HAVING column must be an
// output column of the result (the groups are tested, not the source
// rows), and an expression that is constant is taken as it was evaluated
// once, except for a fixed-decimal column, which gets it with its decimals.
//
// What must stay true:
// - A HAVING column that is no output column fails the query with error 18
//   and the column as detail: dropping the clause would return groups it
//   was meant to filter out.
// - Every condition value that is not a per-row formula is converted to
//   the type of its tested column here, once.

#include <cstdint>

#include "engine/record/recordset.h"
#include "query/parsed_query.h"
#include "query/query_plan.h"

// 0 when every HAVING item became a condition of `plan.having`; otherwise
// the code of the last failure, with `lastError` set unless the code is 2
// (an IN value that is neither a list nor a subquery).
std::int32_t PrepareHavingConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan);
