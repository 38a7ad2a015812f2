// The grid's in-place editor: check boxes toggle, buttons report to the
// owner, text cells open the edit field and combo cells the drop-down list
// over the cell, with a wait loop of the editor's own until the edit ends.
//
// What must stay true:
// 1. While the loop runs the surface is disabled (clicks on the grid reach
//    the owner window as window clicks) and the owner window carries the
//    editor's shortcuts; both are undone whatever ends the loop.
// 2. Events the loop takes but does not own reach the owner afterwards: the
//    event that ended it from elsewhere (a click outside the grid, another
//    control, a close request) and every custom event are posted again,
//    without running their handlers a second time.
// 3. A grid freed by a handler while the loop runs stores and posts nothing
//    for the edit; its record lives on until the edit has returned.

#include <algorithm>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_backend.h"
#include "grid/grid_events.h"
#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"
#include "platform/gui/events.h"
#include "values/number_text.h"

namespace {

constexpr std::int32_t kMinListRows = 3;
constexpr std::int32_t kMaxListRows = 30;

// Stores a new text in the cell and tells the owner.
void StoreChange(GridData& g, std::int32_t row, std::int32_t col, std::u16string_view text) {
  g.changedRow = row;
  g.changedCol = col;
  SetCellText(g.surface, row, col, text);
  CurrentGridBackend().PostEvent(GridCellChanged, g.window, g.surface, 0);
  RedrawCurrentCell(g);
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t c) -> char16_t {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool MatchesAnItem(const CellStyle& style, std::u16string_view text) {
  return std::any_of(style.items.begin(), style.items.end(),
                     [&](const std::u16string& item) { return EqualIgnoringCase(item, text); });
}

// Where the drop-down list goes, in surface coordinates: below the cell
// when it fits, else shortened to the view's bottom when the cell lies in
// the upper half, else above the cell.
GridRect ListPlace(const GridData& g, const GridRect& cell, std::size_t items) {
  const std::int32_t rows = std::clamp(static_cast<std::int32_t>(items) - 1, kMinListRows,
                                       kMaxListRows);
  const std::int32_t lh = rows * cell.height;
  const std::int32_t cy = cell.y;
  const std::int32_t h = cell.height;
  if (cy + h + lh <= g.viewHeight) return {cell.x, cy + h, cell.width, lh};
  if (cy < g.viewHeight / 2) return {cell.x, cy + h, cell.width, g.viewHeight - cy - h};
  if (lh > cy) return {cell.x, 0, cell.width, cy};
  return {cell.x, cy - lh, cell.width, lh};
}

struct LoopEnd {
  std::int32_t command = 0;
  bool clickedInside = false;
  std::int32_t clickRow = -1;
  std::int32_t clickCol = -1;
  platform::Event ending;                 // the event that ended the loop
  std::vector<platform::Event> custom;    // custom events taken meanwhile
};

// The editor's wait loop: takes one event at a time until one ends the edit.
LoopEnd RunEditLoop(GridData& g, std::int32_t control, bool isList) {
  GridBackend& b = CurrentGridBackend();
  LoopEnd end;
  for (;;) {
    const platform::Event e = b.WaitEvent();
    if (e.kind == platform::ShortcutEvent && e.window == g.window &&
        e.command >= EditCancel && e.command <= EditStorePageDown) {
      end.command = e.command;
      return end;
    }
    if (e.kind == platform::LeftClickEvent || e.kind == platform::RightClickEvent) {
      end.ending = e;
      end.command = EditStoreElsewhere;
      // The surface is disabled, so a click on the grid arrives as a click
      // on the owner window; it is mapped back to a cell.
      if (e.window == g.window && e.windowX != platform::NoPosition) {
        const std::int32_t mx = e.windowX - g.surfaceOffsetX;
        const std::int32_t my = e.windowY - g.surfaceOffsetY;
        if (mx >= 0 && mx <= g.viewWidth && my >= 0 && my <= g.viewHeight) {
          end.command = EditStoreByClick;
          end.clickedInside = true;
          end.clickRow = RowAtY(g, my);
          end.clickCol = ColumnAtX(g, mx);
        }
      }
      return end;
    }
    // A close request is the owner's, wherever the pointer is.
    if (e.kind == platform::CloseWindowEvent) {
      end.ending = e;
      end.command = EditStoreElsewhere;
      return end;
    }
    if (e.kind == platform::ControlEvent) {
      if (e.control == control) {
        if (isList && e.type == platform::LeftDoubleClick) {
          end.command = EditStoreByClick;
          return end;
        }
        continue;
      }
      if (e.control == g.surface && !g.dead) continue;
      end.ending = e;
      end.command = EditStoreElsewhere;
      return end;
    }
    if (e.kind >= platform::FirstCustomEvent) end.custom.push_back(e);
  }
}

// The place of the cell being edited: the whole block where it is merged.
GridRect EditedCellRect(const GridData& g, std::int32_t block, std::int32_t rowEntry, std::int32_t colEntry) {
  GridRect cell{g.visibleCols[static_cast<std::size_t>(colEntry)].pos,
                g.visibleRows[static_cast<std::size_t>(rowEntry)].pos,
                g.visibleCols[static_cast<std::size_t>(colEntry)].size,
                g.visibleRows[static_cast<std::size_t>(rowEntry)].size};
  if (block >= 0) {
    const MergedBlock& m = g.mergedBlocks[static_cast<std::size_t>(block)];
    GridRect r{};
    cell = GetBlockRect(g, m.firstRow, m.firstCol, m.lastRow, m.lastCol, r) == 1 ? r : GridRect{};
  }
  return cell;
}

// The keys that end an edit while it runs; returns their numbers, to be
// removed again afterwards.
std::vector<std::int32_t> AddEditShortcuts(GridData& g, std::int32_t editMode, bool isList) {
  GridBackend& b = CurrentGridBackend();
  std::vector<std::int32_t> shortcuts;
  auto shortcut = [&](platform::VirtualKey key, std::int32_t command) {
    b.AddShortcut(g.window, platform::KeyNumber(key), command);
    shortcuts.push_back(platform::KeyNumber(key));
  };
  shortcut(platform::VirtualKey::Escape, EditCancel);
  shortcut(platform::VirtualKey::Tab, EditStoreRight);
  shortcut(platform::VirtualKey::Enter, EditStoreRight);
  if (editMode == 1) {
    shortcut(platform::VirtualKey::Right, EditStoreRight);
    shortcut(platform::VirtualKey::Left, EditStoreLeft);
    if (!isList) {
      shortcut(platform::VirtualKey::Up, EditStoreUp);
      shortcut(platform::VirtualKey::Down, EditStoreDown);
      shortcut(platform::VirtualKey::PageUp, EditStorePageUp);
      shortcut(platform::VirtualKey::PageDown, EditStorePageDown);
    }
  }
  return shortcuts;
}

// Places the editor (the list or the edit box) over the cell with its
// first text, shows it and gives it the focus.
void ShowEditor(GridData& g, std::int32_t control, const CellStyle& style, std::int32_t styleIndex,
                const GridRect& cell, const std::u16string& initial) {
  GridBackend& b = CurrentGridBackend();
  const bool isList = style.cellType == CellComboList;
  if (isList) {
    FillComboList(g, styleIndex);
    const GridRect at = ListPlace(g, cell, style.items.size());
    b.PlaceControl(control, g.x + at.x, g.y + at.y, at.width, at.height);
  } else {
    b.PlaceControl(control, g.x + cell.x + 2, g.y + cell.y + 2, cell.width - 4, cell.height - 4);
  }
  b.SetControlText(control, initial);
  b.ShowControl(control, true);
  if (b.IsFont(style.font)) b.SetControlFont(control, style.font);
  b.SetControlColors(control, style.textColor, g.editorBackColor);
  b.EnableControl(g.surface, false);
  b.FocusControl(control);
  // The caret goes to the end of the text directly; a key sent for it would
  // reach whatever has the focus at that moment.
  if (!isList) b.PlaceCaretAtEnd(control);
}

// After an edit of a grid still alive: the focus to a cell clicked inside,
// then the move the ending key asks for. Returns what the move returns.
std::int32_t MoveAfterEdit(GridData& g, const LoopEnd& end) {
  if (end.clickedInside && end.clickRow >= 0 && end.clickRow <= g.rowCount &&
      end.clickCol >= 0 && end.clickCol <= g.colCount)
    MoveFocusTo(g, end.clickRow, end.clickCol);
  switch (end.command) {
    case EditStoreLeft: return MoveLeft(g, 1, kMoveCurrent);
    case EditStoreRight: return MoveRight(g, 1, kMoveCurrent);
    case EditStoreUp: return MoveUp(g, 1, kMoveCurrent);
    case EditStoreDown: return MoveDown(g, 1, kMoveCurrent);
    case EditStorePageUp: return MoveUp(g, 20, kMoveCurrent);
    case EditStorePageDown: return MoveDown(g, 20, kMoveCurrent);
    default: return 0;
  }
}

}  // namespace

void FillComboList(GridData& g, std::int32_t styleIndex) {
  if (styleIndex == g.comboListStyle || styleIndex < 0 ||
      styleIndex >= static_cast<std::int32_t>(g.styles.size()))
    return;
  GridBackend& b = CurrentGridBackend();
  b.ClearListItems(g.comboList);
  for (const std::u16string& item : g.styles[static_cast<std::size_t>(styleIndex)].items)
    b.AddListItem(g.comboList, item);
  g.comboListStyle = styleIndex;
}

std::int32_t EditCurrentCell(GridData& g, std::u16string_view typed, bool byEnter,
                             bool byClick) {
  EditGuard guard(g);
  GridBackend& b = CurrentGridBackend();
  std::int32_t row = g.curRow;
  std::int32_t col = g.curCol;
  const std::int32_t block = FindMergedBlock(g, row, col);
  if (block >= 0) {
    row = g.mergedBlocks[static_cast<std::size_t>(block)].firstRow;
    col = g.mergedBlocks[static_cast<std::size_t>(block)].firstCol;
  }
  const std::int32_t styleIndex = SelectCellStyle(g, row, col);
  // A copy: a handler may change or free the grid while the loop runs.
  const CellStyle style = CurrentStyle(g);
  const std::int32_t rowEntry = VisibleRowPosition(g, row);
  const std::int32_t colEntry = VisibleColumnPosition(g, col);
  if (style.editable == 0 || rowEntry < 0 || colEntry < 0) return 0;

  const GridRect cell = EditedCellRect(g, block, rowEntry, colEntry);
  const std::u16string* oldCell = CellTextOf(g, row, col);
  const std::u16string oldText = oldCell ? *oldCell : std::u16string();
  const bool activated = typed == u" " || byEnter || byClick;

  std::u16string initial;
  switch (style.cellType) {
    case CellCheckBox:
      if (activated) StoreChange(g, row, col, ParseIntegerText(oldText) == 0 ? u"1" : u"0");
      return 0;
    case CellButton:
      if (activated) {
        g.buttonRow = row;
        g.buttonCol = col;
        b.PostEvent(GridButtonClicked, g.window, g.surface, 0);
      }
      return 0;
    case CellComboList:
      if (byClick || byEnter) initial = oldText;
      break;
    case CellText:
      if (byClick) return 0;
      initial = style.editMode == 0 ? oldText + std::u16string(typed) : std::u16string(typed);
      if (byEnter) initial = oldText;
      break;
    default: return 0;
  }
  const bool isList = style.cellType == CellComboList;
  const std::int32_t control = isList ? g.comboList : g.editBox;

  const std::vector<std::int32_t> shortcuts = AddEditShortcuts(g, style.editMode, isList);
  ShowEditor(g, control, style, styleIndex, cell, initial);

  LoopEnd end = RunEditLoop(g, control, isList);

  for (std::int32_t key : shortcuts) b.RemoveShortcut(g.window, key);
  b.ShowControl(control, false);
  if (!g.dead) {
    b.EnableControl(g.surface, true);
    b.FocusControl(g.surface);
  }
  for (const platform::Event& e : end.custom) b.RepostEvent(e);

  std::int32_t result = 0;
  if (!g.dead) {
    if (end.command != EditCancel) {
      std::u16string text = b.ControlText(control);
      // A list opened on a text that none of its items has keeps that text
      // unless an item was chosen.
      if (isList && (byClick || byEnter) && text.empty() && !MatchesAnItem(style, oldText))
        text = oldText;
      if (text != oldText) StoreChange(g, row, col, text);
    }
    result = MoveAfterEdit(g, end);
  }
  if (end.command == EditStoreElsewhere) b.RepostEvent(end.ending);
  return result;
}
