// The grid's record: creating, resetting, resizing and freeing a grid, its
// cell texts and its attributes.
//
// What must stay true:
// 1. Every grid lives in `Grids()` under its surface number from a
//    successful `CreateGrid` to `FreeGrid`; the record is also the user data
//    of its surface and scroll bars. A failed `CreateGrid` leaves no record
//    and no control behind.
// 2. The arrays are allocated in full before the counts change, so a failed
//    allocation leaves the record as it was.

#include "grid/grid_record.h"

#include <map>
#include <memory>
#include <new>

#include "grid/grid.h"
#include "grid/grid_backend.h"
#include "grid/grid_events.h"
#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "platform/gui/drawing.h"
#include "values/number_text.h"

namespace {

constexpr std::int32_t kScrollBarThickness = 16;
constexpr std::int32_t kKeep = -65535;

std::map<std::int32_t, std::unique_ptr<GridData>>& Grids() {
  static std::map<std::int32_t, std::unique_ptr<GridData>> grids;
  return grids;
}

// Grids freed while an event handling or an edit ran on them; the last
// `EditGuard` of each frees it.
std::vector<std::unique_ptr<GridData>>& DeadGrids() {
  static std::vector<std::unique_ptr<GridData>> dead;
  return dead;
}

// Frees every control and the font the record holds. The surface and the
// scroll bars of a dead grid went already (their numbers may be another
// grid's by now).
void FreeGridParts(GridBackend& b, const GridData& g) {
  if (!g.dead)
    for (std::int32_t c : {g.surface, g.hScrollBar, g.vScrollBar})
      if (c > 0 && b.ControlExists(c)) b.FreeControl(c);
  for (std::int32_t c : {g.editBox, g.comboList})
    if (c > 0 && b.ControlExists(c)) b.FreeControl(c);
  if (g.ownFont != 0) b.FreeFont(g.ownFont);
}

std::u16string ColumnHeaderText(std::int32_t col) { return u"Col " + FormatIntegerText(col); }

// The cell count of rows x cols data lines with their headers, or -1 above
// the grid's limit.
std::int64_t CellCount(std::int32_t rows, std::int32_t cols) {
  const std::int64_t cells = (std::int64_t{rows} + 1) * (std::int64_t{cols} + 1);
  return cells > kMaxGridCells ? -1 : cells;
}

// Resizes the vector; false when the memory cannot be had.
template <typename T>
bool TryResize(std::vector<T>& v, std::size_t n, const T& fill = T()) {
  try {
    v.resize(n, fill);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

GridData* FindGrid(std::int32_t surface) {
  auto it = Grids().find(surface);
  return it == Grids().end() ? nullptr : it->second.get();
}

const std::u16string* CellTextOf(const GridData& grid, std::int32_t row, std::int32_t col) {
  if (row < 0 || row > grid.rowCount || col < 0 || col > grid.colCount) return nullptr;
  const std::size_t index = static_cast<std::size_t>(col) +
                            static_cast<std::size_t>(row) * (static_cast<std::size_t>(grid.colCount) + 1);
  return index < grid.cellTexts.size() ? &grid.cellTexts[index] : nullptr;
}

std::int32_t ResetGrid(GridData& grid, std::int32_t rows, std::int32_t cols) {
  if (rows < 0) rows = 0;
  if (cols < 0) cols = 0;
  const std::int64_t cells = CellCount(rows, cols);
  if (cells < 0) return -1;
  std::vector<std::int32_t> heights, widths;
  std::vector<std::u16string> texts;
  if (!TryResize(heights, static_cast<std::size_t>(rows) + 1) ||
      !TryResize(widths, static_cast<std::size_t>(cols) + 1) ||
      !TryResize(texts, static_cast<std::size_t>(cells)))
    return -1;
  grid.rowCount = rows;
  grid.colCount = cols;
  grid.rowHeights = std::move(heights);
  grid.colWidths = std::move(widths);
  grid.cellTexts = std::move(texts);

  grid.curRow = 1;
  grid.curCol = 1;
  grid.topRow = 1;
  grid.leftCol = 1;
  grid.selEndRow = 0;
  grid.selEndCol = 0;
  grid.selRect = {};
  for (std::int32_t c = 1; c <= cols; ++c) grid.cellTexts[static_cast<std::size_t>(c)] = ColumnHeaderText(c);
  for (std::int32_t r = 1; r <= rows; ++r)
    grid.cellTexts[static_cast<std::size_t>(r) * (static_cast<std::size_t>(cols) + 1)] =
        FormatIntegerText(r);
  grid.frozenRows = 0;
  grid.frozenCols = 0;
  grid.dragKind = 0;
  grid.dragStartX = 0;
  grid.dragStartY = 0;
  grid.redrawSuspended = 0;
  grid.gridLineColor = platform::RGB(230, 230, 230);
  grid.emptyAreaColor = platform::RGB(242, 242, 242);
  grid.editorBackColor = platform::RGB(255, 255, 255);
  grid.focusColor = platform::RGB(0, 0, 198);
  grid.selectionColor = platform::RGBA(220, 220, 220, 139);

  grid.mergedBlocks.clear();
  grid.styles.clear();
  grid.styleMap.clear();
  grid.styleSlots = {-1, -1, -1, -1};
  GridBackend& b = CurrentGridBackend();
  if (grid.ownFont == 0 || !b.IsFont(grid.ownFont)) grid.ownFont = b.LoadFont(u"Arial", 12, 0);
  CellStyle base;
  base.backColor = platform::RGB(255, 255, 255);
  base.font = grid.ownFont;
  grid.styles.push_back(std::move(base));
  grid.currentStyle = 0;
  AssignCellStyle(grid, kAllLines, kAllLines, 0);
  // The sizes last: each of them updates the scroll ranges.
  StoreColumnWidth(grid, kAllLines, 60);
  StoreRowHeight(grid, kAllLines, 28);
  return static_cast<std::int32_t>(cells - 1);
}

bool SetGridRowCount(GridData& grid, std::int32_t rows) {
  if (rows < 0) rows = 0;
  const std::int64_t cells = CellCount(rows, grid.colCount);
  if (cells < 0) return false;
  std::vector<std::int32_t> heights = grid.rowHeights;
  std::vector<std::u16string> texts = grid.cellTexts;
  if (!TryResize(heights, static_cast<std::size_t>(rows) + 1, 28) ||
      !TryResize(texts, static_cast<std::size_t>(cells)))
    return false;
  const std::int32_t old = grid.rowCount;
  grid.rowHeights = std::move(heights);
  grid.cellTexts = std::move(texts);
  grid.rowCount = rows;
  for (std::int32_t r = old + 1; r <= rows; ++r)
    grid.cellTexts[static_cast<std::size_t>(r) * (static_cast<std::size_t>(grid.colCount) + 1)] =
        FormatIntegerText(r);
  auto lower = [](std::int32_t& v, std::int32_t limit) {
    if (v > limit) v = limit;
  };
  lower(grid.topRow, grid.rowCount);
  lower(grid.curRow, grid.rowCount);
  lower(grid.selEndRow, grid.rowCount);
  lower(grid.leftCol, grid.colCount);
  lower(grid.curCol, grid.colCount);
  lower(grid.selEndCol, grid.colCount);
  UpdateScrollRanges(grid);
  return true;
}

std::int32_t CreateGrid(std::int32_t window, std::int32_t surface, std::int32_t x, std::int32_t y,
                        std::int32_t width, std::int32_t height, std::int32_t rows,
                        std::int32_t cols, bool noFirstPaint, bool noScrollBars) {
  GridBackend& b = CurrentGridBackend();
  if (!b.WindowExists(window)) return 0;
  // A surface number taken again replaces the grid that had it.
  if (surface != -1 && FindGrid(surface) != nullptr) FreeGrid(surface);
  auto grid = std::make_unique<GridData>();
  GridData& g = *grid;
  g.window = window;
  g.x = x;
  g.y = y;
  const std::int32_t bars = noScrollBars ? 0 : kScrollBarThickness;
  g.viewWidth = width - bars;
  g.viewHeight = height - bars;
  g.surface = b.CreateSurface(window, surface, x, y, g.viewWidth, g.viewHeight);
  if (g.surface == 0) return 0;
  const std::int32_t number = g.surface;
  b.SetControlData(number, reinterpret_cast<std::intptr_t>(&g));
  bool made = true;
  if (!noScrollBars) {
    g.hScrollBar = b.CreateScrollBar(window, false, [number] {
      if (GridData* found = FindGrid(number)) OnHorizontalScroll(*found);
    });
    g.vScrollBar = b.CreateScrollBar(window, true, [number] {
      if (GridData* found = FindGrid(number)) OnVerticalScroll(*found);
    });
    made = g.hScrollBar != 0 && g.vScrollBar != 0;
    if (made) {
      b.SetControlData(g.hScrollBar, reinterpret_cast<std::intptr_t>(&g));
      b.SetControlData(g.vScrollBar, reinterpret_cast<std::intptr_t>(&g));
    }
  }
  if (made) {
    g.editBox = b.CreateEditField(window);
    g.comboList = b.CreateListControl(window);
    made = g.editBox != 0 && g.comboList != 0;
  }
  if (!made || ResetGrid(g, rows, cols) < 0) {
    FreeGridParts(b, g);
    return 0;
  }
  Grids()[number] = std::move(grid);
  if (!noFirstPaint) RedrawGrid(*FindGrid(number));
  return number;
}

void FreeGrid(std::int32_t surface) {
  auto it = Grids().find(surface);
  if (it == Grids().end()) return;
  std::unique_ptr<GridData> grid = std::move(it->second);
  Grids().erase(it);
  GridBackend& b = CurrentGridBackend();
  if (grid->editing > 0) {
    // An edit of this grid is running further up the stack (a handler freed
    // it from inside the editor's wait): the surface and the bars go now, so
    // that their numbers can be taken again; the record and the editor's
    // controls stay until the edit has ended.
    for (std::int32_t c : {grid->surface, grid->hScrollBar, grid->vScrollBar})
      if (c > 0 && b.ControlExists(c)) b.FreeControl(c);
    grid->dead = true;
    DeadGrids().push_back(std::move(grid));
    return;
  }
  FreeGridParts(b, *grid);
}

EditGuard::EditGuard(GridData& grid) : grid_(grid) { ++grid_.editing; }

EditGuard::~EditGuard() {
  if (--grid_.editing > 0 || !grid_.dead) return;
  auto& dead = DeadGrids();
  for (auto it = dead.begin(); it != dead.end(); ++it) {
    if (it->get() != &grid_) continue;
    std::unique_ptr<GridData> grid = std::move(*it);
    dead.erase(it);
    FreeGridParts(CurrentGridBackend(), *grid);
    return;
  }
}

void ResizeGrid(std::int32_t surface, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return;
  const std::int32_t hBar = g->hScrollBar != -1 ? kScrollBarThickness : 0;
  const std::int32_t vBar = g->vScrollBar != -1 ? kScrollBarThickness : 0;
  if (x == kKeep) x = g->x;
  if (y == kKeep) y = g->y;
  if (width == kKeep) width = g->viewWidth + vBar;
  if (height == kKeep) height = g->viewHeight + hBar;
  const std::int32_t vw = width - vBar;
  const std::int32_t vh = height - hBar;
  GridBackend& b = CurrentGridBackend();
  if (g->hScrollBar != -1) b.PlaceControl(g->hScrollBar, x, y + vh, vw, kScrollBarThickness);
  if (g->vScrollBar != -1) b.PlaceControl(g->vScrollBar, x + vw, y, kScrollBarThickness, vh);
  b.PlaceControl(g->surface, x, y, vw, vh);
  g->x = x;
  g->y = y;
  g->viewWidth = vw;
  g->viewHeight = vh;
  RedrawGrid(*g);
  UpdateScrollRanges(*g);
}

void SetCellText(std::int32_t surface, std::int32_t row, std::int32_t col,
                 std::u16string_view text) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return;
  if (row < 0 || row > g->rowCount || col < 0 || col > g->colCount) return;
  g->cellTexts[static_cast<std::size_t>(col) +
               static_cast<std::size_t>(row) * (static_cast<std::size_t>(g->colCount) + 1)] =
      std::u16string(text);
}

std::u16string GetCellText(std::int32_t surface, std::int32_t row, std::int32_t col) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return {};
  const std::u16string* cell = CellTextOf(*g, row, col);
  return cell ? *cell : std::u16string();
}

std::int32_t GetGridAttribute(std::int32_t surface, std::int32_t attribute, std::int32_t index) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return -1;
  using A = GridAttribute;
  switch (static_cast<GridAttribute>(attribute)) {
    case A::CurrentRow: return g->curRow;
    case A::CurrentColumn: return g->curCol;
    case A::RowCount: return g->rowCount;
    case A::ColumnCount: return g->colCount;
    case A::RowHeight: return index >= 0 && index <= g->rowCount ? g->rowHeights[static_cast<std::size_t>(index)] : -1;
    case A::ColumnWidth: return index >= 0 && index <= g->colCount ? g->colWidths[static_cast<std::size_t>(index)] : -1;
    case A::TopRow: return g->topRow;
    case A::LeftColumn: return g->leftCol;
    case A::FrozenRows: return g->frozenRows;
    case A::FrozenColumns: return g->frozenCols;
    case A::SelectionEndRow: return g->selEndRow;
    case A::SelectionEndColumn: return g->selEndCol;
    case A::ShownRows: {
      std::int32_t n = 0;
      for (std::int32_t r = 1; r <= g->rowCount; ++r) n += g->rowHeights[static_cast<std::size_t>(r)] != kLineHidden;
      return n;
    }
    case A::ShownColumns: {
      std::int32_t n = 0;
      for (std::int32_t c = 1; c <= g->colCount; ++c) n += g->colWidths[static_cast<std::size_t>(c)] != kLineHidden;
      return n;
    }
    case A::ChangedRow: return g->changedRow;
    case A::ChangedColumn: return g->changedCol;
    case A::ButtonRow: return g->buttonRow;
    case A::ButtonColumn: return g->buttonCol;
    case A::VerticalScrollBar: return g->vScrollBar;
    case A::HorizontalScrollBar: return g->hScrollBar;
    default: return -1;
  }
}
