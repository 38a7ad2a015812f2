#pragma once
// Compiling the WHERE and HAVING conditions of a query into its plan.
//
// WHERE and HAVING share one preparation (and one evaluator, in
// row_production): a HAVING item differs only in the column it may name.
// It tests the finished groups, so it names an output column, and an alias
// of the select list wins over a source column of the same name.
//
// What must stay true:
// - A condition that cannot be compiled fails the query before any row is
//   produced; nothing is ever reported as compiled that was not.
// - Every item that is refused leaves its reason in `lastError`: an IN
//   without a list or a subquery («s in 5», «s in s in (...)», «s in ()»)
//   is error 101 with the column and the value read as detail.
// - A HAVING column that is no output column fails the query with error 18
//   and the column as detail: dropping the clause would return groups it
//   was meant to filter out.

#include <cstdint>
#include <vector>

#include "engine/record/recordset.h"
#include "query/parsing/parsed_query.h"
#include "query/planning/query_plan.h"

// True when every WHERE item became a condition of `plan.where`; false with
// `lastError` set otherwise. An IN subquery is noted in
// `plan.whereSubqueries`, its condition's values left empty.
bool PrepareWhereConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan);
// The same for HAVING into `plan.having`; the executor tests `lastError`
// after it, not its result.
bool PrepareHavingConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan);
// An IN condition's values from the first column of a subquery's rows,
// converted to the tested column's type and sorted in its order.
void FillInValues(QueryCondition& q, Recordset& sub);
// Gives every literal value of the list its tested column's type (the
// converted text in `valueText`); expressions, column references, IN lists
// and close items stay as they are.
void ConvertConditionValues(Recordset& result, std::vector<QueryCondition>& conditions);
