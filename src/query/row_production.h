#pragma once
// Producing the rows of a result from the cross product of its sources.
//
// What must stay true:
// - Combinations are visited like an odometer, the first source fastest.
// - A Materialized row holds its own values (texts in the result's string
//   pool); a Derived row holds the cursor of each column's source.

#include <cstdint>

#include "engine/recordset.h"
#include "query/query_plan.h"

// 0 when every combination was visited (or an error in `lastError` ended
// the loop), the limit when that many rows were made (limit 0: none), -1
// with error 113 when no row buffer was to be had.
std::int32_t FillResultRows(Recordset& result, QueryPlan& plan, std::int32_t limit);
