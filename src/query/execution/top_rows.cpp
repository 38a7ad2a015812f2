#include "query/execution/top_rows.h"

#include <algorithm>

#include "engine/record/string_pool.h"

namespace {

void FreeRow(Recordset& result, RowHandle row) {
  if (result.kind == Materialized) ReleaseStringsOfRow(result, row);
  FreeRowBuffer(result, row);
}

}  // namespace

TopRowsKeeper::TopRowsKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::int32_t n)
    : top(static_cast<std::size_t>(std::max(n, 0))) {
  usable = top > 0 && order.Prepare(rs, keys);
  holdBack = std::any_of(order.columns.begin(), order.columns.end(), [](const OrderColumn& c) { return c.floating; });
  heap.reserve(std::min<std::size_t>(top, 1u << 16) + 1);
}

bool TopRowsKeeper::Better(const Recordset& rs, const Held& a, const Held& b) const {
  const int c = order.Compare(rs, a.place, b.place);
  return c < 0 || (c == 0 && a.made < b.made);
}

void TopRowsKeeper::Drop(Recordset& result, const Held& h) {
  freePlaces.push_back(h.place);
  if (holdBack)
    heldBack.push_back(h);
  else
    FreeRow(result, h.row);
}

bool TopRowsKeeper::Offer(Recordset& result, RowHandle row) {
  // The row is held here, not in `rows`, until the end.
  result.rows.pop_back();
  if (order.sawNaN) {
    // The heap orders nothing any more: every row waits for the sort.
    heldBack.push_back(Held{row, 0, made++});
    return true;
  }
  Held h{row, heap.size(), made++};
  if (!freePlaces.empty()) {
    h.place = freePlaces.back();
    freePlaces.pop_back();
  }
  order.Read(result, row, h.place);
  if (order.sawNaN) {
    heldBack.push_back(h);
    return true;
  }
  const auto better = [this, &result](const Held& a, const Held& b) { return Better(result, a, b); };
  if (heap.size() < top) {
    heap.push_back(h);
    std::push_heap(heap.begin(), heap.end(), better);
  } else if (Better(result, h, heap.front())) {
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
  std::vector<Held> kept = std::move(heap);
  if (order.sawNaN) {
    kept.insert(kept.end(), heldBack.begin(), heldBack.end());
  } else {
    for (const Held& h : heldBack) FreeRow(result, h.row);
  }
  heap.clear();
  heldBack.clear();
  std::sort(kept.begin(), kept.end(), [](const Held& a, const Held& b) { return a.made < b.made; });
  for (const Held& h : kept) result.rows.push_back(h.row);
}
