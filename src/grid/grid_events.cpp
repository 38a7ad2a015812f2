// The grid's event handler: keys, typed characters, the wheel, clicks,
// double clicks, drags that select or resize, hover cursors; and the moves
// of the current cell, the scrolled range and the selection end.
//
// What must stay true:
// 1. Hit tests and single-cell repaints read the layout of the last whole
//    repaint; every change of the visible range repaints the whole grid.
// 2. After an edit the record may be dead (a handler freed the grid inside
//    the editor's wait): nothing is drawn on it then, and the `EditGuard`
//    of the handling frees it on the way out.

#include <string>

#include "grid/grid.h"
#include "grid/grid_backend.h"
#include "grid/grid_events.h"
#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"
#include "platform/gui/events.h"

namespace {

// Turns surface events into changes of the grid record and decides what each change repaints.
// `HandleGridEvent` finds the record, guards it, reads the input and passes it to the handler for
// keys, clicks or mouse moves. Press, move and release work as one sequence through `dragKind` (0
// no drag, 1 a border is held, 2 selecting), the start point and the pressed entries. Line moves
// run through one `Move` over an `Axis`, and its result 1 becomes a whole repaint in the caller.
// The functions after the unnamed namespace work on a record, and the last ones look the record up
// from a surface number first.
constexpr std::int32_t kPageRows = 20;

constexpr std::int32_t kCursorArrow = 0;
constexpr std::int32_t kCursorCross = 1;
constexpr std::int32_t kCursorLeftRight = 7;
constexpr std::int32_t kCursorUpDown = 8;

std::int32_t RowSize(const GridData& g, std::int32_t row) {
  return g.rowHeights[static_cast<std::size_t>(row)];
}
std::int32_t ColSize(const GridData& g, std::int32_t col) {
  return g.colWidths[static_cast<std::size_t>(col)];
}

// One move along rows or columns; the four public moves differ only in
// these fields.
struct Axis {
  // Pointers to members, not values: one constant Axis serves every record, and `Move` reads and
  // writes the live fields through it.
  std::int32_t GridData::*current;
  std::int32_t GridData::*scrolled;
  std::int32_t GridData::*selectionEnd;
  std::int32_t GridData::*limitCurrent;  // also the limit of the selection end
  std::int32_t GridData::*limitScroll;
  // Chooses both the search direction in `Step` and the side of the limit on which a line may
  // still move.
  bool forward;
  bool rows;
};

// The other coordinate is the current cell's in every mode. It matters only with skipBlocks, where
// it decides which merged block the line belongs to.
std::int32_t Step(const GridData& g, const Axis& a, std::int32_t line, bool skipBlocks) {
  if (a.rows)
    return a.forward ? NextVisibleRow(g, line, g.curCol, skipBlocks)
                     : PrevVisibleRow(g, line, g.curCol, skipBlocks);
  return a.forward ? NextVisibleColumn(g, g.curRow, line, skipBlocks)
                   : PrevVisibleColumn(g, g.curRow, line, skipBlocks);
}

// Steps over shown lines until count is used up or the limit is reached, then stores the line
// according to the mode. A result of 0 means that no whole repaint is needed, not that nothing
// moved.
std::int32_t Move(GridData& g, std::int32_t count, std::int32_t mode, const Axis& a) {
  // Without a selection the end fields may be 0, so both ends are first put on the current cell;
  // the steps then start from there and not from the header.
  if (mode == kMoveSelectionEnd && !HasSelection(g)) SetGridSelection(g, -1, -1, -1, -1);
  std::int32_t line = 0;
  std::int32_t limit = 0;
  switch (mode) {
    case kMoveCurrent: line = g.*a.current; limit = g.*a.limitCurrent; break;
    case kMoveScroll: line = g.*a.scrolled; limit = g.*a.limitScroll; break;
    case kMoveSelectionEnd: line = g.*a.selectionEnd; limit = g.*a.limitCurrent; break;
    default: return 0;
  }
  // Strict comparison: a line already on its limit takes no further step.
  auto within = [&](std::int32_t l) { return a.forward ? l < limit : l > limit; };
  if (count <= 0 || !within(line)) return 0;
  for (std::int32_t i = 0; i < count && within(line); ++i) {
    // Only the current cell jumps over a merged block as one cell; scrolling and the selection end
    // go line by line.
    const std::int32_t next = Step(g, a, line, mode == kMoveCurrent);
    if (next < 0) break;
    line = next;
  }
  // Gives the top row or left column needed to show the line; it stores nothing.
  auto intoView = [&](std::int32_t l) {
    return a.rows ? TopRowForRow(g, l) : LeftColumnForColumn(g, l);
  };
  switch (mode) {
    case kMoveScroll:
      if (line == g.*a.scrolled) return 0;
      g.*a.scrolled = line;
      return 1;
    case kMoveSelectionEnd:
      if (line == g.*a.selectionEnd) return 0;
      g.*a.selectionEnd = line;
      // The view follows the selection end, so a selection can grow past what is on screen.
      g.*a.scrolled = intoView(line);
      return 1;
    default: {
      if (line == g.*a.current) return 0;
      const std::int32_t first = intoView(line);
      // When the view has to scroll, the cell is stored here and the caller's whole repaint draws
      // it. Otherwise `MoveFocusTo` handles the change of cell, and 0 spares the whole repaint.
      if (first != g.*a.scrolled) {
        g.*a.scrolled = first;
        g.*a.current = line;
        return 1;
      }
      if (a.rows)
        MoveFocusTo(g, line, g.curCol);
      else
        MoveFocusTo(g, g.curRow, line);
      return 0;
    }
  }
}

// The current cell and the selection end may go back to the first shown row, frozen ones included,
// while scrolling stops at the first row after the frozen ones.
constexpr Axis kUp{&GridData::curRow,          &GridData::topRow,         &GridData::selEndRow,
                   &GridData::firstVisibleRow, &GridData::firstScrollRow, false, true};
// Scrolling ends at `maxTopRow`, which `ComputeAxisLimits` sets, and not at the last row; the cell
// itself can go on to the last shown row.
constexpr Axis kDown{&GridData::curRow,         &GridData::topRow,    &GridData::selEndRow,
                     &GridData::lastVisibleRow, &GridData::maxTopRow, true, true};
constexpr Axis kLeft{&GridData::curCol,          &GridData::leftCol,        &GridData::selEndCol,
                     &GridData::firstVisibleCol, &GridData::firstScrollCol, false, false};
constexpr Axis kRight{&GridData::curCol,         &GridData::leftCol,    &GridData::selEndCol,
                      &GridData::lastVisibleCol, &GridData::maxLeftCol, true, false};

using MoveFn = std::int32_t (*)(GridData&, std::int32_t, std::int32_t);

void MoveAndRepaint(GridData& g, MoveFn move, std::int32_t count, std::int32_t mode) {
  if (move(g, count, mode) == 1) RedrawGrid(g);
}

// Takes indexes into the visible lists, not row and column numbers. Index 0 is the header and -1 a
// point that hit no line, so both must be at least 1.
bool IsDataEntry(std::int32_t rowEntry, std::int32_t colEntry) {
  return rowEntry >= 1 && colEntry >= 1;
}

// Delete and Backspace empty an editable cell and tell the owner.
void ClearCurrentCell(GridData& g) {
  // `CurrentStyle` is read right after this, so the cell's style has to be selected first.
  SelectCellStyle(g, g.curRow, g.curCol);
  if (CurrentStyle(g).editable == 0) return;
  // The event's arguments do not carry the cell, so its row and column are stored in the record
  // before the event is posted.
  g.changedRow = g.curRow;
  g.changedCol = g.curCol;
  SetCellText(g.surface, g.curRow, g.curCol, u"");
  CurrentGridBackend().PostEvent(GridCellChanged, g.window, g.surface, 0);
  RedrawCurrentCell(g);
}

// Edits the current cell once it is in view; false when the record died
// meanwhile (then nothing more may be done with it).
bool EditInView(GridData& g, std::u16string_view typed, bool byEnter, bool byClick) {
  // FocusCell refuses a cell that is out of range or has no size; nothing is edited then, and the
  // result is true because the record is still alive.
  if (FocusCell(g, g.curRow, g.curCol, false) != 1) return true;
  const std::int32_t repaint = EditCurrentCell(g, typed, byEnter, byClick);
  // Must come before the repaint: the edit runs its own wait loop, in which a handler may have
  // freed the grid.
  if (g.dead) return false;
  if (repaint == 1) RedrawGrid(g);
  return true;
}

// Without modifiers the arrows move the current cell, Shift moves the selection end, Ctrl jumps to
// an outer cell, and both together take the selection end to the limit.
void KeyDown(GridData& g, std::int32_t key, bool shift, bool ctrl) {
  // Runs before the key is looked at, so every key without Shift or Ctrl drops the selection, even
  // one with no case below.
  if (!shift && !ctrl) ClearSelection(g);
  const bool both = shift && ctrl;
  switch (platform::ToVirtualKey(key)) {
    case platform::VirtualKey::Left:
      // The column count serves as a step count that is large enough for any position: `Move`
      // stops at its limit long before or exactly then. Ctrl alone goes to the first scrolled
      // column, while plain steps can enter the frozen ones.
      if (both) MoveAndRepaint(g, MoveLeft, g.colCount, kMoveSelectionEnd);
      else if (shift) MoveAndRepaint(g, MoveLeft, 1, kMoveSelectionEnd);
      else if (ctrl) FocusCell(g, g.curRow, g.firstScrollCol, true);
      else MoveAndRepaint(g, MoveLeft, 1, kMoveCurrent);
      break;
    case platform::VirtualKey::Right:
      if (both) MoveAndRepaint(g, MoveRight, g.colCount, kMoveSelectionEnd);
      else if (shift) MoveAndRepaint(g, MoveRight, 1, kMoveSelectionEnd);
      else if (ctrl) FocusCell(g, g.curRow, g.lastVisibleCol, true);
      else MoveAndRepaint(g, MoveRight, 1, kMoveCurrent);
      break;
    case platform::VirtualKey::Up:
      if (both) MoveAndRepaint(g, MoveUp, g.rowCount, kMoveSelectionEnd);
      else if (shift) MoveAndRepaint(g, MoveUp, 1, kMoveSelectionEnd);
      else if (ctrl) FocusCell(g, g.firstScrollRow, g.curCol, true);
      else MoveAndRepaint(g, MoveUp, 1, kMoveCurrent);
      break;
    case platform::VirtualKey::Down:
      if (both) MoveAndRepaint(g, MoveDown, g.rowCount, kMoveSelectionEnd);
      else if (shift) MoveAndRepaint(g, MoveDown, 1, kMoveSelectionEnd);
      else if (ctrl) FocusCell(g, g.lastVisibleRow, g.curCol, true);
      else MoveAndRepaint(g, MoveDown, 1, kMoveCurrent);
      break;
    // Home and End act only with Ctrl; with Shift added they make two moves, one per direction,
    // since an Axis covers just one.
    case platform::VirtualKey::Home:
      if (both) {
        MoveAndRepaint(g, MoveUp, g.rowCount, kMoveSelectionEnd);
        MoveAndRepaint(g, MoveLeft, g.colCount, kMoveSelectionEnd);
      } else if (ctrl && !shift) {
        FocusCell(g, g.firstScrollRow, g.firstScrollCol, true);
      }
      break;
    case platform::VirtualKey::End:
      if (both) {
        MoveAndRepaint(g, MoveDown, g.rowCount, kMoveSelectionEnd);
        MoveAndRepaint(g, MoveRight, g.colCount, kMoveSelectionEnd);
      } else if (ctrl && !shift) {
        FocusCell(g, g.lastVisibleRow, g.lastVisibleCol, true);
      }
      break;
    case platform::VirtualKey::PageUp:
      // A page is a fixed number of shown rows, whatever the height of the view. With rows 1 to 50
      // shown, PageDown on row 45 ends on row 50.
      if (!ctrl) MoveAndRepaint(g, MoveUp, kPageRows, shift ? kMoveSelectionEnd : kMoveCurrent);
      break;
    case platform::VirtualKey::PageDown:
      if (!ctrl)
        MoveAndRepaint(g, MoveDown, kPageRows, shift ? kMoveSelectionEnd : kMoveCurrent);
      break;
    case platform::VirtualKey::Tab:
      // In the last shown column the cell stays where it is; there is no wrap to the next row.
      if (!shift && !ctrl) MoveAndRepaint(g, MoveRight, 1, kMoveCurrent);
      break;
    case platform::VirtualKey::Delete:
    case platform::VirtualKey::Backspace:
      if (!shift && !ctrl) ClearCurrentCell(g);
      break;
    case platform::VirtualKey::Enter:
      // The result can be dropped because nothing after this touches the record before the guard
      // of `HandleGridEvent` goes.
      if (!shift && !ctrl) EditInView(g, u"", true, false);
      break;
    default: break;
  }
}

// Encodes one code point as UTF-16, for example U+1F600 as the pair D83D DE00.
std::u16string CharacterText(char32_t c) {
  std::u16string text;
  if (c >= 0x10000) {
    // Leaves at most 20 bits for a valid code point; the upper ten go into the high surrogate and
    // the lower ten into the low one. For U+1F600 that is 0xF600, split into 0x3D and 0x200.
    c -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

// On a data cell this starts the same edit as Enter; on a header border it fits the line to its
// content.
void DoubleClick(GridData& g, std::int32_t x, std::int32_t y) {
  const std::int32_t re = FindVisibleRowAtY(g, y);
  const std::int32_t ce = FindVisibleColumnAtX(g, x);
  if (IsDataEntry(re, ce)) {
    ClearSelection(g);
    // Edits the current cell, not the entry that was hit; it counts on an earlier press having
    // made that cell current.
    EditInView(g, u"", true, false);
    return;
  }
  if (const std::int32_t col = FindColumnBorderAt(g, x, y); col >= 0) {
    // The border test gives an index into the visible list, which must be turned into a column
    // number. With left column 5 and nothing frozen, index 1 is column 5.
    AutoSizeColumn(g.surface, g.visibleCols[static_cast<std::size_t>(col)].number);
  } else if (const std::int32_t row = FindRowBorderAt(g, x, y); row >= 0) {
    AutoSizeRow(g.surface, g.visibleRows[static_cast<std::size_t>(row)].number);
  }
}

void ButtonDown(GridData& g, std::int32_t x, std::int32_t y) {
  // Stored for presses on headers too, because `ResizeByDrag` measures the distance from this
  // point.
  g.dragStartX = x;
  g.dragStartY = y;
  g.downRowEntry = FindVisibleRowAtY(g, y);
  g.downColEntry = FindVisibleColumnAtX(g, x);
  // A press on a header or outside the lines keeps the selection and the current cell; what it
  // starts is decided by the next mouse move.
  if (!IsDataEntry(g.downRowEntry, g.downColEntry)) return;
  ClearSelection(g);
  FocusCell(g, g.visibleRows[static_cast<std::size_t>(g.downRowEntry)].number,
            g.visibleCols[static_cast<std::size_t>(g.downColEntry)].number, true);
}

// Serves drags that begin on a header. Kind 2 makes the following moves extend this selection
// instead of starting it again, and the first corner becomes the current cell.
void SelectAndRepaint(GridData& g, std::int32_t row, std::int32_t col, std::int32_t endRow,
                      std::int32_t endCol) {
  g.dragKind = 2;
  SetGridSelection(g, row, col, endRow, endCol);
  RedrawGrid(g);
}

void MouseMove(GridData& g, std::int32_t x, std::int32_t y, std::int32_t buttons) {
  // Only the left button alone counts as a drag; with another button state the move just updates
  // the cursor.
  if (buttons != platform::LeftButton) {
    // Ends a selecting drag as well: `ButtonUp` resets only kind 1.
    g.dragKind = 0;
    UpdateHoverCursor(g, x, y);
    return;
  }
  if (g.dragKind == 2) {
    if (ExtendSelectionToPoint(g, x, y) == 1) RedrawGrid(g);
    return;
  }
  if (g.dragKind != 0) return;  // a border is held; the release resizes
  const std::int32_t re = FindVisibleRowAtY(g, y);
  const std::int32_t ce = FindVisibleColumnAtX(g, x);
  if (IsDataEntry(re, ce)) {
    // The pointer must leave the pressed cell before a selection starts, so a slight shake of the
    // mouse still ends as a click that can open the editor.
    if (g.downRowEntry >= 0 && g.downColEntry >= 0 &&
        (g.downRowEntry != re || g.downColEntry != ce)) {
      g.dragKind = 2;
      // Both ends start on the current cell, which `HasSelection` still counts as no selection;
      // the next move extends it.
      SetGridSelection(g, -1, -1, -1, -1);
    }
  } else if (FindColumnBorderAt(g, x, y) >= 0 || FindRowBorderAt(g, x, y) >= 0) {
    // Borders are tested before the header cases because they lie inside the headers; otherwise a
    // resize would select the whole line.
    g.dragKind = 1;
  } else if (re == 0 && ce >= 1) {
    // A drag on a column header selects that column from the first to the last shown row; the row
    // header and the corner work alike for a row and the whole grid.
    const std::int32_t col = g.visibleCols[static_cast<std::size_t>(ce)].number;
    SelectAndRepaint(g, g.firstVisibleRow, col, g.lastVisibleRow, col);
  } else if (ce == 0 && re >= 1) {
    const std::int32_t row = g.visibleRows[static_cast<std::size_t>(re)].number;
    SelectAndRepaint(g, row, g.firstVisibleCol, row, g.lastVisibleCol);
  } else if (re == 0 && ce == 0) {
    SelectAndRepaint(g, g.firstVisibleRow, g.firstVisibleCol, g.lastVisibleRow,
                     g.lastVisibleCol);
  }
}

void ButtonUp(GridData& g, std::int32_t x, std::int32_t y) {
  // Kind 0 means that no drag came between press and release, so this is a plain click.
  if (g.dragKind == 0) {
    // Compares line numbers, not list indexes, so the editor opens only if the release lies on the
    // current cell.
    if (RowAtY(g, y) == g.curRow && ColumnAtX(g, x) == g.curCol) {
      const std::int32_t repaint = EditCurrentCell(g, u"", false, true);
      if (g.dead) return;
      if (repaint == 1) RedrawGrid(g);
    }
  } else if (g.dragKind == 1) {
    // Needs the start point, which is therefore reset only below.
    ResizeByDrag(g, x, y);
    RedrawGrid(g);
    g.dragKind = 0;
  }
  g.dragStartX = 0;
  g.dragStartY = 0;
  // -1 tells `MouseMove` that no press is known, so no cell selection starts from an old one.
  g.downRowEntry = -1;
  g.downColEntry = -1;
}

// The column (or row) a border drag resizes: the entry's own line, or,
// when the press lay beyond the entry's far edge, the first collapsed line
// after it, passing over hidden ones, when one comes before any shown line.
std::int32_t LineToResize(const std::vector<std::int32_t>& sizes, std::int32_t line,
                          bool beyond) {
  if (!beyond) return line;
  for (std::size_t i = static_cast<std::size_t>(line) + 1; i < sizes.size(); ++i) {
    if (sizes[i] == 0) return static_cast<std::int32_t>(i);
    if (sizes[i] > 0) break;
  }
  return line;
}

}  // namespace

// With rows 3 to 5 merged, a search from row 4 starts at row 2 when blocks are skipped and at row
// 3 otherwise.
std::int32_t PrevVisibleRow(const GridData& g, std::int32_t row, std::int32_t col,
                            bool skipBlocks) {
  std::int32_t start = row - 1;
  if (skipBlocks)
    if (const std::int32_t b = FindMergedBlock(g, row, col); b >= 0)
      start = g.mergedBlocks[static_cast<std::size_t>(b)].firstRow - 1;
  // The start is cut to the last row, so the size lookup stays in range, and the loop ends at 1,
  // so the header is never a result.
  for (std::int32_t r = std::min(start, g.rowCount); r >= 1; --r)
    if (RowSize(g, r) > 0) return r;
  return -1;
}

// Mirror of the search upward: a block is left past its last row, and a start below 1 is raised to
// 1 to keep the header out.
std::int32_t NextVisibleRow(const GridData& g, std::int32_t row, std::int32_t col,
                            bool skipBlocks) {
  std::int32_t start = row + 1;
  if (skipBlocks)
    if (const std::int32_t b = FindMergedBlock(g, row, col); b >= 0)
      start = g.mergedBlocks[static_cast<std::size_t>(b)].lastRow + 1;
  for (std::int32_t r = std::max(start, 1); r <= g.rowCount; ++r)
    if (RowSize(g, r) > 0) return r;
  return -1;
}

// Here the row only serves to find the merged block; the search runs along the columns.
std::int32_t PrevVisibleColumn(const GridData& g, std::int32_t row, std::int32_t col,
                               bool skipBlocks) {
  std::int32_t start = col - 1;
  if (skipBlocks)
    if (const std::int32_t b = FindMergedBlock(g, row, col); b >= 0)
      start = g.mergedBlocks[static_cast<std::size_t>(b)].firstCol - 1;
  for (std::int32_t c = std::min(start, g.colCount); c >= 1; --c)
    if (ColSize(g, c) > 0) return c;
  return -1;
}

// From a merged block the search starts after its last column, whichever of its columns the cell
// lies in.
std::int32_t NextVisibleColumn(const GridData& g, std::int32_t row, std::int32_t col,
                               bool skipBlocks) {
  std::int32_t start = col + 1;
  if (skipBlocks)
    if (const std::int32_t b = FindMergedBlock(g, row, col); b >= 0)
      start = g.mergedBlocks[static_cast<std::size_t>(b)].lastCol + 1;
  for (std::int32_t c = std::max(start, 1); c <= g.colCount; ++c)
    if (ColSize(g, c) > 0) return c;
  return -1;
}

std::int32_t MoveUp(GridData& g, std::int32_t count, std::int32_t mode) {
  return Move(g, count, mode, kUp);
}
std::int32_t MoveDown(GridData& g, std::int32_t count, std::int32_t mode) {
  return Move(g, count, mode, kDown);
}
std::int32_t MoveLeft(GridData& g, std::int32_t count, std::int32_t mode) {
  return Move(g, count, mode, kLeft);
}
std::int32_t MoveRight(GridData& g, std::int32_t count, std::int32_t mode) {
  return Move(g, count, mode, kRight);
}

std::int32_t SetGridSelection(GridData& g, std::int32_t row, std::int32_t col,
                              std::int32_t endRow, std::int32_t endCol) {
  // Drops the old end and rectangle but keeps the current cell, which the -1 arguments below refer
  // to.
  if (HasSelection(g)) {
    g.selEndRow = 0;
    g.selEndCol = 0;
    g.selRect = {};
  }
  // The -1 values are replaced before the range check, which would refuse them.
  if (row == -1) row = g.curRow;
  if (endRow == -1) endRow = g.curRow;
  if (col == -1) col = g.curCol;
  if (endCol == -1) endCol = g.curCol;
  auto rowOk = [&](std::int32_t r) { return r >= 0 && r <= g.rowCount; };
  auto colOk = [&](std::int32_t c) { return c >= 0 && c <= g.colCount; };
  if (!rowOk(row) || !rowOk(endRow) || !colOk(col) || !colOk(endCol)) return 1;
  // The cell and the end must be stored before the rectangle is computed, since
  // `UpdateSelectionRect` reads all four fields.
  g.curRow = row;
  g.curCol = col;
  g.selEndRow = endRow;
  g.selEndCol = endCol;
  UpdateSelectionRect(g);
  return 0;
}

void ClearSelection(GridData& g) {
  // Asked before the fields are zeroed, because the answer comes from them. The zeroing happens in
  // any case: an end lying on the current cell does not count as a selection but must go too.
  const bool had = HasSelection(g);
  g.selEndRow = 0;
  g.selEndCol = 0;
  g.selRect = {};
  if (had) RedrawGrid(g);
}

// Returns 0 and changes nothing when the cell is out of range or its row or column has no size
// above 0, otherwise 1. It does its own repainting.
std::int32_t FocusCell(GridData& g, std::int32_t row, std::int32_t col, bool makeCurrent) {
  if (row < 0 || row > g.rowCount || col < 0 || col > g.colCount) return 0;
  // Relies on the range check before it: `RowSize` and `ColSize` index without one.
  if (RowSize(g, row) <= 0 || ColSize(g, col) <= 0) return 0;
  const std::int32_t top = TopRowForRow(g, row);
  const std::int32_t left = LeftColumnForColumn(g, col);
  if (top != g.topRow || left != g.leftCol) {
    g.topRow = top;
    g.leftCol = left;
    // Set before the repaint, so that the new current cell is drawn in the same pass.
    if (makeCurrent) {
      g.curRow = row;
      g.curCol = col;
    }
    RedrawGrid(g);
  } else {
    MoveFocusTo(g, row, col);
  }
  return 1;
}

std::int32_t ExtendSelectionToPoint(GridData& g, std::int32_t x, std::int32_t y) {
  std::int32_t scrolled = 0;
  // Outside the view the end moves on its own, faster when the pointer is farther away: y = -30
  // moves it one row, y = -31 ten. The columns use 40 pixels as the threshold.
  if (y < 0)
    scrolled |= MoveUp(g, y < -30 ? 10 : 1, kMoveSelectionEnd);
  else if (y > g.viewHeight)
    scrolled |= MoveDown(g, y - g.viewHeight > 30 ? 10 : 1, kMoveSelectionEnd);
  if (x < 0)
    scrolled |= MoveLeft(g, x < -40 ? 10 : 1, kMoveSelectionEnd);
  else if (x > g.viewWidth)
    scrolled |= MoveRight(g, x - g.viewWidth > 40 ? 10 : 1, kMoveSelectionEnd);
  // The hit test still reads the layout from before the scrolling above, and gives -1 for a point
  // off the lines.
  const std::int32_t r = RowAtY(g, y);
  const std::int32_t c = ColumnAtX(g, x);
  // A selection end moved by the scrolling above needs its repaint too.
  if (r == g.selEndRow && c == g.selEndCol) return scrolled;
  // Header (0) and miss (-1) leave the end as it is in this direction.
  if (c > 0 && c != g.selEndCol) {
    if (c > g.selEndCol)
      MoveRight(g, c - g.selEndCol, kMoveSelectionEnd);
    else
      MoveLeft(g, g.selEndCol - c, kMoveSelectionEnd);
    // The move above serves to scroll the column into view, but it counts shown columns only and
    // can run too far. From column 2 to 5 with column 3 hidden, three steps reach 6; this puts the
    // end back on 5.
    g.selEndCol = c;
  }
  if (r > 0 && r != g.selEndRow) {
    if (r > g.selEndRow)
      MoveDown(g, r - g.selEndRow, kMoveSelectionEnd);
    else
      MoveUp(g, g.selEndRow - r, kMoveSelectionEnd);
    g.selEndRow = r;
  }
  return 1;
}

void ResizeByDrag(GridData& g, std::int32_t x, std::int32_t y) {
  // A press and release on the same point leaves the sizes alone.
  if (x == g.dragStartX && y == g.dragStartY) return;
  // The border is looked up where the press was, since the pointer has left it by now.
  const std::int32_t colEntry = FindColumnBorderAt(g, g.dragStartX, g.dragStartY);
  const std::int32_t rowEntry = FindRowBorderAt(g, g.dragStartX, g.dragStartY);
  const std::int32_t cursor = CurrentGridBackend().Cursor(g.surface);
  // Needs a built layout: `front` requires an entry, and `BuildAxis` puts the header line into
  // each list.
  const LayoutEntry& headerRow = g.visibleRows.front();
  const LayoutEntry& headerCol = g.visibleCols.front();
  // The release must still lie within the header row and the cursor still show the resize shape,
  // or the width stays.
  if (colEntry >= 0 && headerRow.pos <= y && y < headerRow.pos + headerRow.size &&
      cursor == kCursorLeftRight) {
    const LayoutEntry& e = g.visibleCols[static_cast<std::size_t>(colEntry)];
    // The border test reaches a few pixels past the edge. With pos 100 and size 50, a press at 153
    // looks for a collapsed column behind the edge, one at 148 takes the column itself.
    const std::int32_t col = LineToResize(g.colWidths, e.number, e.pos + e.size < g.dragStartX);
    // The width stops at 0, which means collapsed, because a negative size would mean hidden. A
    // column of 80 dragged 100 to the left becomes 0.
    StoreColumnWidth(g, col, std::max(0, ColSize(g, col) + (x - g.dragStartX)));
  }
  if (rowEntry >= 0 && headerCol.pos <= x && x < headerCol.pos + headerCol.size &&
      cursor == kCursorUpDown) {
    const LayoutEntry& e = g.visibleRows[static_cast<std::size_t>(rowEntry)];
    const std::int32_t row = LineToResize(g.rowHeights, e.number, e.pos + e.size < g.dragStartY);
    StoreRowHeight(g, row, std::max(0, RowSize(g, row) + (y - g.dragStartY)));
  }
}

void UpdateHoverCursor(GridData& g, std::int32_t x, std::int32_t y) {
  GridBackend& b = CurrentGridBackend();
  const std::int32_t wx = b.WindowMouseX(g.window);
  const std::int32_t wy = b.WindowMouseY(g.window);
  if (wx != platform::NoPosition && wy != platform::NoPosition) {
    // The surface's place in its window: window position 130 and surface position 30 give an
    // offset of 100. Without a known mouse position the last offsets stay.
    g.surfaceOffsetX = wx - x;
    g.surfaceOffsetY = wy - y;
  }
  std::int32_t shape = kCursorArrow;
  // Near the corner both tests can succeed; the column border then wins, as it does in
  // `DoubleClick`.
  if (FindColumnBorderAt(g, x, y) >= 0) {
    shape = kCursorLeftRight;
  } else if (FindRowBorderAt(g, x, y) >= 0) {
    shape = kCursorUpDown;
  } else {
    const std::int32_t re = FindVisibleRowAtY(g, y);
    const std::int32_t ce = FindVisibleColumnAtX(g, x);
    if (IsDataEntry(re, ce)) {
      // This changes the selected style to that of the hovered cell, so code that needs another
      // cell's style has to select it again, as `ClearCurrentCell` does.
      SelectCellStyle(g, g.visibleRows[static_cast<std::size_t>(re)].number,
                      g.visibleCols[static_cast<std::size_t>(ce)].number);
      shape = CurrentStyle(g).cellType == CellText ? kCursorCross : kCursorArrow;
    }
  }
  b.SetCursor(g.surface, shape);
}

std::int32_t HandleGridEvent(std::int32_t surface, std::int32_t eventType) {
  GridData* found = FindGrid(surface);
  if (found == nullptr) return 0;
  GridData& g = *found;
  // Has to exist before a handler runs and outlive it: handlers still read `dead` after an edit in
  // which the grid was freed.
  EditGuard guard(g);
  // A copy taken before the handler starts, so its values stay the same while an edit waits and
  // other events arrive.
  const platform::SurfaceInput in = CurrentGridBackend().SurfaceInput(surface);
  switch (eventType) {
    case platform::KeyDown:
      KeyDown(g, in.key, (in.modifiers & platform::ModifierShift) != 0,
              (in.modifiers & platform::ModifierControl) != 0);
      break;
    case platform::Input:
      ClearSelection(g);
      EditInView(g, CharacterText(in.character), false, false);
      break;
    case platform::MouseWheel:
      // Negative steps scroll down, one row each, and are negated because `Move` refuses a count
      // below 1. The current cell does not move.
      if (in.wheelSteps < 0) MoveAndRepaint(g, MoveDown, -in.wheelSteps, kMoveScroll);
      if (in.wheelSteps > 0) MoveAndRepaint(g, MoveUp, in.wheelSteps, kMoveScroll);
      break;
    case platform::LeftDoubleClick: DoubleClick(g, in.mouseX, in.mouseY); break;
    case platform::LeftButtonDown: ButtonDown(g, in.mouseX, in.mouseY); break;
    case platform::MouseMove: MouseMove(g, in.mouseX, in.mouseY, in.buttons); break;
    case platform::LeftButtonUp: ButtonUp(g, in.mouseX, in.mouseY); break;
    // A right click would show `popupMenu`, which no operation sets.
    default: break;
  }
  return 0;
}

// The entry points by surface number do nothing when no grid belongs to it, and they repaint as
// the keys do.
void GridMoveUp(std::int32_t surface, std::int32_t count, std::int32_t mode) {
  if (GridData* g = FindGrid(surface)) MoveAndRepaint(*g, MoveUp, count, mode);
}
void GridMoveDown(std::int32_t surface, std::int32_t count, std::int32_t mode) {
  if (GridData* g = FindGrid(surface)) MoveAndRepaint(*g, MoveDown, count, mode);
}
void GridMoveLeft(std::int32_t surface, std::int32_t count, std::int32_t mode) {
  if (GridData* g = FindGrid(surface)) MoveAndRepaint(*g, MoveLeft, count, mode);
}
void GridMoveRight(std::int32_t surface, std::int32_t count, std::int32_t mode) {
  if (GridData* g = FindGrid(surface)) MoveAndRepaint(*g, MoveRight, count, mode);
}

// 0 stands both for an unknown surface and for a cell that cannot be focused.
std::int32_t FocusGridCell(std::int32_t surface, std::int32_t row, std::int32_t col,
                           bool makeCurrent) {
  GridData* g = FindGrid(surface);
  return g == nullptr ? 0 : FocusCell(*g, row, col, makeCurrent);
}

void ClearGridSelection(std::int32_t surface) {
  if (GridData* g = FindGrid(surface)) ClearSelection(*g);
}
