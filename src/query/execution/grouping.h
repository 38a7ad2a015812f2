#pragma once
// Grouping the rows of a Materialized result, computing its aggregates and
// testing the finished groups against HAVING: one operator (GroupKeeper),
// fed while the rows are made or, by GroupAndAggregate, with rows already
// in memory.
//
// What must stay true:
// 1. Rows with equal group keys form one group, whatever their order before:
//    keys are ordered by their state first, so a NULL text and an empty
//    text never interleave. The groups come out in group-key order, each
//    folded in the order its rows were made.
// 2. A key is compared as the group walk over the sorted rows compares it:
//    a text by its text, a LOOKUP column by the value it shows, a float by
//    its bytes in the sort's order (so -0 and 0 alternate, and NaN is no
//    order at all: with a float key the rows are kept whole and walked once
//    sorted, and only without one is each row folded into its group's
//    aggregates at once).
// 3. count(*) counts rows; count(column) counts the column's values.
// 4. avg adds its values in 64 bits (128 for 64-bit types, double for
//    floats), so no average wraps; sum adds in the column's own width and
//    wraps there, as a column of that type would.
// 5. Aggregates over no rows give no row.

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

struct GroupKeeper final : RowKeeper {
  GroupKeeper(const Recordset& result, const FunctionCodes& codes, const GroupColumns& groups);
  ~GroupKeeper() override;
  bool Offer(Recordset& result, RowHandle row) override;
  // Groups the rows still held back. Runs once the walk has ended,
  // whichever way it ended, while the sources are open.
  void GroupHeldRows(Recordset& result);
  // Sorts the groups, writes their aggregates, tests HAVING; leaves the
  // result as GroupAndAggregate does.
  void Finish(Recordset& result, QueryPlan& plan);

  // False without group and aggregate columns, or for a result that is not
  // Materialized: there is nothing to group.
  bool usable = false;

 private:
  struct Groups;
  std::unique_ptr<Groups> groups_;
};
