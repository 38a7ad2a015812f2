#pragma once
// TOP n with ORDER BY while the rows are made: the n best rows seen so far
// are kept in a heap, so a query holds only the rows its result can still
// use.
//
// What must stay true:
// - Of rows that order alike the earlier one wins, so the kept rows are
//   exactly the first n of the stable sort of all rows; the executor's sort
//   and cut that follow give them their order.
// - A float key may hold NaN, which orders nothing: the first n of the sort
//   then depend on every row. So while a key is a float column, a row the
//   heap lets go is held back, not freed; once a NaN is seen every row is
//   kept and the sort of all of them decides. Without a NaN the held-back
//   rows are freed at the end. No row is ever made twice.

#include <cstdint>
#include <vector>

#include "engine/record/recordset.h"
#include "query/execution/row_order.h"
#include "query/execution/row_production.h"

struct TopRowsKeeper final : RowKeeper {
  TopRowsKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::int32_t top);
  bool Offer(Recordset& result, RowHandle row) override;
  // Puts the rows that can be in the first n into `rows`, in the order they
  // were made, and frees the rest.
  void Finish(Recordset& result);

  bool usable = false;  // some key can order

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
  bool holdBack = false;       // a key is a float column
  std::vector<Held> heap;      // the worst kept row first
  std::vector<Held> heldBack;  // let go by the heap while a NaN could still bring them back
  std::vector<std::size_t> freePlaces;
  std::uint64_t made = 0;
};
