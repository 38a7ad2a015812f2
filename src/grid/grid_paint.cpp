// Grid painting: the whole repaint, one cell by its type, the text layout
// inside a cell, check boxes, button faces, drop-down arrows, the selection
// and the focus frame.
//
// A cell's rectangle is its column entry's pos and size by its row entry's;
// neighbouring cells share their outline pixels. Single-cell repaints work
// on the layout of the last whole repaint.

#include "grid/grid_paint.h"

#include <cmath>
#include <vector>

#include "grid/grid_backend.h"
#include "grid/grid_layout.h"
#include "grid/grid_record.h"
#include "platform/gui/drawing.h"
#include "values/number_text.h"

namespace {

constexpr std::int32_t kCheckFrameColor = platform::RGB(102, 205, 170);
constexpr std::int32_t kCheckRingColor = platform::RGB(212, 212, 212);
constexpr std::int32_t kTickColor = platform::RGB(58, 164, 18);
constexpr std::int32_t kGradientTopColor = platform::RGB(240, 240, 240);
constexpr std::int32_t kArrowTopColor = platform::RGB(224, 226, 226);
constexpr std::int32_t kArrowBottomColor = platform::RGB(201, 201, 201);
constexpr std::int32_t kArrowColor = platform::RGB(87, 87, 87);
constexpr std::int32_t kWhite = platform::RGB(255, 255, 255);
// The right-hand strip of a combo cell that its text keeps clear of; `DrawComboArrow` paints
// inside it and draws nothing in a cell no wider than this.
constexpr std::int32_t kComboArrowWidth = 16;

// Paints one cell rectangle with the style and text of (row, col).
void PaintCell(GridData& g, std::int32_t row, std::int32_t col, const GridRect& r) {
  GridBackend& b = CurrentGridBackend();
  // The style of the cell has to be selected first, because `CurrentStyle` reads whichever one is
  // selected at that moment.
  SelectCellStyle(g, row, col);
  const CellStyle& s = CurrentStyle(g);
  // `CellTextOf` gives null for a row or column outside the grid; such a cell is painted as an
  // empty one.
  const std::u16string* cell = CellTextOf(g, row, col);
  const std::u16string text = cell ? *cell : std::u16string();
  if (s.gradient > 0)
    b.GradientBox(r.x, r.y, r.width, r.height, r.y, kGradientTopColor, r.y + r.height / 2,
                  s.backColor);
  else
    b.FillBox(r.x, r.y, r.width, r.height, s.backColor);
  b.OutlineBox(r.x, r.y, r.width, r.height, g.gridLineColor);
  auto drawText = [&](std::int32_t width) {
    // The font is set before the layout as well as the drawing, since `DrawCellText` measures with
    // it. A font number that is no longer valid leaves the backend's present font in use.
    if (b.IsFont(s.font)) b.SetFont(s.font);
    DrawCellText(b, text, r.x, r.y, width, r.height, s.align, s.textColor);
  };
  switch (s.cellType) {
    case CellText: drawText(r.width); break;
    case CellCheckBox:
      DrawCheckBox(b, r.x, r.y, r.width, r.height, kCheckBoxSize, ParseIntegerText(text) != 0,
                   kCheckFrameColor);
      break;
    case CellButton:
      // One pixel in on each side, so the face does not cover the grid line outline drawn above.
      DrawButtonFace(b, r.x + 1, r.y + 1, r.width - 2, r.height - 2, s.backColor);
      drawText(r.width);
      break;
    case CellComboList:
      // The narrower width moves centred and right-aligned text too: a 60 pixel cell lays its text
      // out as if it were 44 wide, leaving 36 between the margins.
      drawText(r.width - kComboArrowWidth);
      DrawComboArrow(b, r.x, r.y, r.width, r.height);
      break;
    default: break;
  }
}

// Draws the text at the pen and moves the pen past it.
void DrawAtPen(GridBackend& b, std::u16string_view text, std::int32_t& pen, std::int32_t top,
               std::int32_t color) {
  b.DrawText(pen, top, text, color);
  pen += b.TextWidth(text);
}

// Fills lines word by word from the left margin, whatever the cell's alignment, and drops what
// does not fit above the bottom margin. `DrawCellText` calls it only with `iw` above 0, `tw` above
// `iw` and `th` at most `ih`.
void WrapCellText(GridBackend& b, std::u16string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t iw, std::int32_t ih, std::int32_t h, std::int32_t tw,
                  std::int32_t th, std::int32_t color) {
  // An estimate, rounded up, used just for vertical centring: 150 pixels of text in 52 give 3
  // lines. Breaking at blanks may take more lines, which then run further down.
  const std::int32_t lines = (tw + iw - 1) / iw;
  std::int32_t top = y + 2;
  if (static_cast<std::int64_t>(lines) * th < ih) top += (ih - lines * th) / 2;
  const std::int32_t left = x + 4;
  const std::int32_t right = x + 4 + iw;
  const std::int32_t bottom = y + h - 2;
  std::vector<std::u16string> words;
  SplitString(text, u" ", words);
  std::int32_t pen = left;
  bool drawn = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::u16string word = words[i];
    for (;;) {
      // The blank goes out before the fit test, so a word that wraps leaves it on the old line and
      // starts flush with the left margin.
      if (i > 0) DrawAtPen(b, u" ", pen, top, color);
      const std::int32_t ww = b.TextWidth(word);
      if (pen + ww <= right) {
        DrawAtPen(b, word, pen, top, color);
        drawn = true;
        break;
      }
      // Until something has been drawn there is no line to leave, so an overlong first word begins
      // on the first line instead of below an empty one.
      if (drawn) {
        pen = left;
        top += th;
      }
      if (top + th > bottom) return;
      if (ww <= iw) {
        DrawAtPen(b, word, pen, top, color);
        drawn = true;
        break;
      }
      // The word is wider than a whole line and is cut. With 10 pixel characters and 52 pixels of
      // room, a first word of 12 characters comes out as 5, 5 and 2, the loop taking a new line
      // for each remainder.
      const std::int32_t n = FitTextLength(b, word, right - pen);
      // Not even one character fits; the rest of this word is skipped and the next one is tried.
      if (n == 0) break;
      DrawAtPen(b, std::u16string_view(word).substr(0, static_cast<std::size_t>(n)), pen, top,
                color);
      drawn = true;
      word.erase(0, static_cast<std::size_t>(n));
      if (top + th > bottom) return;
    }
    if (top + th > bottom) return;
  }
}

}  // namespace

