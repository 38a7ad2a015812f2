#pragma once
// Painting a grid on its drawing surface through the grid's backend.
//
// Order of a whole repaint: the view in the default style's background, the
// cells (header row first, each row left to right), the selection blended
// over its block, the empty strips right of the last column and below the
// last row, the focus frame; then the scroll bars follow `topRow` and
// `leftCol`. `RedrawGrid`, `MoveFocusTo` and `RedrawCurrentCell` open and
// close the drawing themselves; the other operations draw into an open one.

#include <cstdint>
#include <string_view>

#include "grid/grid_data.h"

struct GridBackend;

inline constexpr std::int32_t kCheckBoxSize = 14;

void RedrawGrid(GridData& grid);
void DrawCell(GridData& grid, std::int32_t row, std::int32_t col);
void DrawMergedBlock(GridData& grid, std::int32_t block);
void DrawCellOrBlock(GridData& grid, std::int32_t row, std::int32_t col);
// Lays out and draws a text inside a cell rectangle with margins of 4
// pixels left and right and 2 top and bottom, wrapping at blanks.
void DrawCellText(GridBackend& b, std::u16string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t w, std::int32_t h, std::int32_t align, std::int32_t color);
// Number of leading characters whose width is within the limit.
std::int32_t FitTextLength(GridBackend& b, std::u16string_view text, std::int32_t limit);
void DrawCheckBox(GridBackend& b, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::int32_t size, bool checked, std::int32_t frameColor);
void DrawButtonFace(GridBackend& b, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h, std::int32_t color);
void DrawComboArrow(GridBackend& b, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h);
std::int32_t BlendColors(std::int32_t color1, std::int32_t color2, std::int32_t percent);
void DrawFocusFrame(GridData& grid);
void MoveFocusTo(GridData& grid, std::int32_t row, std::int32_t col);
void RedrawCurrentCell(GridData& grid);
