#pragma once
// Producing the rows of a result from the cross product of its sources.
//
// What must stay true:
// 1. Combinations are visited like an odometer, the first source fastest.
// 2. WHERE is tested on the sources before a row is built unless a
//    condition involves a computed column; then on the built row. One
//    evaluator tests every condition, the leading ones that compare a stored
//    column with a literal on the record's bytes (SourceFilter).
//    A top-level equality of two columns of one type that every passing
//    row must meet is looked up in a hash of the faster-moving source's
//    rows: the same rows come out in the same order as without it.
// 3. A Materialized row holds its own values (texts in the result's string
//    pool); a Derived row holds the cursor of each column's source.

#include <cstdint>

#include "engine/record/recordset.h"
#include "query/planning/query_plan.h"

// Decides, while the rows are made, which of them stay: it is handed each
// row that passed WHERE right after it was appended as the last of `rows`,
// and may take it out of `rows` (keeping it elsewhere, or freeing it).
// The row it is handed is whole: a live buffer of the result's arena with
// every value built (a Materialized row's texts counted in the string pool,
// a Derived row's slots naming its sources' rows), and it stands last in
// `rows`. A keeper that takes it out owns it from then on; one that leaves
// it in hands it on to the next operator as it stands.
struct RowKeeper {
  // What every keeper may assume of the row it is handed.
  static bool HandedLast(const Recordset& result, RowHandle row) {
    return IsLiveRow(result, row) && !result.held.rows.empty() && result.held.rows.back() == row;
  }
  virtual ~RowKeeper() = default;
  // False ends the walk.
  virtual bool Offer(Recordset& result, RowHandle row) = 0;
};

// 0 when every combination was visited (or an error in `lastError` ended
// the loop, or the keeper ended it), the limit when that many rows were
// made (limit 0: none), -1 with error 113 when no row buffer was to be had.
std::int32_t FillResultRows(Recordset& result, QueryPlan& plan, std::int32_t limit, RowKeeper* keeper = nullptr);

// Sides on which WHERE is tested: the sources' current rows, or the
// result's current row; HAVING is tested on a finished group row, which
// holds every value it compares (its sources are closed by then).
enum class ConditionSide { Sources, ResultRow, GroupRow };

struct SourceFilter;

// Whether the current combination (Sources) or the result's current row
// (ResultRow) passes the WHERE list of `plan`; an empty list passes.
// Connectors read left to right: a AND b OR c is a AND (b OR c). The
// conditions a filter covers are tested on their stored bytes instead.
bool EvaluateWhere(Recordset& result, QueryPlan& plan, ConditionSide side, SourceFilter* filter = nullptr);
