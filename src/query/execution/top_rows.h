#pragma once
// TOP n with ORDER BY while the rows are made: the n best rows seen so far
// are kept in a heap, so a query holds only the rows its result can still
// use.
//
// What must stay true:
// 1. Of rows that order alike the earlier one wins, so the kept rows are
//    exactly the first n of the stable sort of all rows; the executor's sort
//    and cut that follow give them their order.
// 2. A float key may hold NaN, which orders nothing: the first n of the sort
//    then depend on every row. So while a key is a float column, a row the
//    heap lets go is held back: a Materialized row whole, while of a Derived
//    result every row's bytes are copied as it comes (the cursors of its
//    sources, which give the row again exactly). Once a NaN is seen every
//    row is kept and the sort of all of them decides; without one the
//    held-back rows and the copies are let go at the end. No row is ever
//    made twice.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/record/recordset.h"
#include "query/execution/row_order.h"
#include "query/execution/row_production.h"

struct TopRowsKeeper final : RowKeeper {
  // Expected: the rows to come, for sizing the copies.
  TopRowsKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::int32_t top, std::size_t expected);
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
  // A row let go by the heap: its buffer and when it was made.
  struct Waiting {
    RowHandle row = 0;
    std::uint64_t made = 0;
  };
  bool Better(const Recordset& rs, const Held& a, const Held& b) const;
  void Drop(Recordset& result, const Held& h);
  RowOrder order;
  std::size_t top = 0;
  bool holdBack = false;       // a key is a float column
  bool copying = false;        // ... of a Derived result
  bool quick = false;          // the key is one stored number (RowOrder::OneStoredNumber)
  // The worst kept row first. The k-th row kept while the heap fills has
  // its key in place k; once it is full, a row's key is read into place
  // `top` and compared with the worst's before anything else is done for
  // it, and a row that wins takes the place of the one it pushes out.
  std::vector<Held> heap;
  std::vector<Waiting> heldBack;  // let go by the heap while a NaN could still bring them back
  // The bytes of the Derived rows made before the first NaN, the k-th
  // made at k * rowSize: `copiedBytes` of the `copiesRoom` bytes, which are
  // not cleared beforehand (each is written before it is read).
  std::unique_ptr<std::uint8_t[]> copies;
  std::size_t copiesRoom = 0;
  std::size_t copied = 0;
  std::size_t copiedBytes = 0;
  std::uint64_t made = 0;
};
