#pragma once
// Compiling the WHERE and HAVING conditions of a query into its plan.
//
// What must stay true:
// - A condition that cannot be compiled fails the query before any row is
//   produced; nothing is ever reported as compiled that was not.

#include <cstdint>
#include <vector>

#include "engine/record/recordset.h"
#include "query/parsed_query.h"
#include "query/query_plan.h"

// 0 when every WHERE item became a condition of `plan.where`; nonzero with
// `lastError` set otherwise.
std::int32_t PrepareWhereConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan);
// The same for HAVING into `plan.having`.
std::int32_t PrepareHavingConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan);
// Gives every literal value of the list its tested column's type (the
// converted text in `valueText`); expressions, column references, IN lists
// and close items stay as they are.
void ConvertConditionValues(Recordset& result, std::vector<QueryCondition>& conditions);
