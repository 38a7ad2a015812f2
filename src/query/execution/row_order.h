#pragma once
// The order of an in-memory result's rows by several columns at once: one
// composite key per row, read once, compared column by column.
//
// What must stay true:
// - Comparing by the columns in priority order, equal rows keeping their
//   order, gives exactly the order that stable sorts by each column from
//   the last to the first give: texts by UTF-16 code unit with case (a NULL
//   text as the empty text), other values by their column's type with a
//   NULL before every value. A column that cannot be sorted (a BLOB or
//   large-object column, a column that does not exist) takes no part.
// - Only where the comparison is a total order: a float column holding NaN
//   compares as no order at all, and then the caller must sort column by
//   column (`sawNaN` tells).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/record/recordset.h"
#include "query/planning/query_plan.h"

struct OrderColumn {
  std::int32_t column = 0;
  std::int32_t direction = 1;  // 1 ascending, -1 descending
  FieldType type = 0;
  bool text = false;
  bool floating = false;
  bool pooled = false;  // the text is read from the row's pool id
  // A Derived column that reads a stored column of a table cursor: a
  // fixed-width value is read from the record's bytes, a shared text is
  // decoded once per node, not once per row.
  Recordset* storedSource = nullptr;
  std::int32_t storedColumn = 0;
  bool ranked = false;  // `prefix` holds the text's rank among all texts
};

// One column's part of a row's key.
struct OrderCell {
  std::int64_t number = 0;   // integer classes
  double real = 0;           // float classes
  std::uint64_t prefix = 0;  // texts: code units 0..3, the first highest
  std::int32_t text = 0;     // texts: the pool id (pooled), else 1 + an entry of `nodeTexts`, or 0
  std::int8_t state = 0;
};

// The keys of a set of rows, each in a numbered place that can be reused.
struct RowOrder {
  std::vector<OrderColumn> columns;
  std::vector<OrderCell> cells;       // place * columns.size() + k
  std::vector<std::u16string> texts;  // the same places, for texts that are not pooled
  std::vector<std::u16string> nodeTexts;  // the texts of shared nodes, once each
  std::unordered_map<std::int32_t, std::int32_t> nodeEntries;  // node reference -> entry
  bool sawNaN = false;

  // Sets up the columns from ORDER BY keys (negative: descending). False
  // when no key can take part.
  bool Prepare(const Recordset& rs, const std::vector<SortKey>& keys);
  // Reads the key of `row` into `place`, growing the places as needed.
  void Read(Recordset& rs, RowHandle row, std::size_t place);
  // -1, 0 or 1: the order of the rows in places a and b.
  int Compare(const Recordset& rs, std::size_t a, std::size_t b) const;
  // Once every row's key is read: a column whose texts all come from shared
  // nodes compares by rank.
  void RankNodeTexts(std::size_t places);

 private:
  bool NodeText(Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell);
  bool StoredNumber(Recordset& rs, const OrderColumn& c, RowHandle row, OrderCell& cell);
  const std::u16string& TextOf(const Recordset& rs, const OrderColumn& c, const OrderCell& cell,
                               std::size_t at) const;
};

// Orders `rows` by the ORDER BY keys in one stable sort (or, with a NaN in a
// float key, by one stable sort per key from the last to the first), and
// leaves the recordset without a current row when it sorted.
void SortRowsByKeys(Recordset& rs, const std::vector<SortKey>& keys);
