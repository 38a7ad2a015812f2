#pragma once
// The grid control's public operations. An owner knows a grid only by the
// number of its drawing surface, which every operation takes first; an
// unknown number is ignored (getters give an empty text or -1).

#include <cstdint>
#include <string>
#include <string_view>

// Creates a grid in the owner window at (x, y), its outer size width x
// height (the view is 16 pixels smaller in each direction that has a scroll
// bar). `surface` -1 lets the layer choose the number. Result: the surface
// number; 0 when the owner window does not exist or the grid's cells cannot
// be allocated (then nothing of it is left).
std::int32_t CreateGrid(std::int32_t window, std::int32_t surface, std::int32_t x, std::int32_t y,
                        std::int32_t width, std::int32_t height, std::int32_t rows,
                        std::int32_t cols, bool noFirstPaint, bool noScrollBars);
void FreeGrid(std::int32_t surface);
// -65535 in any value keeps the current one.
void ResizeGrid(std::int32_t surface, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height);

void SetCellText(std::int32_t surface, std::int32_t row, std::int32_t col,
                 std::u16string_view text);
std::u16string GetCellText(std::int32_t surface, std::int32_t row, std::int32_t col);
// What GetGridAttribute reads, by its number.
enum class GridAttribute : std::int32_t {
  CurrentRow = 0,
  CurrentColumn = 1,
  RowCount = 2,
  ColumnCount = 3,
  RowHeight = 4,      // of row `index` (0: the header row); -1 outside
  ColumnWidth = 5,    // of column `index` (0: the header column); -1 outside
  TopRow = 6,
  LeftColumn = 7,
  FrozenRows = 8,
  FrozenColumns = 9,
  SelectionEndRow = 10,
  SelectionEndColumn = 11,
  ShownRows = 12,     // rows that are not hidden
  ShownColumns = 13,  // columns that are not hidden
  ChangedRow = 14,    // the cell whose text the user changed last
  ChangedColumn = 15,
  ButtonRow = 16,     // the button cell pressed last
  ButtonColumn = 17,
  VerticalScrollBar = 18,
  HorizontalScrollBar = 19,
};
// The attribute of that number; -1 for a number that names none.
std::int32_t GetGridAttribute(std::int32_t surface, std::int32_t attribute, std::int32_t index);
inline std::int32_t GetGridAttribute(std::int32_t surface, GridAttribute attribute, std::int32_t index) {
  return GetGridAttribute(surface, static_cast<std::int32_t>(attribute), index);
}

// Appends a copy of the default style and binds it to row:col unless either
// is -1. Result: the style's index, -1 when the grid has no styles.
std::int32_t AddCellStyle(std::int32_t surface, std::int32_t row, std::int32_t col);
// These set a field of the style added last.
void SetStyleBackColor(std::int32_t surface, std::int32_t color);
void SetStyleFrontColor(std::int32_t surface, std::int32_t color);
void SetStyleFont(std::int32_t surface, std::int32_t font);
void SetStyleCellType(std::int32_t surface, std::int32_t cellType);
void SetStyleEditable(std::int32_t surface, std::int32_t editable);
void SetStyleItems(std::int32_t surface, std::u16string_view text, std::u16string_view separator);

// Sizes of a column (or -20, -30); then the whole grid is repainted.
void SetColumnWidth(std::int32_t surface, std::int32_t col, std::int32_t width);
void AutoSizeColumn(std::int32_t surface, std::int32_t col);
void AutoSizeRow(std::int32_t surface, std::int32_t row);
void SuspendGridRedraw(std::int32_t surface);
void ResumeGridRedraw(std::int32_t surface);

// Events the grid posts to its owner window, with the surface as the
// control and type 0: a cell's text was changed by the user (the cell in
// ChangedRow and ChangedColumn), a button cell was pressed (ButtonRow and
// ButtonColumn).
inline constexpr std::int32_t GridCellChanged = 0x10000;
inline constexpr std::int32_t GridButtonClicked = 0x10001;

// Handles one control event of the grid's surface, of the given type; the
// owner forwards every one of them from its own loop. It may run the
// in-place editor's own wait loop and returns after it. Result 0.
std::int32_t HandleGridEvent(std::int32_t surface, std::int32_t eventType);
// Moves in mode 0 (the current cell), 1 (scrolling) or 2 (the selection
// end), then repaints the whole grid when the move asks for it.
void GridMoveUp(std::int32_t surface, std::int32_t count, std::int32_t mode);
void GridMoveDown(std::int32_t surface, std::int32_t count, std::int32_t mode);
void GridMoveLeft(std::int32_t surface, std::int32_t count, std::int32_t mode);
void GridMoveRight(std::int32_t surface, std::int32_t count, std::int32_t mode);
// Brings the cell into view (and makes it current, or moves the focus to
// it). 0 for a cell out of range or on a line whose size is not above 0.
std::int32_t FocusGridCell(std::int32_t surface, std::int32_t row, std::int32_t col,
                           bool makeCurrent);
void ClearGridSelection(std::int32_t surface);
