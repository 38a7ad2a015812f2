// TOP n with ORDER BY while the rows are made (top_rows.h says which rows
// it keeps).
//
// What must stay true:
// 1. The rows in the heap, the rows held back and the copied rows are the
//    keeper's, not in `rows`, until Finish puts the ones that can be among
//    the first n back in the order they were made.
// 2. The heap holds at most n rows, the worst first; each row's key is
//    read once into its place of the order's cells.
// 3. A row the heap lets go is freed at once unless a float key could still
//    bring it back; once a NaN is seen every row waits for the sort.
// 4. `made` numbers the rows in the order they came: two rows that order
//    alike keep that order.

#include "query/execution/top_rows.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/database.h"
#include "engine/record/string_pool.h"
#include "engine/engine_errors.h"

namespace {

void FreeRow(Recordset& result, RowHandle row) {
  if (result.kind == Materialized) ReleaseStringsOfRow(result, row);
  FreeRowBuffer(result, row);
}

// Copies the few bytes of a Derived row (4 per source column) with a load
// and a store or two each way, not a call.
void CopyFewBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  const auto copy = [to, from](std::size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    copy(0, std::uint64_t{0});
    copy(size - 8, std::uint64_t{0});
  } else if (size >= 4) {
    copy(0, std::uint32_t{0});
    copy(size - 4, std::uint32_t{0});
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

}  // namespace

TopRowsKeeper::TopRowsKeeper(const Recordset& rs, const std::vector<SortKey>& keys, std::int32_t n,
                             std::size_t expected)
    : top(static_cast<std::size_t>(std::max(n, 0))) {
  usable = top > 0 && order.Prepare(rs, keys);
  holdBack = std::any_of(order.columns.begin(), order.columns.end(), [](const OrderColumn& c) { return c.floating; });
  copying = holdBack && rs.kind == Derived;
  if (copying) {
    copiesRoom = std::max<std::size_t>(expected, 16) * static_cast<std::size_t>(std::max(rs.rowSize, 1));
    copies = std::make_unique_for_overwrite<std::uint8_t[]>(copiesRoom);
  }
  heap.reserve(std::min<std::size_t>(top, 1u << 16) + 1);
  quick = usable && order.OneStoredNumber();
}

bool TopRowsKeeper::Better(const Recordset& rs, const Held& a, const Held& b) const {
  const int c = order.Compare(rs, a.place, b.place);
  return c < 0 || (c == 0 && a.made < b.made);
}

// Inline: most rows of a walk end here.
[[gnu::always_inline]] inline void TopRowsKeeper::Drop(Recordset& result, const Held& h) {
  if (holdBack && !copying)
    heldBack.push_back(Waiting{h.row, h.made});
  else
    FreeRow(result, h.row);
}

bool TopRowsKeeper::Offer(Recordset& result, RowHandle row) {
  assert(RowKeeper::HandedLast(result, row) && "a keeper is handed a whole row that stands last in rows");
  // The row is held here, not in `rows`, until the end.
  result.held.rows.pop_back();
  if (order.sawNaN) {
    // The heap orders nothing any more: every row waits for the sort.
    heldBack.push_back(Waiting{row, made++});
    return true;
  }
  if (copying) {
    const std::span<const std::uint8_t> bytes = RowBytes(std::as_const(result), row);
    if (copiesRoom < copiedBytes + bytes.size()) {
      const std::size_t room = std::max(copiedBytes + bytes.size(), copiesRoom * 2);
      auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(room);
      if (copiedBytes > 0) std::memcpy(larger.get(), copies.get(), copiedBytes);
      copies = std::move(larger);
      copiesRoom = room;
    }
    CopyFewBytes(copies.get() + copiedBytes, bytes.data(), bytes.size());
    copiedBytes += bytes.size();
    ++copied;
  }
  const bool full = heap.size() >= top;
  Held h{row, full ? top : heap.size(), made++};
  if (full && quick) {
    // A row that orders after the worst kept one (or alike: the earlier
    // wins) goes at once, on its one number.
    OrderCell cell;
    if (order.StoredNumberCell(result, row, cell)) {
      if (order.CompareNumberCell(cell, heap.front().place) >= 0) {
        Drop(result, h);
        return true;
      }
    }
  }
  order.Read(result, row, h.place);
  if (order.sawNaN) {
    // From here on every row is kept; the ones before it are in `copies`
    // (a Derived result) or kept already.
    if (copying)
      FreeRow(result, h.row);
    else
      heldBack.push_back(Waiting{h.row, h.made});
    return true;
  }
  const auto better = [this, &result](const Held& a, const Held& b) { return Better(result, a, b); };
  if (!full) {
    heap.push_back(h);
    std::push_heap(heap.begin(), heap.end(), better);
  } else if (Better(result, h, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), better);
    const std::size_t place = heap.back().place;
    Drop(result, heap.back());
    order.MovePlace(top, place);
    heap.back() = Held{row, place, h.made};
    std::push_heap(heap.begin(), heap.end(), better);
  } else {
    Drop(result, h);
  }
  assert(heap.size() <= top && "the heap holds at most n rows");
  return true;
}

void TopRowsKeeper::Finish(Recordset& result) {
  std::vector<Waiting> kept;
  if (order.sawNaN && copying) {
    // The rows up to the first NaN come back from their copies, in the
    // order they were made; the heap's own buffers go.
    for (const Held& h : heap) FreeRow(result, h.row);
    const std::size_t size = copied == 0 ? 0 : copiedBytes / copied;
    for (std::size_t k = 0; k < copied; ++k) {
      const RowHandle row = NewRowBuffer(result);
      const std::span<std::uint8_t> bytes = RowBytes(result, row);
      if (row == 0 || bytes.size() != size) {
        result.database->lastError = ErrOutOfMemory;
        result.database->lastErrorText.clear();
        break;
      }
      std::copy_n(copies.get() + k * size, size, bytes.begin());
      kept.push_back(Waiting{row, k});
    }
  } else {
    for (const Held& h : heap) kept.push_back(Waiting{h.row, h.made});
  }
  if (order.sawNaN) {
    kept.insert(kept.end(), heldBack.begin(), heldBack.end());
  } else {
    for (const Waiting& w : heldBack) FreeRow(result, w.row);
  }
  heap.clear();
  heldBack.clear();
  copies.reset();
  copiesRoom = 0;
  copied = 0;
  copiedBytes = 0;
  std::sort(kept.begin(), kept.end(), [](const Waiting& a, const Waiting& b) { return a.made < b.made; });
  for (const Waiting& w : kept) result.held.rows.push_back(w.row);
}