// `percent` is the share of `color1`: 70 with channels 255 and 55 gives 178.5 + 16.5 = 195.
// Nothing is clamped, so it has to stay within 0 to 100.
std::int32_t BlendColors(std::int32_t color1, std::int32_t color2, std::int32_t percent) {
  const float p = static_cast<float>(percent) / 100.0f;
  auto mix = [p](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(std::lround(a * p + b * (1.0f - p)));
  };
  return platform::RGB(mix(platform::Red(color1), platform::Red(color2)),
                       mix(platform::Green(color1), platform::Green(color2)),
                       mix(platform::Blue(color1), platform::Blue(color2)));
}

// Bisects instead of measuring every prefix: `n` characters are known to fit, `bound` is the
// shortest length known to be too long, and `m` is the length tried next. If the whole text fits
// at once, `bound` is still 0 and the loop ends. For 12 characters of 10 pixels and a limit of 52
// it accepts 3, 4 and then 5.
std::int32_t FitTextLength(GridBackend& b, std::u16string_view text, std::int32_t limit) {
  std::size_t n = 0, bound = 0, m = text.size();
  std::int64_t width = 0;
  while (m > n) {
    const std::int32_t piece = b.TextWidth(text.substr(n, m - n));
    if (width + piece <= limit) {
      width += piece;
      n = m;
      m = bound;
    } else {
      bound = m;
      m = n + (m - n) / 2;
    }
  }
  return static_cast<std::int32_t>(n);
}

void DrawCellText(GridBackend& b, std::u16string_view text, std::int32_t x, std::int32_t y,
                  std::int32_t w, std::int32_t h, std::int32_t align, std::int32_t color) {
  const std::int32_t iw = w - 8;
  const std::int32_t ih = h - 4;
  if (iw <= 0 || ih <= 0 || text.empty()) return;
  const std::int32_t th = b.TextHeight(text);
  // Text taller than the space between the margins is left out entirely, not clipped.
  if (th > ih) return;
  const std::int32_t tw = b.TextWidth(text);
  if (tw > iw) {
    WrapCellText(b, text, x, y, iw, ih, h, tw, th, color);
    return;
  }
  // Any `align` other than 1 (centre) or 2 (right) means left. In a 60 pixel cell a 30 pixel text
  // starts at x + 4, x + 15 or x + 26.
  std::int32_t tx = x + 4;
  if (align == 1) tx += (iw - tw) / 2;
  if (align == 2) tx += iw - tw;
  b.DrawText(tx, y + 2 + (ih - th) / 2, text, color);
}

