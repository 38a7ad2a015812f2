// Grid layout: the lines on screen (`visibleRows`, `visibleCols`), the
// scroll limits, the scroll bars and the hit tests. Rows and columns follow
// the same rules, so each rule is written once over an `Axis`.
//
// What must stay true after `BuildVisibleLayout`:
// 1. Entry 0 of each list is the header line {pos 0, its size, number 0},
//    whatever its size; the other entries are lines of size above 0, frozen
//    ones or at and after the top line, in increasing number and pos, each
//    starting at the previous pos + size - 1; the last may reach past the view.
// 2. `rowEntryOf` and `colEntryOf` map the number of every entry to its index.

#include "grid/grid_layout.h"

#include <cmath>
#include <cstdlib>

#include "grid/grid_backend.h"
#include "grid/grid_paint.h"

namespace {

// One direction of the grid. Read-only operations get an Axis over a const
// record and never write through it.
struct Axis {
  // Index 0 holds the header's size, so count lines need count + 1 elements.
  std::vector<std::int32_t>* sizes;
  std::int32_t count;
  std::int32_t frozen;
  std::int32_t view;
  // This and the pointers below lead into the record itself, so writing through them changes the
  // grid, while count, frozen and view are copies from the moment the Axis was made.
  std::int32_t* top;
  std::int32_t* firstScroll;
  std::int32_t* maxTop;
  std::int32_t* firstVisible;
  std::int32_t* lastVisible;
  std::vector<LayoutEntry>* entries;
  std::unordered_map<std::int32_t, std::int32_t>* entryOf;
  // -1 when this direction has no scroll bar.
  std::int32_t bar;
  // Lines per scroll bar position; 1 as long as the bar is not scaled.
  float* scale;
  std::int32_t* barMin;
  std::int32_t* barMax;

