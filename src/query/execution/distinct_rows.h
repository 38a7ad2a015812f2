#pragma once
// DISTINCT: the one operator that drops a row whose visible columns equal
// those of a row kept before. It runs while the rows are made
// (DistinctKeeper) and over rows already in memory (RemoveDuplicateRows, a
// UNION's rows), both through DistinctRows.
//
// What must stay true:
// 1. The first of every set of rows whose visible columns are equal (same
//    state, and when present the same text or value bytes) stays, and the
//    rows keep their order.
// 2. With TOP n and no ORDER BY the walk stops once n rows are kept.
// 3. Neither changes a kept row's contents.

#include <cstdint>
#include <vector>

#include "engine/record/recordset.h"
#include "query/execution/byte_keys.h"
#include "query/execution/hold_back_ring.h"
#include "query/execution/row_production.h"

// Deletes every row whose visible columns equal those of an earlier row and
// lowers `recordCount` by one for each; leaves no current row. Returns 0.
std::int32_t RemoveDuplicateRows(Recordset& rs);

// The rows seen so far by the content of their visible columns, each
// content held once in the table of byte keys.
// A Derived column that reads a number of a stored record as it is.
struct StoredSlot {
  Recordset* source = nullptr;
  std::int32_t column = 0;  // the source's column
  std::int32_t offset = 0;  // its slot in the record
  int width = 0;
};

struct DistinctRows {
  DistinctRows(const Recordset& rs, std::size_t expected);
  // True when no row seen before has the same visible columns; the row is
  // then remembered.
  bool IsNew(Recordset& rs, RowHandle row);
  // The row's content, where it is held in a slot of the table, taken to
  // be settled later by Settle; false, with nothing taken, for any other.
  bool Take(Recordset& rs, RowHandle row, ByteKeys::SlotKey& key);
  // True when no content settled before equals the one taken.
  bool Settle(const ByteKeys::SlotKey& key) { return seen.Settle(key).second; }
  bool HoldsInSlots() const { return seen.HoldsInSlots(); }

 private:
  std::int32_t visible = 0;
  std::vector<StoredSlot> stored;  // by column; no source where the field reader reads it
  bool allStored = false;  // every visible column has a source in `stored`
  ByteKeys seen;
};

// `last`: no operator follows and the walk does not stop at TOP, so a row
// need not be decided the moment it comes. The keeper then holds a few rows
// back, their contents taken, while the memory of their slots is fetched,
// and settles each in turn as more come; Finish settles the rest. Every
// row kept joins the result's rows in the order the rows came.
struct DistinctKeeper final : RowKeeper {
  DistinctKeeper(const Recordset& rs, std::size_t expected, std::int32_t top, bool last = false);
  bool Offer(Recordset& result, RowHandle row) override;
  // Settles the rows held back. Runs once the walk has ended, whichever
  // way it ended.
  void Finish(Recordset& result);

 private:
  void Drop(Recordset& result, RowHandle row);
  void SettleFirst(Recordset& result);

  DistinctRows seen;
  std::int32_t top = 0;
  std::int32_t kept = 0;
  bool holdsBack = false;
  // The rows held back.
  struct Held {
    RowHandle row = 0;
    ByteKeys::SlotKey key;
  };
  HoldBackRing<Held> held;
};