void DrawCheckBox(GridBackend& b, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::int32_t s, bool checked, std::int32_t frameColor) {
  if (w < s || h < s) return;
  const std::int32_t bx = x + (w - s) / 2;
  const std::int32_t by = y + (h - s) / 2;
  // Three nested squares, each painted over the last, leave a one pixel frame and a one pixel ring
  // around the white field.
  b.FillBox(bx, by, s, s, frameColor);
  b.FillBox(bx + 1, by + 1, s - 2, s - 2, kCheckRingColor);
  b.FillBox(bx + 2, by + 2, s - 4, s - 4, kWhite);
  if (!checked) return;
  // The tick's corner points, with both strokes at 45 degrees. For a size of 14, relative to the
  // box, it runs from (4, 7) down to (6, 9) and up to (10, 5); the loop repeats it one and two
  // pixels higher for thickness.
  const std::int32_t p1x = bx + s / 2 - 1, p1y = by + s - 5;
  const std::int32_t p0x = bx + 4, p0y = p1y - (p1x - bx - 4);
  const std::int32_t p2x = bx + s - 4, p2y = p1y - (bx + s - 4 - p1x);
  for (std::int32_t up = 0; up <= 2; ++up) {
    b.DrawLine(p0x, p0y - up, p1x, p1y - up, kTickColor);
    b.DrawLine(p1x, p1y - up, p2x, p2y - up, kTickColor);
  }
}

void DrawButtonFace(GridBackend& b, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h, std::int32_t color) {
  b.FillBox(x, y, w, h, kWhite);
  // Inset by one pixel, so the white box beneath remains as a rim.
  b.GradientBox(x + 1, y + 1, w - 2, h - 2, y, BlendColors(kWhite, color, 70), y + h, color);
}

void DrawComboArrow(GridBackend& b, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h) {
  if (w <= kComboArrowWidth || h <= 3) return;
  b.GradientBox(x + w - 13, y + 3, 11, h - 5, y, kArrowTopColor, y + h / 2, kArrowBottomColor);
  // The arrow is three lines, each a pixel shorter at both ends, narrowing to a tip at x + w - 8,
  // the middle column of the 11 pixel panel.
  const std::int32_t y0 = y + 3 + (h - 8) / 2;
  b.DrawLine(x + w - 10, y0, x + w - 6, y0, kArrowColor);
  b.DrawLine(x + w - 9, y0 + 1, x + w - 7, y0 + 1, kArrowColor);
  b.DrawLine(x + w - 8, y0 + 2, x + w - 8, y0 + 2, kArrowColor);
}

void DrawCell(GridData& grid, std::int32_t row, std::int32_t col) {
  // These are indexes into the visible entries, not pixels; a negative one means the line is not
  // on screen and nothing is drawn.
  const std::int32_t re = VisibleRowPosition(grid, row);
  const std::int32_t ce = VisibleColumnPosition(grid, col);
  if (re < 0 || ce < 0) return;
  const LayoutEntry& r = grid.visibleRows[static_cast<std::size_t>(re)];
  const LayoutEntry& c = grid.visibleCols[static_cast<std::size_t>(ce)];
  PaintCell(grid, row, col, {c.pos, r.pos, c.size, r.size});
}

// Paints the block as one large cell with the style and text of its first cell, even if that cell
// is scrolled away. The rectangle is only the on-screen part, so the text is laid out within what
// shows.
void DrawMergedBlock(GridData& grid, std::int32_t block) {
  if (block < 0 || static_cast<std::size_t>(block) >= grid.mergedBlocks.size()) return;
  const MergedBlock m = grid.mergedBlocks[static_cast<std::size_t>(block)];
  GridRect rect;
  if (!GetBlockRect(grid, m.firstRow, m.firstCol, m.lastRow, m.lastCol, rect)) return;
  PaintCell(grid, m.firstRow, m.firstCol, rect);
}

void DrawCellOrBlock(GridData& grid, std::int32_t row, std::int32_t col) {
  const std::int32_t block = FindMergedBlock(grid, row, col);
  if (block >= 0)
    DrawMergedBlock(grid, block);
  else
    DrawCell(grid, row, col);
}