  // Gives 0 outside the lines, which callers treat like a collapsed line, so they need no range
  // check of their own.
  std::int32_t Size(std::int32_t line) const {
    return line >= 0 && line <= count ? (*sizes)[static_cast<std::size_t>(line)] : 0;
  }
};

// Valid only as long as the record lives; make a new one after a change of the counts or the view
// size.
Axis RowsOf(const GridData& cg) {
  auto& g = const_cast<GridData&>(cg);
  return {&g.rowHeights, g.rowCount, g.frozenRows, g.viewHeight, &g.topRow,
          &g.firstScrollRow, &g.maxTopRow, &g.firstVisibleRow, &g.lastVisibleRow,
          &g.visibleRows, &g.rowEntryOf, g.vScrollBar, &g.vScale, &g.vBarMin, &g.vBarMax};
}

Axis ColsOf(const GridData& cg) {
  auto& g = const_cast<GridData&>(cg);
  return {&g.colWidths, g.colCount, g.frozenCols, g.viewWidth, &g.leftCol,
          &g.firstScrollCol, &g.maxLeftCol, &g.firstVisibleCol, &g.lastVisibleCol,
          &g.visibleCols, &g.colEntryOf, g.hScrollBar, &g.hScale, &g.hBarMin, &g.hBarMax};
}

void AddEntry(const Axis& a, std::int32_t number, std::int32_t pos, std::int32_t size) {
  (*a.entryOf)[number] = static_cast<std::int32_t>(a.entries->size());
  // The map entry is written first because the list's size before the push is the index this entry
  // gets.
  a.entries->push_back({pos, size, number});
}

// Neighbouring lines share one border pixel, hence the step of size - 1. A header of 20 and lines
// of 50 and 60 start at 0, 19 and 68. It may also correct the top line in the record.
void BuildAxis(const Axis& a) {
  a.entries->clear();
  a.entryOf->clear();
  AddEntry(a, 0, 0, a.Size(0));
  std::int32_t& top = *a.top;
  // The top line must lie after the frozen ones and have a size; if no such line is left, 0 stands
  // for no scrolled lines.
  if (top <= a.frozen) top = a.frozen + 1;
  while (top <= a.count && a.Size(top) <= 0) ++top;
  if (top > a.count) top = 0;
  std::int32_t pos = a.Size(0) - 1 > 0 ? a.Size(0) - 1 : 0;
  // Frozen lines first, then the scrolled ones from the top line on.
  auto take = [&](std::int32_t line) {
    // Only the start of a line counts, so one that begins inside the view is taken even if its end
    // is cut off. False tells the loops below to stop.
    if (pos >= a.view) return false;
    const std::int32_t size = a.Size(line);
    if (size > 0) {
      AddEntry(a, line, pos, size);
      pos += size - 1;
    }
    return true;
  };
  for (std::int32_t line = 1; line <= a.count && line <= a.frozen; ++line)
    if (!take(line)) return;
  if (top == 0) return;
  for (std::int32_t line = top > a.frozen ? top : a.frozen + 1; line <= a.count; ++line)
    if (!take(line)) return;
}

// Finds the first and last shown line, the first line that can scroll and the highest useful top
// line, then brings the top line between the last two.
void ComputeAxisLimits(const Axis& a) {
  *a.firstVisible = 0;
  *a.lastVisible = 0;
  for (std::int32_t line = 1; line <= a.count; ++line) {
    if (a.Size(line) <= 0) continue;
    if (*a.firstVisible == 0) *a.firstVisible = line;
    *a.lastVisible = line;
  }
  *a.firstScroll = 0;
  for (std::int32_t line = a.frozen + 1; line <= a.count; ++line) {
    if (a.Size(line) > 0) {
      *a.firstScroll = line;
      break;
    }
  }
  *a.maxTop = *a.firstScroll;
  // What the header and the frozen lines leave for scrolled ones, in 64 bits so that long sums
  // cannot overflow.
  std::int64_t room = a.view;
  for (std::int32_t line = 0; line <= a.frozen && line <= a.count; ++line)
    if (a.Size(line) > 0) room -= a.Size(line) - 1;
  if (room > 0 && *a.firstScroll > 0) {
    std::int64_t used = 0;
    for (std::int32_t line = a.count; line >= *a.firstScroll; --line) {
      const std::int32_t size = a.Size(line);
      if (size <= 0) continue;
      if (used + size - 1 > room) break;
      used += size - 1;
      *a.maxTop = line;
    }
  }
  if (*a.top < *a.firstScroll) *a.top = *a.firstScroll;
  if (*a.top > *a.maxTop) *a.top = *a.maxTop;
}

// Above this many lines, bar positions no longer match line numbers one to one.
bool IsScaled(const Axis& a) { return *a.maxTop > kScrollBarSteps; }

void SetAxisBarRange(GridBackend& b, const Axis& a) {
  if (a.bar == -1) return;
  if (!IsScaled(a)) {
    // The range is longer than the last top line by the page less one, so that the start of the
    // page ends exactly at `barMax`.
    b.SetScrollRange(a.bar, *a.firstScroll, *a.maxTop + kScrollBarPage - 1, kScrollBarPage);
    *a.scale = 1.0f;
    *a.barMin = *a.firstScroll;
    *a.barMax = *a.maxTop;
    return;
  }
  // Positions 1..10,000 stand for the first scroll line .. the last top line,
  // wherever the first scroll line lies.
  b.SetScrollRange(a.bar, 1, kScrollBarSteps + kScrollBarPage - 1, kScrollBarPage);
  *a.scale = static_cast<float>(static_cast<double>(*a.maxTop - *a.firstScroll) / kScrollBarSteps);
  *a.barMin = 1;
  *a.barMax = kScrollBarSteps;
}

std::int32_t BarPositionOfTop(const Axis& a) {
  const std::int32_t top = *a.top;
  // Both ends are matched exactly, not calculated, so rounding cannot keep the bar from reaching
  // them.
  if (*a.firstScroll == *a.maxTop || top == *a.firstScroll) return *a.barMin;
  if (top == *a.maxTop) return *a.barMax;
  if (!IsScaled(a)) return top;
  if (*a.scale <= 0.0f) return *a.barMin;
  const auto p = static_cast<std::int64_t>(std::lround((top - *a.firstScroll) / static_cast<double>(*a.scale)));
  if (p < *a.barMin) return *a.barMin;
  if (p > *a.barMax) return *a.barMax;
  return static_cast<std::int32_t>(p);
}

std::int32_t TopOfBarPosition(const Axis& a, std::int32_t p) {
  if (p == *a.barMin || *a.barMax == *a.barMin) return *a.firstScroll;
  if (p == *a.barMax) return *a.maxTop;
  std::int64_t t = IsScaled(a) ? *a.firstScroll + std::llround(static_cast<double>(*a.scale) * p)
                               : std::llround(static_cast<double>(*a.scale) * p);
  // Rounding can leave the range, so the result is cut to it before it is narrowed to 32 bits.
  if (t < *a.firstScroll) t = *a.firstScroll;
  if (t > *a.maxTop) t = *a.maxTop;
  return static_cast<std::int32_t>(t);
}

bool ScrollAxis(GridBackend& b, const Axis& a) {
  if (a.bar == -1) return false;
  // The position may stand for a hidden or collapsed line. The search for a shown one goes on in
  // the direction of the scroll, so the view does not jump back.
  std::int32_t t = TopOfBarPosition(a, b.ScrollPosition(a.bar));
  if (t > *a.top)
    while (t < *a.maxTop && a.Size(t) <= 0) ++t;
  else if (t < *a.top)
    while (t > *a.firstScroll && a.Size(t) <= 0) --t;
  // False spares the repaint when the bar moved but the top line did not.
  if (t == *a.top) return false;
  *a.top = t;
  return true;
}

std::int32_t EntryOf(const Axis& a, std::int32_t line) {
  auto it = a.entryOf->find(line);
  return it == a.entryOf->end() ? -1 : it->second;
}

// Gives the top line that brings a line into view, without storing it.
std::int32_t TopForLine(const Axis& a, std::int32_t line) {
  const std::int32_t top = *a.top;
  const std::int32_t entry = EntryOf(a, line);
  if (entry >= 0) {
    const LayoutEntry& e = (*a.entries)[static_cast<std::size_t>(entry)];
    // A line cut off at the far edge moves the top on by one line, but not past its limit; a line
    // shown whole keeps the top as it is.
    if (e.pos + e.size > a.view) return top < *a.maxTop ? top + 1 : top;
    return top;
  }
  if (line > top) {
    std::int64_t used = 0;
    for (std::int32_t i = 0; i <= a.frozen && i <= a.count; ++i)
      if (a.Size(i) > 0) used += a.Size(i) - 1;
    used += a.Size(line) - 1;
    for (std::int32_t i = line - 1; i >= 1; --i) {
      const std::int32_t size = a.Size(i);
      if (size <= 0) continue;
      if (used + size > a.view) return i + 1;
      used += size - 1;
    }
    return 1;
  }
  // A line before the top becomes the top itself, but not one ahead of the scrolled area.
  return line < *a.firstScroll ? *a.firstScroll : line;
}

// First pixel and summed extent of the on-screen lines first..last.
bool BlockSpan(const Axis& a, std::int32_t first, std::int32_t last, std::int32_t& start,
               std::int32_t& extent) {
  bool found = false;
  std::int64_t sum = 0;
  std::int32_t begin = 0;
  for (const LayoutEntry& e : *a.entries) {
    if (e.number < first || e.number > last) continue;
    if (!found) begin = e.pos;
    found = true;
    // Leaves out the shared border pixel of each line; `GetBlockRect` adds one pixel back for the
    // outer border.
    sum += e.size - 1;
    if (begin + sum > a.view) break;
  }
  // No line of the block is on screen: start and extent stay untouched.
  if (!found || sum <= 0) return false;
  start = begin;
  extent = static_cast<std::int32_t>(sum);
  return true;
}

// The first pixel of a line counts for the line before it. With entries {0, 20} and {19, 50} as
// pos and size, p = 20 hits entry 0, p = 21 entry 1, and p = 0 nothing.
std::int32_t EntryAt(const std::vector<LayoutEntry>& entries, std::int32_t p) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].pos < p && p <= entries[i].pos + entries[i].size)
      return static_cast<std::int32_t>(i);
  return -1;
}

