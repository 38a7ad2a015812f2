#pragma once
// Keepers that decide while the rows are made which of them stay, so that
// a query holds only the rows its result can still use.
//
// What must stay true:
// - TOP n with ORDER BY keeps the n best rows seen so far; of rows that
//   order alike the earlier one wins, so the kept rows are exactly the first
//   n of the stable sort of all rows. A float key holding NaN orders
//   nothing: the keeper then gives up (`unsafe`), and the rows must be made
//   again without it.
// - DISTINCT drops a row whose visible columns equal those of a row kept
//   before (the first of each set stays, in order), and with TOP n stops
//   once n rows are kept.

#include <cstdint>
#include <vector>

#include "engine/record/recordset.h"
#include "query/execution/distinct_sort.h"
#include "query/execution/row_order.h"
#include "query/execution/row_production.h"

struct TopRowsKeeper final : RowKeeper {
  TopRowsKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::int32_t top);
  bool Offer(Recordset& result, RowHandle row) override;
  // Puts the kept rows into `rows`, in the order they were made.
  void Finish(Recordset& result);
  // Frees every row kept (after `unsafe`).
  void Abandon(Recordset& result);

  bool usable = false;  // some key can order
  bool unsafe = false;

 private:
  struct Held {
    RowHandle row = 0;
    std::size_t place = 0;
    std::uint64_t made = 0;
  };
  bool Better(const Recordset& rs, const Held& a, const Held& b) const;
  void Drop(Recordset& result, const Held& h);
  RowOrder order;
  std::size_t top = 0;
  std::vector<Held> heap;  // the worst kept row first
  std::vector<std::size_t> freePlaces;
  std::uint64_t made = 0;
};

struct DistinctKeeper final : RowKeeper {
  DistinctKeeper(const Recordset& rs, std::size_t expected, std::int32_t top);
  bool Offer(Recordset& result, RowHandle row) override;

 private:
  DistinctRows seen;
  std::int32_t top = 0;
  std::int32_t kept = 0;
};
