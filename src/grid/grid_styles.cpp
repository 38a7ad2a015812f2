// Cell styles and line sizes: binding styles to cells, rows, columns and the
// whole grid, the lookup of the style that applies to a cell, the style
// setters, the size rules and automatic sizing to the texts.
//
// What must stay true (of the grid record's styles and sizes, grid_data.h):
// 1. A style is bound only by AssignCellStyle, which writes the key and, for
//    the four keys made of -20 and -30 alone, its slot with it: a bound slot
//    names the style its key binds in `styleMap`.
// 2. Lookup order for cell (row, col), the first that exists wins: row:col,
//    row:-20 (data columns), -20:col (data rows), row:-30, -30:col, then the
//    range slots -20:-20, -30:-20, -20:-30, -30:-30 where they cover the
//    cell, and the default style last. A binding that names no style is
//    passed over.
// 3. A new style starts as a copy of the default one; the style setters
//    change the style added last.
// 4. A line size below the least (4 pixels for a column, 2 for a row) is
//    stored as 0, collapsed; hidden stays hidden, and automatic sizing
//    passes hidden lines over and gives no line more than 90 % of the view.
// 5. `currentStyle` is the style of the cell looked up last; the painter
//    reads it through CurrentStyle.

#include <cassert>
#include <cmath>

#include "grid/grid.h"
#include "grid/grid_backend.h"
#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"