// Looks for a far edge within 6 pixels on either side. Among narrow lines several can match, and
// the first one wins.
std::int32_t BorderNear(const std::vector<LayoutEntry>& entries, std::int32_t p) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (std::abs(entries[i].pos + entries[i].size - p) <= 6) return static_cast<std::int32_t>(i);
  return -1;
}

}  // namespace

void BuildVisibleLayout(GridData& grid) {
  BuildAxis(RowsOf(grid));
  BuildAxis(ColsOf(grid));
}

void ComputeScrollLimits(GridData& grid) {
  ComputeAxisLimits(RowsOf(grid));
  ComputeAxisLimits(ColsOf(grid));
}

void UpdateScrollRanges(GridData& grid) {
  // Must come first, since the bar ranges are made from these limits.
  ComputeScrollLimits(grid);
  GridBackend& b = CurrentGridBackend();
  SetAxisBarRange(b, RowsOf(grid));
  SetAxisBarRange(b, ColsOf(grid));
}

// Uses the scale and the bar limits that `UpdateScrollRanges` stored, so that has to run before it
// after a change of lines or sizes.
void SyncScrollBars(GridData& grid) {
  GridBackend& b = CurrentGridBackend();
  for (const Axis& a : {RowsOf(grid), ColsOf(grid)})
    if (a.bar != -1) b.SetScrollPosition(a.bar, BarPositionOfTop(a));
}

bool ScrollFromScrollBar(GridData& grid, bool horizontal) {
  return ScrollAxis(CurrentGridBackend(), horizontal ? ColsOf(grid) : RowsOf(grid));
}

