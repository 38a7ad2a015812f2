#pragma once
// The grid's navigation, selection, border drags, hover cursors and the
// in-place editor, on the record.
//
// Modes of the moves: 0 moves the current cell, 1 scrolls (`topRow` or
// `leftCol`), 2 moves the selection end. A move's result 1 asks the caller
// for a whole repaint; a move of the current cell that needs no scrolling
// repaints the two cells itself.

#include <cstdint>
#include <string_view>

#include "grid/grid_data.h"

inline constexpr std::int32_t kMoveCurrent = 0;
inline constexpr std::int32_t kMoveScroll = 1;
inline constexpr std::int32_t kMoveSelectionEnd = 2;

// Commands of the editor: shortcut numbers on the owner window and end codes.
enum EditorCommand : std::int32_t {
  EditCancel = 10000,
  EditStoreByClick = 10001,
  EditStoreLeft = 10002,
  EditStoreRight = 10003,
  EditStoreUp = 10004,
  EditStoreDown = 10005,
  EditStorePageUp = 10006,
  EditStorePageDown = 10007,
  EditStoreElsewhere = 10008,
};

std::int32_t MoveUp(GridData& grid, std::int32_t count, std::int32_t mode);
std::int32_t MoveDown(GridData& grid, std::int32_t count, std::int32_t mode);
std::int32_t MoveLeft(GridData& grid, std::int32_t count, std::int32_t mode);
std::int32_t MoveRight(GridData& grid, std::int32_t count, std::int32_t mode);
// The nearest data line in that direction whose size is above 0, or -1;
// with skipBlocks the search starts beyond the merged block of the cell.
std::int32_t PrevVisibleRow(const GridData& grid, std::int32_t row, std::int32_t col, bool skipBlocks);
std::int32_t NextVisibleRow(const GridData& grid, std::int32_t row, std::int32_t col, bool skipBlocks);
std::int32_t PrevVisibleColumn(const GridData& grid, std::int32_t row, std::int32_t col, bool skipBlocks);
std::int32_t NextVisibleColumn(const GridData& grid, std::int32_t row, std::int32_t col, bool skipBlocks);
// -1 stands for the current row or column. 1 when a corner is out of range
// (an earlier selection is cleared all the same). No repaint.
std::int32_t SetGridSelection(GridData& grid, std::int32_t row, std::int32_t col,
                              std::int32_t endRow, std::int32_t endCol);
void ClearSelection(GridData& grid);
std::int32_t FocusCell(GridData& grid, std::int32_t row, std::int32_t col, bool makeCurrent);
// 1 when the selection end moved.
std::int32_t ExtendSelectionToPoint(GridData& grid, std::int32_t x, std::int32_t y);
void ResizeByDrag(GridData& grid, std::int32_t x, std::int32_t y);
void UpdateHoverCursor(GridData& grid, std::int32_t x, std::int32_t y);

// Acts on the current cell: toggles a check box, reports a button, or opens
// the edit field or drop-down list and runs its own wait loop until the
// edit ends. 1 when the caller must repaint the whole grid. The record may
// be dead afterwards (freed by a handler meanwhile): the caller then must
// not draw.
std::int32_t EditCurrentCell(GridData& grid, std::u16string_view typed, bool byEnter,
                             bool byClick);
void FillComboList(GridData& grid, std::int32_t styleIndex);

// Keeps the record alive while the grid handles an event or edits: a
// `FreeGrid` meanwhile only marks it dead, and the last guard frees it.
class EditGuard {
 public:
  explicit EditGuard(GridData& grid);
  ~EditGuard();
  EditGuard(const EditGuard&) = delete;
  EditGuard& operator=(const EditGuard&) = delete;

 private:
  GridData& grid_;
};
