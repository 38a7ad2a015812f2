#pragma once
// The grid control's record: a table drawn by the system itself on a drawing
// surface, with a header row (row 0), a header column (column 0), data rows
// 1..rowCount and data columns 1..colCount, each cell holding one text.
//
// What must stay true:
// 1. `rowHeights` has rowCount + 1 entries, `colWidths` colCount + 1, and
//    `cellTexts` (rowCount + 1) x (colCount + 1); cell (row, col) is entry
//    col + row x (colCount + 1). The counts change only together with the
//    arrays, and only after the new arrays were allocated.
// 2. A line size above 0 is shown, 0 is collapsed (not shown, still sized by
//    automatic sizing and counted), -1 hidden (not shown, skipped).
//    Neighbouring lines overlap by one pixel: a line of size s moves the next
//    one s - 1 pixels on.
// 3. Sizes are pixels of the drawing surface; colours are 0xBBGGRR, the
//    selection colour carries its alpha in the high byte.
// 4. `styles[0]` is the default style once the grid was reset; a style's
//    index is its position in `styles`. `styleMap` binds "row:col" keys, in
//    which -20 stands for all data lines and -30 for all lines with the
//    header; the four keys made of -20 and -30 alone are also kept in
//    `styleSlots` (-20:-20, -20:-30, -30:-20, -30:-30; -1 unbound).
// 5. The layout lists (`visibleRows`, `visibleCols` and their maps) are those
//    of the last whole repaint; hit tests and single-cell repaints read them.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

inline constexpr std::int32_t kAllDataLines = -20;  // lines 1..n in sizes and style keys
inline constexpr std::int32_t kAllLines = -30;      // lines 0..n, the header included
inline constexpr std::int32_t kLineHidden = -1;

// The most cells a grid holds: (rows + 1) x (cols + 1), computed in 64 bits.
inline constexpr std::int64_t kMaxGridCells = std::int64_t{1} << 24;

enum GridCellType : std::int32_t {
  CellText = 0,
  CellCheckBox = 1,
  CellButton = 2,
  CellComboList = 3,
};

struct CellStyle {
  std::int32_t align = 0;            // 0 left, 1 centred, 2 right
  std::int32_t backColor = 0xFFFFFF;
  std::int32_t textColor = 0;
  std::int32_t font = 0;             // a font number; an invalid one keeps the drawing's font
  std::int32_t cellType = CellText;
  std::int32_t editable = 0;
  std::int32_t editMode = 0;
  std::int32_t gradient = 0;
  std::vector<std::u16string> items;  // choices of a combo cell
};

struct LayoutEntry {
  std::int32_t pos = 0;     // first pixel of the line in the view
  std::int32_t size = 0;
  std::int32_t number = 0;  // row or column number
};

struct MergedBlock {
  std::int32_t firstRow = 0;
  std::int32_t firstCol = 0;
  std::int32_t lastRow = 0;
  std::int32_t lastCol = 0;
};

struct GridRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const GridRect&) const = default;
};

struct GridData {
  std::int32_t window = 0;
  std::int32_t surface = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t viewWidth = 0;
  std::int32_t viewHeight = 0;
  std::int32_t hScrollBar = -1;
  float hScale = 1.0f;
  std::int32_t hBarMin = 0;
  std::int32_t hBarMax = 0;
  std::int32_t vScrollBar = -1;
  float vScale = 1.0f;
  std::int32_t vBarMin = 0;
  std::int32_t vBarMax = 0;
  std::int32_t editBox = 0;
  std::int32_t comboList = 0;
  std::int32_t comboListStyle = 0;
  std::int32_t popupMenu = 0;
  std::int32_t rowCount = 0;
  std::vector<std::int32_t> rowHeights;
  std::int32_t colCount = 0;
  std::vector<std::int32_t> colWidths;
  std::vector<std::u16string> cellTexts;
  std::int32_t curRow = 0;
  std::int32_t curCol = 0;
  std::int32_t topRow = 0;
  std::int32_t leftCol = 0;
  std::int32_t firstScrollRow = 0;
  std::int32_t maxTopRow = 0;
  std::int32_t firstScrollCol = 0;
  std::int32_t maxLeftCol = 0;
  std::int32_t firstVisibleRow = 0;
  std::int32_t lastVisibleRow = 0;
  std::int32_t firstVisibleCol = 0;
  std::int32_t lastVisibleCol = 0;
  std::int32_t frozenCols = 0;
  std::int32_t frozenRows = 0;
  std::vector<LayoutEntry> visibleCols;
  std::vector<LayoutEntry> visibleRows;
  std::unordered_map<std::int32_t, std::int32_t> rowEntryOf;
  std::unordered_map<std::int32_t, std::int32_t> colEntryOf;
  std::int32_t dragKind = 0;
  std::int32_t dragStartX = 0;
  std::int32_t dragStartY = 0;
  std::int32_t downRowEntry = -1;
  std::int32_t downColEntry = -1;
  std::int32_t gridLineColor = 0;
  std::int32_t emptyAreaColor = 0;
  std::int32_t editorBackColor = 0;
  std::int32_t focusColor = 0;
  std::int32_t selectionColor = 0;
  std::int32_t selEndRow = 0;
  std::int32_t selEndCol = 0;
  GridRect selRect;
  std::int32_t changedCol = 0;
  std::int32_t changedRow = 0;
  std::int32_t buttonCol = 0;
  std::int32_t buttonRow = 0;
  std::vector<CellStyle> styles;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> styleMap;  // (row, col) key
  std::array<std::int32_t, 4> styleSlots{-1, -1, -1, -1};
  std::vector<MergedBlock> mergedBlocks;
  std::int32_t redrawSuspended = 0;
  std::int32_t surfaceOffsetX = 0;
  std::int32_t surfaceOffsetY = 0;
  // The style `SelectCellStyle` made current, read by painting and editing.
  std::int32_t currentStyle = 0;
  // The font this grid loaded for its default style ("Arial", 12 points);
  // freed with the grid. Texts of styles whose font is invalid are measured
  // in it, so that automatic sizing never depends on the font used before.
  std::int32_t ownFont = 0;
  // Editing guard: the number of event handlings and edits running on this
  // record. `FreeGrid` while it is above 0 frees the surface and scroll bars
  // and only marks the record dead; the last of them frees the rest.
  std::int32_t editing = 0;
  bool dead = false;
};
