#pragma once
// Producing the rows of a result from the cross product of its sources.
//
// What must stay true:
// - Combinations are visited like an odometer, the first source fastest.
// - WHERE is tested on the sources before a row is built (side 0) unless a
//   condition involves a computed column; then on the built row (side 1).
//   A top-level equality of two columns of one type that every passing
//   row must meet is looked up in a hash of the faster-moving source's
//   rows: the same rows come out in the same order as without it.
// - A Materialized row holds its own values (texts in the result's string
//   pool); a Derived row holds the cursor of each column's source.

#include <cstdint>

#include "engine/record/recordset.h"
#include "query/query_plan.h"

// 0 when every combination was visited (or an error in `lastError` ended
// the loop), the limit when that many rows were made (limit 0: none), -1
// with error 113 when no row buffer was to be had.
std::int32_t FillResultRows(Recordset& result, QueryPlan& plan, std::int32_t limit);

// Sides on which WHERE is tested: the sources' current rows, or the
// result's current row.
inline constexpr std::int32_t SideSources = 0;
inline constexpr std::int32_t SideResultRow = 1;

// -1 when the current combination (side 0) or the result's current row
// (side 1) passes the WHERE list of `plan`, 0 when not; an empty list
// passes. Connectors read left to right: a AND b OR c is a AND (b OR c).
std::int32_t EvaluateWhere(Recordset& result, QueryPlan& plan, std::int32_t side);
