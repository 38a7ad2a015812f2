// The column-width editor.
//
// What must stay true:
// 1. It owns its pop-up window, grid, font and recordset only while it runs,
//    and frees all of them on every way out, the failed ones included.
// 2. The WIDTHS code is read as 4 base-56 characters per column: before use
//    it is padded to whole codes and to one code per column, a missing one
//    meaning "sized to the texts".
// 3. The grid shows the first rows of the element's record source, at most
//    ten and never fewer than 0, also while the record count is unknown.
// 4. It ends when its pop-up loses the activation or is gone; the code it
//    returns holds the widths the grid has then, one per column.

#include "designer/column_widths.h"

#include <algorithm>
#include <cassert>

#include "designer/property_font.h"
#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "grid/grid.h"
#include "platform/core/clock.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/windows.h"
#include "query/statements/open_query.h"
#include "values/base56.h"
#include "values/format_value.h"
#include "values/number_text.h"
#include "values/property_string.h"

namespace {

constexpr std::int32_t PreviewRows = 10;
constexpr std::int32_t AllLines = -30;  // every line of a column, the header included

std::int32_t Number(std::u16string_view a, std::u16string_view key) {
  return static_cast<std::int32_t>(ParseIntegerText(GetProperty(a, key)));
}

}  // namespace

std::int32_t ColumnWidthRows(std::int32_t recordCount, std::int32_t counted) {
  return std::max(recordCount < 0 ? counted : recordCount, 0);
}

std::u16string EditColumnWidths(DesignerState& state, std::u16string_view attributes) {
  using namespace platform;
  if (state.database == nullptr) return u"";
  const std::int32_t w = Number(attributes, u"W");
  const std::int32_t h = Number(attributes, u"H");
  const std::u16string fontText = GetProperty(attributes, u"FONT");
  const std::int32_t font = fontText.size() >= 9 ? LoadPropertyFont(fontText) : 0;

  Recordset* rs = OpenQuery(*state.database,
                            u"select top 10 * from (" + GetProperty(attributes, u"RS") +
                                u") as tsql",
                            u"", 0, 0);
  if (rs == nullptr) {
    if (font != 0) FreeFont(font);
    return u"";
  }
  const std::int32_t cols = rs->visibleColumns;
  std::u16string codes = GetProperty(attributes, u"WIDTHS");
  while (codes.size() % 4 != 0) codes += u'!';
  while (codes.size() < 4 * static_cast<std::size_t>(cols)) codes += EncodeBase56(-1, 4);
  assert(codes.size() % 4 == 0 && codes.size() >= 4 * static_cast<std::size_t>(cols) &&
         "one whole width code per column");

  // While the record count is unknown the rows are counted by stepping.
  std::int32_t counted = 0;
  if (rs->recordCount < 0)
    for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0 && counted < PreviewRows;
         MoveNext(*rs))
      ++counted;
  const std::int32_t rows = ColumnWidthRows(rs->recordCount, counted);
  assert(rows >= 0 && counted <= PreviewRows && "the grid shows no row the preview did not ask for");

  while (PollEvent().kind != NoEvent) SleepMs(29);

  const std::int32_t popup =
      OpenWindow(AnyId, WindowInnerScreenX(state.formWindow) + Number(attributes, u"X") - 1,
                 WindowInnerScreenY(state.formWindow) + Number(attributes, u"Y") - 1, w + 2,
                 h + 2, u"", WindowBorderless);
  const std::int32_t grid =
      popup == 0 ? 0 : CreateGrid(popup, AnyId, 0, 0, w, h, rows, cols, true, false);
  if (grid == 0) {
    if (popup != 0) CloseWindow(popup);
    if (font != 0) FreeFont(font);
    CloseRecordset(rs);
    return u"";
  }
  SuspendGridRedraw(grid);
  // Sized, the grid places its scroll bars, which reach the columns and
  // rows that do not fit in the element's area.
  ResizeGrid(grid, 0, 0, w, h);
  const std::u16string fc = GetProperty(attributes, u"FC");
  const std::u16string bg = GetProperty(attributes, u"BG");
  for (std::int32_t c = 1; c <= cols; ++c) {
    const std::u16string name = GetFieldName(*rs, c, false);
    SetCellText(grid, 0, c, name);
    for (std::int32_t i = 1; i <= rows; ++i) {
      MoveRecord(*rs, i, true);
      FieldValue value;
      const std::u16string text = GetFieldValueByName(*rs, name, value);
      SetCellText(grid, i, c, value.state == StatusPresent ? FormatValue(value, text, u"") : u"");
    }
    AddCellStyle(grid, AllLines, c);
    if (font != 0) SetStyleFont(grid, font);
    if (!fc.empty()) SetStyleFrontColor(grid, static_cast<std::int32_t>(ParseIntegerText(fc)));
    if (!bg.empty()) SetStyleBackColor(grid, static_cast<std::int32_t>(ParseIntegerText(bg)));
    const std::int32_t width =
        DecodeBase56(std::u16string_view(codes).substr(4 * static_cast<std::size_t>(c - 1), 4));
    if (width < 0)
      AutoSizeColumn(grid, c);
    else
      SetColumnWidth(grid, c, width);
  }
  ResumeGridRedraw(grid);

  for (;;) {
    const Event event = WaitEvent();
    if (event.kind == ControlEvent && event.control == grid) HandleGridEvent(grid, event.type);
    if (event.kind == DeactivateWindowEvent && event.window == popup) break;
    if (!IsWindow(popup)) break;
  }

  std::u16string result;
  for (std::int32_t c = 1; c <= cols; ++c) result += EncodeBase56(GetGridAttribute(grid, GridAttribute::ColumnWidth, c), 4);
  FreeGrid(grid);
  if (font != 0) FreeFont(font);
  CloseWindow(popup);
  CloseRecordset(rs);
  return result;
}
