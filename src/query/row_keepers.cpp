/*
 * Filters rows while they are made; `Offer` expects the row to stand last in `rows`. One keeper
 * holds the n best in a heap and puts them back, in the order made, only in `Finish`; the other
 * removes repeats at once. A false from `Offer` reports a NaN key or a reached limit.
 */
#include "query/row_keepers.h"

#include <algorithm>

#include "engine/record/string_pool.h"

TopRowsKeeper::TopRowsKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::int32_t n)
    : top(static_cast<std::size_t>(std::max(n, 0))) {
  usable = top > 0 && order.Prepare(rs, keys);
  heap.reserve(std::min<std::size_t>(top, 1u << 16) + 1);
}

// A tie goes to the row made first, as a stable sort would leave it.
bool TopRowsKeeper::Better(const Recordset& rs, const Held& a, const Held& b) const {
  const int c = order.Compare(rs, a.place, b.place);
  return c < 0 || (c == 0 && a.made < b.made);
}

void TopRowsKeeper::Drop(Recordset& result, const Held& h) {
  if (result.kind == Materialized) ReleaseStringsOfRow(result, h.row);
  FreeRowBuffer(result, h.row);
  freePlaces.push_back(h.place);
}

bool TopRowsKeeper::Offer(Recordset& result, RowHandle row) {
  // The row is held here, not in `rows`, until the end.
  result.held.rows.pop_back();
  // With no free place, the held rows fill places 0 to `heap.size()` - 1, so this number is
  // unused.
  Held h{row, heap.size(), made++};
  if (!freePlaces.empty()) {
    h.place = freePlaces.back();
    freePlaces.pop_back();
  }
  order.Read(result, row, h.place);
  const auto better = [this, &result](const Held& a, const Held& b) { return Better(result, a, b); };
  if (order.sawNaN) {
    unsafe = true;
    heap.push_back(h);
    return false;
  }
  if (heap.size() < top) {
    heap.push_back(h);
    std::push_heap(heap.begin(), heap.end(), better);
  } else if (Better(result, h, heap.front())) {
    // The front is the worst row held. With top 2 and ascending keys 5, 3, 4, the 4 beats 5 and
    // replaces it.
    std::pop_heap(heap.begin(), heap.end(), better);
    Drop(result, heap.back());
    heap.back() = h;
    std::push_heap(heap.begin(), heap.end(), better);
  } else {
    Drop(result, h);
  }
  return true;
}

void TopRowsKeeper::Finish(Recordset& result) {
  std::sort(heap.begin(), heap.end(), [](const Held& a, const Held& b) { return a.made < b.made; });
  for (const Held& h : heap) result.held.rows.push_back(h.row);
  heap.clear();
}

void TopRowsKeeper::Abandon(Recordset& result) {
  for (const Held& h : heap) Drop(result, h);
  heap.clear();
}

DistinctKeeper::DistinctKeeper(const Recordset& rs, std::size_t expected, std::int32_t n)
    : seen(rs, expected), top(n) {}

bool DistinctKeeper::Offer(Recordset& result, RowHandle row) {
  if (!seen.IsNew(result, row)) {
    result.held.rows.pop_back();
    if (result.kind == Materialized) ReleaseStringsOfRow(result, row);
    FreeRowBuffer(result, row);
    return true;
  }
  ++kept;
  // With top 3 the third new row stays in `rows`, yet the answer is false.
  return top <= 0 || kept < top;
}
