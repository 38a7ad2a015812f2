#pragma once
// Operations on a grid's record: finding it by surface, resetting and
// resizing its arrays, the line-size rules, the style lookup and the
// splitting of item texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_data.h"

// The record of the grid on this surface, or null.
GridData* FindGrid(std::int32_t surface);

// Allocates the lines and cells of rows x cols (negative counts are 0) and
// sets the reset values. Result: the index of the last cell,
// (rows + 1) x (cols + 1) - 1, or -1 when the cells cannot be allocated;
// then the record is left as it was.
std::int32_t ResetGrid(GridData& grid, std::int32_t rows, std::int32_t cols);
// Changes the number of rows, keeping the texts and sizes of the rows that
// stay. False when the cells cannot be allocated (nothing changes).
bool SetGridRowCount(GridData& grid, std::int32_t rows);

// Size rules: a size below the limit (4 for columns, 2 for rows) becomes 0,
// except -1; -20 sets all data lines, -30 the header too. Result 0, or 1 for
// a line number out of range (nothing changes). Neither repaints.
std::int32_t StoreColumnWidth(GridData& grid, std::int32_t col, std::int32_t width);
std::int32_t StoreRowHeight(GridData& grid, std::int32_t row, std::int32_t height);

// Makes the style that applies to the cell current (`currentStyle`) and
// gives its index.
std::int32_t SelectCellStyle(GridData& grid, std::int32_t row, std::int32_t col);
const CellStyle& CurrentStyle(const GridData& grid);
void AssignCellStyle(GridData& grid, std::int32_t row, std::int32_t col, std::int32_t index);

// Parts of the text between separators: none for an empty text (then
// `parts` is left as it was); the whole text when it holds no separator; an
// empty part between two separators in a row, and none after a final one.
std::int32_t SplitString(std::u16string_view text, std::u16string_view separator,
                         std::vector<std::u16string>& parts);

// The text of a cell; null out of range.
const std::u16string* CellTextOf(const GridData& grid, std::int32_t row, std::int32_t col);