namespace {

constexpr std::int32_t kSlotDataData = 0;  // -20:-20
constexpr std::int32_t kSlotDataAll = 1;   // -20:-30
constexpr std::int32_t kSlotAllData = 2;   // -30:-20
constexpr std::int32_t kSlotAllAll = 3;    // -30:-30

std::int32_t SlotOfKey(std::int32_t row, std::int32_t col) {
  if (row == kAllDataLines && col == kAllDataLines) return kSlotDataData;
  if (row == kAllDataLines && col == kAllLines) return kSlotDataAll;
  if (row == kAllLines && col == kAllDataLines) return kSlotAllData;
  if (row == kAllLines && col == kAllLines) return kSlotAllAll;
  return -1;
}

bool IsStyle(const GridData& g, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < g.styles.size();
}

// The style bound to a key, or -1.
std::int32_t Bound(const GridData& g, std::int32_t row, std::int32_t col) {
  auto it = g.styleMap.find({row, col});
  return it != g.styleMap.end() && IsStyle(g, it->second) ? it->second : -1;
}

// The key a range slot keeps, the inverse of SlotOfKey.
[[maybe_unused]] std::pair<std::int32_t, std::int32_t> KeyOfSlot(std::int32_t slot) {
  constexpr std::pair<std::int32_t, std::int32_t> kKeys[] = {
      {kAllDataLines, kAllDataLines}, {kAllDataLines, kAllLines}, {kAllLines, kAllDataLines}, {kAllLines, kAllLines}};
  return kKeys[static_cast<std::size_t>(slot)];
}

std::int32_t Slot(const GridData& g, std::int32_t slot) {
  const std::int32_t index = g.styleSlots[static_cast<std::size_t>(slot)];
  assert((index < 0 || (g.styleMap.count(KeyOfSlot(slot)) != 0 && g.styleMap.at(KeyOfSlot(slot)) == index)) &&
         "a bound slot names the style its key binds");
  return IsStyle(g, index) ? index : -1;
}

std::int32_t LookUpStyle(const GridData& g, std::int32_t row, std::int32_t col) {
  if (g.styles.size() < 2) return 0;
  const std::int32_t candidates[] = {
      Bound(g, row, col),
      col > 0 ? Bound(g, row, kAllDataLines) : -1,
      row > 0 ? Bound(g, kAllDataLines, col) : -1,
      col >= 0 ? Bound(g, row, kAllLines) : -1,
      row >= 0 ? Bound(g, kAllLines, col) : -1,
      row > 0 && col > 0 ? Slot(g, kSlotDataData) : -1,
      row >= 0 && col > 0 ? Slot(g, kSlotAllData) : -1,
      row > 0 && col >= 0 ? Slot(g, kSlotDataAll) : -1,
      row >= 0 && col >= 0 ? Slot(g, kSlotAllAll) : -1,
  };
  for (std::int32_t index : candidates)
    if (index >= 0) return index;
  return 0;
}

// The size rules shared by columns (limit 4) and rows (limit 2).
std::int32_t StoreLineSize(GridData& g, std::vector<std::int32_t>& sizes, std::int32_t count,
                           std::int32_t line, std::int32_t size, std::int32_t limit) {
  if (!(line >= 0 && line <= count) && line != kAllDataLines && line != kAllLines) return 1;
  assert(sizes.size() == static_cast<std::size_t>(count) + 1 && "a grid keeps one size per line, the header's too");
  if (size < limit && size != kLineHidden) size = 0;
  if (line >= 0) {
    sizes[static_cast<std::size_t>(line)] = size;
  } else {
    for (std::int32_t i = line == kAllLines ? 0 : 1; i <= count; ++i)
      sizes[static_cast<std::size_t>(i)] = size;
  }
  UpdateScrollRanges(g);
  return 0;
}

CellStyle* LastStyle(std::int32_t surface) {
  GridData* g = FindGrid(surface);
  return g == nullptr || g->styles.empty() ? nullptr : &g->styles.back();
}

// The font a cell's text is measured in: its style's, or the grid's own
// when that is not a font, so that a size never depends on the cell
// measured before.
std::int32_t MeasuringFont(GridBackend& b, const GridData& g, const CellStyle& style) {
  return b.IsFont(style.font) ? style.font : g.ownFont;
}

// Automatic sizing of columns (horizontal) or rows to their texts.
void AutoSizeLines(std::int32_t surface, std::int32_t line, bool columns) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return;
  const std::int32_t count = columns ? g->colCount : g->rowCount;
  if (!(line >= 0 && line <= count) && line != kAllDataLines && line != kAllLines) return;
  const std::int32_t first = line >= 0 ? line : line == kAllLines ? 0 : 1;
  const std::int32_t last = line >= 0 ? line : count;
  const std::int32_t margin = columns ? 8 : 4;
  const std::int32_t cap = static_cast<std::int32_t>(
      std::lround(0.9 * static_cast<double>(columns ? g->viewWidth : g->viewHeight)));
  GridBackend& b = CurrentGridBackend();
  bool changed = false;
  for (std::int32_t i = first; i <= last; ++i) {
    std::vector<std::int32_t>& sizes = columns ? g->colWidths : g->rowHeights;
    const std::int32_t current = sizes[static_cast<std::size_t>(i)];
    if (current == kLineHidden) continue;
    std::int32_t largest = 0;
    const std::int32_t others = columns ? g->rowCount : g->colCount;
    for (std::int32_t j = 0; j <= others; ++j) {
      const std::int32_t row = columns ? j : i;
      const std::int32_t col = columns ? i : j;
      const std::u16string* text = CellTextOf(*g, row, col);
      if (text == nullptr || text->empty()) continue;
      SelectCellStyle(*g, row, col);
      b.SetFont(MeasuringFont(b, *g, CurrentStyle(*g)));
      const std::int32_t size = columns ? b.TextWidth(*text) : b.TextHeight(*text);
      if (size > largest) largest = size;
    }
    std::int32_t size = largest + margin;
    if (size == current) continue;
    if (size > cap) size = cap;
    if (columns)
      StoreColumnWidth(*g, i, size);
    else
      StoreRowHeight(*g, i, size);
    changed = changed || sizes[static_cast<std::size_t>(i)] != current;
  }
  if (changed) RedrawGrid(*g);
}

}  // namespace

std::int32_t SelectCellStyle(GridData& grid, std::int32_t row, std::int32_t col) {
  grid.currentStyle = LookUpStyle(grid, row, col);
  return grid.currentStyle;
}

