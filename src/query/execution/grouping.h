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
#include <memory>

#include "engine/record/recordset.h"
#include "query/planning/query_plan.h"
#include "query/execution/row_production.h"

// 0 when done (nothing to do without group and aggregate columns). Leaves
// one row per group that passed HAVING, in group-key order, no current row
// and `recordCount` the number of rows.
std::int32_t GroupAndAggregate(Recordset& result, QueryPlan& plan, const FunctionCodes& codes,
                               const GroupColumns& groups);

// Whether the result's current row passes the plan's HAVING list. An
// empty list passes.
bool EvaluateHaving(Recordset& result, QueryPlan& plan);

// Grouping while the rows are made: each row is folded into its group's
// aggregates at once and only the first row of every group is kept. The
// finished groups are those of GroupAndAggregate over all rows, in the same
// order. A float group key of -0 or NaN (equal to the sort, apart to the
// walk) makes it give up (`unsafe`): the rows must then be made again and
// grouped by GroupAndAggregate.
struct GroupKeeper final : RowKeeper {
  GroupKeeper(const Recordset& result, const FunctionCodes& codes, const GroupColumns& groups);
  ~GroupKeeper() override;
  bool Offer(Recordset& result, RowHandle row) override;
  // Sorts the groups, writes their aggregates, tests HAVING; leaves the
  // result as GroupAndAggregate does.
  void Finish(Recordset& result, QueryPlan& plan);
  // Frees every row held (after `unsafe`).
  void Abandon(Recordset& result);

  bool usable = false;
  bool unsafe = false;

 private:
  struct Groups;
  std::unique_ptr<Groups> groups_;
};
