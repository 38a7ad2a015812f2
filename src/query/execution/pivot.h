#pragma once
// Turning a grouped result with two group columns into a crosstab.

#include "engine/record/recordset.h"
#include "query/planning/query_plan.h"

struct Database;

// The crosstab in place of `grouped` (which it closes), or none with
// `lastError` set; then `grouped` is still open and the caller's.
Recordset* PivotRecordset(Database& db, Recordset& grouped, QueryPlan& plan, const FunctionCodes& codes,
                          const GroupColumns& groups);
