#pragma once
// Grouping the rows of a Materialized result, computing its aggregates and
// testing the finished groups against HAVING.
//
// What must stay true:
// - Rows with equal group keys form one group, whatever their order before:
//   keys are ordered by their state first, so a NULL text and an empty
//   text never interleave.
// - count(*) counts rows; count(column) counts the column's values.
// - avg adds its values in 64 bits (128 for 64-bit types, double for
//   floats), so no average wraps; sum adds in the column's own width and
//   wraps there, as a column of that type would.
// - Aggregates over no rows give no row.

#include <cstdint>

#include "engine/record/recordset.h"
#include "query/query_plan.h"

// 0 when done (nothing to do without group and aggregate columns). Leaves
// one row per group that passed HAVING, in group-key order, no current row
// and `recordCount` the number of rows.
std::int32_t GroupAndAggregate(Recordset& result, QueryPlan& plan, const FunctionCodes& codes,
                               const GroupColumns& groups);

// -1 (true) or 0 (false): the plan's HAVING list at the result's current
// row. An empty list is true.
std::int32_t EvaluateHaving(Recordset& result, QueryPlan& plan);