// Frames the selection if there is one, else the merged block holding the current cell, else the
// cell itself. `selRect` is used as stored, so it must match the present layout.
void DrawFocusFrame(GridData& grid) {
  GridRect r;
  bool found = false;
  if (HasSelection(grid)) {
    r = grid.selRect;
    found = true;
  } else if (const std::int32_t block = FindMergedBlock(grid, grid.curRow, grid.curCol);
             block >= 0) {
    const MergedBlock& m = grid.mergedBlocks[static_cast<std::size_t>(block)];
    found = GetBlockRect(grid, m.firstRow, m.firstCol, m.lastRow, m.lastCol, r) != 0;
  }
  if (!found && !HasSelection(grid)) {
    const std::int32_t re = VisibleRowPosition(grid, grid.curRow);
    const std::int32_t ce = VisibleColumnPosition(grid, grid.curCol);
    if (re < 0 || ce < 0) return;
    const LayoutEntry& row = grid.visibleRows[static_cast<std::size_t>(re)];
    const LayoutEntry& col = grid.visibleCols[static_cast<std::size_t>(ce)];
    r = {col.pos, row.pos, col.size, row.size};
  }
  GridBackend& b = CurrentGridBackend();
  // Both outlines lie within the rectangle, so repainting the cell or block removes its frame.
  b.OutlineBox(r.x, r.y, r.width, r.height, grid.focusColor);
  b.OutlineBox(r.x + 1, r.y + 1, r.width - 2, r.height - 2, grid.focusColor);
}

void RedrawGrid(GridData& grid) {
  // Returns before the layout is rebuilt, so hit tests and single-cell repaints keep using the
  // previous one meanwhile.
  if (grid.redrawSuspended == 1) return;
  BuildVisibleLayout(grid);
  GridBackend& b = CurrentGridBackend();
  if (!b.StartDrawing(grid.surface)) return;
  b.FillBox(0, 0, grid.viewWidth, grid.viewHeight, grid.styles.empty() ? kWhite : grid.styles.front().backColor);
  // A block is painted when its first visible cell is reached and skipped afterwards; a fully
  // visible 3 by 2 block would otherwise be painted six times.
  std::vector<bool> blockDrawn(grid.mergedBlocks.size(), false);
  for (const LayoutEntry& row : grid.visibleRows) {
    for (const LayoutEntry& col : grid.visibleCols) {
      const std::int32_t block =
          grid.mergedBlocks.empty() ? -1 : FindMergedBlock(grid, row.number, col.number);
      if (block < 0) {
        DrawCell(grid, row.number, col.number);
      } else if (!blockDrawn[static_cast<std::size_t>(block)]) {
        blockDrawn[static_cast<std::size_t>(block)] = true;
        DrawMergedBlock(grid, block);
      }
    }
  }
  if (HasSelection(grid)) {
    // The layout was just rebuilt, so the stored rectangle may be out of date; both the blend here
    // and `DrawFocusFrame` below read it.
    UpdateSelectionRect(grid);
    b.BlendBox(grid.selRect.x, grid.selRect.y, grid.selRect.width, grid.selRect.height,
               grid.selectionColor);
  }
  if (!grid.visibleCols.empty()) {
    const LayoutEntry& last = grid.visibleCols.back();
    // A last column at 180 with a size of 60 in a 400 pixel view leaves a strip from 240, 160
    // wide.
    const std::int32_t from = last.pos + last.size;
    b.FillBox(from, 0, grid.viewWidth - from, grid.viewHeight, grid.emptyAreaColor);
  }
  if (!grid.visibleRows.empty()) {
    const LayoutEntry& last = grid.visibleRows.back();
    const std::int32_t from = last.pos + last.size;
    b.FillBox(0, from, grid.viewWidth, grid.viewHeight - from, grid.emptyAreaColor);
  }
  // Comes after the strips so that they cannot paint over the frame's edge.
  DrawFocusFrame(grid);
  b.StopDrawing();
  SyncScrollBars(grid);
}

// Does not scroll: a target outside the last layout becomes current but gets no frame. If drawing
// cannot be started, the current cell stays unchanged.
void MoveFocusTo(GridData& grid, std::int32_t row, std::int32_t col) {
  GridBackend& b = CurrentGridBackend();
  if (!b.StartDrawing(grid.surface)) return;
  // Wipes the old frame, and must run before `curRow` and `curCol` change because it finds the old
  // cell through them. A selection's frame and tint can reach beyond that cell and need
  // `RedrawGrid` to go.
  DrawCellOrBlock(grid, grid.curRow, grid.curCol);
  grid.curRow = row;
  grid.curCol = col;
  DrawFocusFrame(grid);
  b.StopDrawing();
}

void RedrawCurrentCell(GridData& grid) {
  GridBackend& b = CurrentGridBackend();
  if (!b.StartDrawing(grid.surface)) return;
  DrawCellOrBlock(grid, grid.curRow, grid.curCol);
  // Painting the cell has covered its frame, so the frame is drawn again.
  DrawFocusFrame(grid);
  b.StopDrawing();
}