void OnHorizontalScroll(GridData& grid) {
  if (ScrollFromScrollBar(grid, true)) RedrawGrid(grid);
}

void OnVerticalScroll(GridData& grid) {
  if (ScrollFromScrollBar(grid, false)) RedrawGrid(grid);
}

std::int32_t TopRowForRow(const GridData& grid, std::int32_t row) {
  return TopForLine(RowsOf(grid), row);
}

std::int32_t LeftColumnForColumn(const GridData& grid, std::int32_t col) {
  return TopForLine(ColsOf(grid), col);
}

std::int32_t GetBlockRect(const GridData& grid, std::int32_t row1, std::int32_t col1,
                          std::int32_t row2, std::int32_t col2, GridRect& rect) {
  // The corners may come in either order, as a selection can be dragged up or to the left.
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  std::int32_t top = 0, height = 0, left = 0, width = 0;
  // Both directions must have a part on screen; otherwise the result is 0 and rect keeps its old
  // value.
  if (!BlockSpan(RowsOf(grid), row1, row2, top, height) ||
      !BlockSpan(ColsOf(grid), col1, col2, left, width))
    return 0;
  rect = {left, top, width + 1, height + 1};
  return 1;
}

// An end of 0 means none, and an end on the current cell is not a selection either.
bool HasSelection(const GridData& grid) {
  return grid.selEndRow > 0 && grid.selEndCol > 0 &&
         (grid.selEndRow != grid.curRow || grid.selEndCol != grid.curCol);
}

// The rectangle covers only lines of the present layout and is emptied when none of the block is
// there, so it is out of date once the layout changes.
void UpdateSelectionRect(GridData& grid) {
  if (!GetBlockRect(grid, grid.curRow, grid.curCol, grid.selEndRow, grid.selEndCol, grid.selRect))
    grid.selRect = {};
}

void AddVisibleRow(GridData& grid, std::int32_t number, std::int32_t pos, std::int32_t size) {
  AddEntry(RowsOf(grid), number, pos, size);
}

void AddVisibleColumn(GridData& grid, std::int32_t number, std::int32_t pos, std::int32_t size) {
  AddEntry(ColsOf(grid), number, pos, size);
}

std::int32_t VisibleRowPosition(const GridData& grid, std::int32_t row) {
  return EntryOf(RowsOf(grid), row);
}

std::int32_t VisibleColumnPosition(const GridData& grid, std::int32_t col) {
  return EntryOf(ColsOf(grid), col);
}

// Gives an index into the visible list; `RowAtY` turns it into a row number.
std::int32_t FindVisibleRowAtY(const GridData& grid, std::int32_t y) {
  return EntryAt(grid.visibleRows, y);
}

std::int32_t FindVisibleColumnAtX(const GridData& grid, std::int32_t x) {
  return EntryAt(grid.visibleCols, x);
}

std::int32_t RowAtY(const GridData& grid, std::int32_t y) {
  const std::int32_t entry = FindVisibleRowAtY(grid, y);
  return entry < 0 ? -1 : grid.visibleRows[static_cast<std::size_t>(entry)].number;
}

std::int32_t ColumnAtX(const GridData& grid, std::int32_t x) {
  const std::int32_t entry = FindVisibleColumnAtX(grid, x);
  return entry < 0 ? -1 : grid.visibleCols[static_cast<std::size_t>(entry)].number;
}

std::int32_t FindColumnBorderAt(const GridData& grid, std::int32_t x, std::int32_t y) {
  // Before the first layout there is no header entry to compare with.
  if (grid.visibleRows.empty()) return -1;
  const LayoutEntry& header = grid.visibleRows.front();
  // Column borders can be grabbed only in the header row, so a press among the data never hits one
  // lower down.
  if (y > header.pos + header.size) return -1;
  return BorderNear(grid.visibleCols, x);
}

std::int32_t FindRowBorderAt(const GridData& grid, std::int32_t x, std::int32_t y) {
  if (grid.visibleCols.empty()) return -1;
  const LayoutEntry& header = grid.visibleCols.front();
  if (x > header.pos + header.size) return -1;
  return BorderNear(grid.visibleRows, y);
}

// Both ends of a block belong to it, and the first match in the list wins. Returns an index into
// `mergedBlocks`, or -1.
std::int32_t FindMergedBlock(const GridData& grid, std::int32_t row, std::int32_t col) {
  for (std::size_t i = 0; i < grid.mergedBlocks.size(); ++i) {
    const MergedBlock& m = grid.mergedBlocks[i];
    if (row >= m.firstRow && row <= m.lastRow && col >= m.firstCol && col <= m.lastCol)
      return static_cast<std::int32_t>(i);
  }
  return -1;
}
