#pragma once
// Grouping the rows of a Materialized result and computing its aggregates.

#include <cstdint>

#include "engine/recordset.h"
#include "query/query_plan.h"

// 0 when done (nothing to do without group and aggregate columns); nonzero
// with `lastError` set otherwise.
std::int32_t GroupAndAggregate(Recordset& result, QueryPlan& plan, const FunctionCodes& codes,
                               const GroupColumns& groups);
