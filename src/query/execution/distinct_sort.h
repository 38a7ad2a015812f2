#pragma once
// Sorting the rows of an in-memory result by one column, and DISTINCT.
//
// What must stay true:
// - The sort is stable in both directions: equal keys keep their order, so
//   sorting by each ORDER BY key from the last to the first orders by all.
// - The sort is a top-down merge that splits a range from..to after
//   from + (to - from) / 2 and takes the right element first only when it
//   must come first; the output depends on nothing else, not even on a
//   comparison that is not a total order (NaN).
// - Texts compare by UTF-16 code unit, with regard to case; a NULL text
//   sorts as the empty text. Other values compare by their column's type;
//   a NULL (and a row that is gone) comes before every value ascending.
// - DISTINCT keeps the first of every set of rows whose visible columns are
//   equal (same state, and when present the same text or value bytes).
// - Neither changes a row's contents; both leave no current row.

#include <cstdint>
#include <vector>

#include "engine/record/recordset.h"

// 0, or -1 without doing anything for a TableCursor, a BLOB or large-object
// column or a column that does not exist. Direction 1 ascending, -1
// descending.
std::int32_t SortRecordset(Recordset& rs, std::int32_t column, std::int32_t direction);
// Deletes every row whose visible columns equal those of an earlier row and
// lowers `recordCount` by one for each. Returns 0.
std::int32_t RemoveDuplicateRows(Recordset& rs);

// The rows seen so far by the content of their visible columns: an
// open-addressed table of their hashes, sized from the rows expected, and
// the content of every row kept, compared only where two hashes meet.
struct DistinctRows {
  DistinctRows(const Recordset& rs, std::size_t expected);
  // True when no row seen before has the same visible columns; the row is
  // then remembered.
  bool IsNew(Recordset& rs, RowHandle row);

 private:
  void Grow();
  std::int32_t visible = 0;
  std::vector<std::uint8_t> contents;
  std::vector<std::size_t> starts;
  // Each slot: the high half of the hash and 1 + the kept row's number.
  std::vector<std::uint64_t> table;
  std::vector<std::uint64_t> hashes;
};
