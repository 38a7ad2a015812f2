#pragma once
// Which lines of a grid are on screen and where, the scroll limits, the two
// scroll bars and their mapping to lines, and the hit tests.
//
// Coordinates are pixels of the drawing surface; the header row starts at
// y = 0 and the header column at x = 0. Hit tests take a pixel to belong to
// an entry when pos < p <= pos + size.
//
// Scroll bars: up to a `maxTopRow` (`maxLeftCol`) of 10,000 a bar position
// is a line number, from the first scroll line to the last top line. Above
// that the bar is scaled: its positions run from 1 to 10,000 and map
// linearly onto the first scroll line .. the last top line, position 1 to
// the first and 10,000 to the last (`vScale` lines per position).

#include <cstdint>

#include "grid/grid_data.h"

inline constexpr std::int32_t kScrollBarSteps = 10000;
inline constexpr std::int32_t kScrollBarPage = 20;

void BuildVisibleLayout(GridData& grid);
void ComputeScrollLimits(GridData& grid);
void UpdateScrollRanges(GridData& grid);
void SyncScrollBars(GridData& grid);
// Reads a bar's position into `leftCol` (horizontal) or `topRow`; true when
// it changed.
bool ScrollFromScrollBar(GridData& grid, bool horizontal);
void OnHorizontalScroll(GridData& grid);
void OnVerticalScroll(GridData& grid);

std::int32_t TopRowForRow(const GridData& grid, std::int32_t row);
std::int32_t LeftColumnForColumn(const GridData& grid, std::int32_t col);
// 1 and the on-screen part of the block, or 0 (rect untouched) when none of
// it is on screen.
std::int32_t GetBlockRect(const GridData& grid, std::int32_t row1, std::int32_t col1,
                          std::int32_t row2, std::int32_t col2, GridRect& rect);
void UpdateSelectionRect(GridData& grid);
bool HasSelection(const GridData& grid);

void AddVisibleRow(GridData& grid, std::int32_t number, std::int32_t pos, std::int32_t size);
void AddVisibleColumn(GridData& grid, std::int32_t number, std::int32_t pos, std::int32_t size);
std::int32_t VisibleRowPosition(const GridData& grid, std::int32_t row);
std::int32_t VisibleColumnPosition(const GridData& grid, std::int32_t col);
std::int32_t FindVisibleRowAtY(const GridData& grid, std::int32_t y);
std::int32_t FindVisibleColumnAtX(const GridData& grid, std::int32_t x);
std::int32_t RowAtY(const GridData& grid, std::int32_t y);
std::int32_t ColumnAtX(const GridData& grid, std::int32_t x);
// Entries whose far border lies within 6 pixels, only inside the header row
// (columns) or the header column (rows); -1 for none.
std::int32_t FindColumnBorderAt(const GridData& grid, std::int32_t x, std::int32_t y);
std::int32_t FindRowBorderAt(const GridData& grid, std::int32_t x, std::int32_t y);
std::int32_t FindMergedBlock(const GridData& grid, std::int32_t row, std::int32_t col);