const CellStyle& CurrentStyle(const GridData& grid) {
  static const CellStyle none;
  if (IsStyle(grid, grid.currentStyle)) return grid.styles[static_cast<std::size_t>(grid.currentStyle)];
  return grid.styles.empty() ? none : grid.styles.front();
}

void AssignCellStyle(GridData& grid, std::int32_t row, std::int32_t col, std::int32_t index) {
  grid.styleMap[{row, col}] = index;
  const std::int32_t slot = SlotOfKey(row, col);
  if (slot >= 0) grid.styleSlots[static_cast<std::size_t>(slot)] = index;
}

std::int32_t SplitString(std::u16string_view text, std::u16string_view separator,
                         std::vector<std::u16string>& parts) {
  if (text.empty()) return 0;
  std::vector<std::u16string> out;
  std::size_t start = 0;
  if (!separator.empty()) {
    for (std::size_t at = text.find(separator); at != std::u16string_view::npos;
         at = text.find(separator, start)) {
      out.emplace_back(text.substr(start, at - start));
      start = at + separator.size();
    }
  }
  if (start < text.size() || out.empty()) out.emplace_back(text.substr(start));
  parts = std::move(out);
  return static_cast<std::int32_t>(parts.size());
}

std::int32_t StoreColumnWidth(GridData& grid, std::int32_t col, std::int32_t width) {
  return StoreLineSize(grid, grid.colWidths, grid.colCount, col, width, 4);
}

std::int32_t StoreRowHeight(GridData& grid, std::int32_t row, std::int32_t height) {
  return StoreLineSize(grid, grid.rowHeights, grid.rowCount, row, height, 2);
}

std::int32_t AddCellStyle(std::int32_t surface, std::int32_t row, std::int32_t col) {
  GridData* g = FindGrid(surface);
  if (g == nullptr || g->styles.empty()) return -1;
  g->styles.push_back(g->styles.front());
  const auto index = static_cast<std::int32_t>(g->styles.size() - 1);
  if (row != -1 && col != -1) AssignCellStyle(*g, row, col, index);
  return index;
}

void SetStyleBackColor(std::int32_t surface, std::int32_t color) {
  if (CellStyle* s = LastStyle(surface)) s->backColor = color;
}
void SetStyleFrontColor(std::int32_t surface, std::int32_t color) {
  if (CellStyle* s = LastStyle(surface)) s->textColor = color;
}
void SetStyleFont(std::int32_t surface, std::int32_t font) {
  if (CellStyle* s = LastStyle(surface)) s->font = font;
}
void SetStyleCellType(std::int32_t surface, std::int32_t cellType) {
  if (CellStyle* s = LastStyle(surface)) s->cellType = cellType;
}
void SetStyleEditable(std::int32_t surface, std::int32_t editable) {
  if (CellStyle* s = LastStyle(surface)) s->editable = editable;
}
void SetStyleItems(std::int32_t surface, std::u16string_view text, std::u16string_view separator) {
  CellStyle* s = LastStyle(surface);
  if (s == nullptr) return;
  s->items.clear();
  SplitString(text, separator, s->items);
}

void SetColumnWidth(std::int32_t surface, std::int32_t col, std::int32_t width) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return;
  StoreColumnWidth(*g, col, width);
  RedrawGrid(*g);
}

void AutoSizeColumn(std::int32_t surface, std::int32_t col) { AutoSizeLines(surface, col, true); }
void AutoSizeRow(std::int32_t surface, std::int32_t row) { AutoSizeLines(surface, row, false); }

void SuspendGridRedraw(std::int32_t surface) {
  if (GridData* g = FindGrid(surface)) g->redrawSuspended = 1;
}

void ResumeGridRedraw(std::int32_t surface) {
  GridData* g = FindGrid(surface);
  if (g == nullptr) return;
  g->redrawSuspended = 0;
  RedrawGrid(*g);
}
