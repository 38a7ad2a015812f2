#pragma once
// Controls known by number: creating them in a window (or a container of
// it), the operations common to all of them, list items and columns, scroll
// bars, date pickers, picture views and drawing surfaces.
//
// Numbers are unique across all windows. Changes made through these
// functions (text, state, selection, scroll position) raise no events; only
// the user's actions do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/windows.h"

namespace platform {

// The kinds of controls. `Any` is no control's kind: it stands for every kind
// where controls are looked for by kind.
enum class ControlKind {
  Any,
  Label,
  Button,
  ToggleButton,
  CheckBox,
  Edit,
  ReportList,
  PlainList,
  ComboBox,
  DatePicker,
  PictureView,
  Container,
  ScrollBar,
  Surface,
};

// Where a new control goes: a window, or a container control in it.
struct Parent {
  std::int32_t window = 0;
  std::int32_t container = 0;
  Parent(std::int32_t w) : window(w) {}  // NOLINT: a window number is a parent
  Parent(std::int32_t w, std::int32_t c) : window(w), container(c) {}
};

// Control flags (each kind reads the ones that apply to it).
inline constexpr std::int32_t AlignCenter = 1;          // label, button, check box text
inline constexpr std::int32_t AlignRight = 2;
inline constexpr std::int32_t AlignLeft = 4;            // button (centred otherwise)
inline constexpr std::int32_t BorderSunken = 8;         // label, edit, container, picture view
inline constexpr std::int32_t BorderRaised = 16;        // container, picture view
inline constexpr std::int32_t BorderFlat = 32;          // container: one-pixel line
inline constexpr std::int32_t Borderless = 64;          // edit field without frame
inline constexpr std::int32_t ReadOnly = 128;           // edit field, combo box
inline constexpr std::int32_t Editable = 256;           // combo box with an edit part
inline constexpr std::int32_t FullRowSelect = 512;      // report list
inline constexpr std::int32_t AlwaysShowSelection = 1024;  // report list
inline constexpr std::int32_t MultiSelect = 2048;       // report and plain list
inline constexpr std::int32_t TakesKeyboard = 4096;     // drawing surface takes the focus
inline constexpr std::int32_t DrawFocusRect = 8192;     // surface: focus rectangle 2 px inside
inline constexpr std::int32_t DateCheckBox = 16384;     // date picker may be empty

// Creation. `id` AnyId lets the layer choose a number; a number in use frees
// that control first. Result: the number, 0 when the parent does not exist.
std::int32_t CreateLabel(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                         std::int32_t w, std::int32_t h, std::u16string_view text,
                         std::int32_t flags = 0);
std::int32_t CreateButton(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                          std::int32_t w, std::int32_t h, std::u16string_view text,
                          std::int32_t flags = 0);
// A push button that stays pressed; its state is 1 while pressed.
std::int32_t CreateToggleButton(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                                std::int32_t w, std::int32_t h, std::u16string_view text,
                                std::int32_t flags = 0);
std::int32_t CreateCheckBox(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::u16string_view text,
                            std::int32_t flags = 0);
std::int32_t CreateEdit(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                        std::int32_t w, std::int32_t h, std::u16string_view text,
                        std::int32_t flags = 0);
// A list with columns; `firstColumnTitle` and width make column 0.
std::int32_t CreateReportList(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                              std::int32_t w, std::int32_t h,
                              std::u16string_view firstColumnTitle,
                              std::int32_t firstColumnWidth, std::int32_t flags = 0);
std::int32_t CreatePlainList(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::int32_t flags = 0);
std::int32_t CreateComboBox(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::int32_t flags = 0);
// `mask` uses %dd %mm %yyyy %yy %hh %ii %ss; empty gives the default format.
// Starts on the current date (empty with DateCheckBox).
std::int32_t CreateDatePicker(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                              std::int32_t w, std::int32_t h, std::u16string_view mask,
                              std::int32_t flags = 0);
std::int32_t CreatePictureView(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                               std::int32_t w, std::int32_t h, std::int32_t picture,
                               std::int32_t flags = 0);
std::int32_t CreateContainer(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::int32_t flags = 0);
// Positions run from min to max - page + 1.
std::int32_t CreateScrollBar(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::int32_t min, std::int32_t max,
                             std::int32_t page, bool vertical);
// A self-drawn area with mouse and keyboard input (white at start).
std::int32_t CreateSurface(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                           std::int32_t w, std::int32_t h, std::int32_t flags = 0);

// Common operations; all ignore a number that names no control.
void FreeControl(std::int32_t control);
bool IsControl(std::int32_t control);
std::int32_t ControlWindow(std::int32_t control);
void ResizeControl(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h);  // Ignore keeps a value
std::int32_t ControlX(std::int32_t control);
std::int32_t ControlY(std::int32_t control);
std::int32_t ControlWidth(std::int32_t control);
std::int32_t ControlHeight(std::int32_t control);
void HideControl(std::int32_t control, bool hide);
bool IsControlHidden(std::int32_t control);
void DisableControl(std::int32_t control, bool disable);
bool IsControlDisabled(std::int32_t control);
// Gives the keyboard focus to the control.
void SetActiveControl(std::int32_t control);
// The control of the window that has the focus; 0 when none has.
std::int32_t GetActiveControl(std::int32_t window);
// Queues a key press and release (virtual-key code) for the widget with the
// focus, as if typed; it arrives with the next wait or poll. Puts the caret
// of an edit field at its end with the End key (35).
void SendKeyToFocus(std::int32_t vk);
// The caret of an edit field: its position in the text, -1 for the end.
void SetCaretPosition(std::int32_t control, std::int32_t position);
std::int32_t GetCaretPosition(std::int32_t control);
// Text: the caption, the field's text, the selected item of a list (setting a
// plain list's text selects the first item equal to it, case ignored).
void SetControlText(std::int32_t control, std::u16string_view text);
std::u16string GetControlText(std::int32_t control);
// Whether an edit field shows its whole text with room to spare. Such a
// field lays its text out where its alignment puts it; a text wider than
// the field is scrolled from where the field's last painting left it.
bool EditTextFits(std::int32_t control);
// State: check box and toggle 0/1; lists the selected index (-1 none);
// scroll bar the position; combo box the selected index; picture view the picture.
void SetControlState(std::int32_t control, std::int32_t state);
std::int32_t GetControlState(std::int32_t control);
// A font number of `LoadFont`; 0 gives the default control font.
void SetControlFont(std::int32_t control, std::int32_t font);
// The font that controls get when they are created (a font number of
// `LoadFont`; 0: the system's control font). Returns the one set before, so
// that a dialog can make its controls in its own font and then restore the
// previous default; controls made earlier keep their font. A font freed
// meanwhile leaves new controls in the system's font.
std::int32_t SetDefaultControlFont(std::int32_t font);
std::int32_t GetDefaultControlFont();
// The font last given to the control; 0 for the system's control font.
std::int32_t GetControlFont(std::int32_t control);
enum ColorPart : std::int32_t {
  FrontColor = 0,
  BackColor = 1,
  TitleFrontColor = 2,  // date picker calendar
  TitleBackColor = 3,
  GrayTextColor = 4,    // date picker: days of other months
};
// Colours are 0xBBGGRR; -1 restores the default.
void SetControlColor(std::int32_t control, ColorPart part, std::int32_t color);
void SetControlData(std::int32_t control, std::intptr_t data);
std::intptr_t GetControlData(std::int32_t control);

// Items of report lists, plain lists and combo boxes. Position -1 appends.
// Report list texts hold the columns separated by '\n'.
void AddItem(std::int32_t control, std::int32_t position, std::u16string_view text);
// Appends the items in order, as AddItem(control, -1, text) would one by
// one; a report list takes them in one insertion, so it lays itself out
// once for all of them.
void AddItems(std::int32_t control, const std::vector<std::u16string>& texts);
void ClearItems(std::int32_t control);
std::int32_t CountItems(std::int32_t control);
std::u16string GetItemText(std::int32_t control, std::int32_t index, std::int32_t column = 0);
void SetItemData(std::int32_t control, std::int32_t index, std::int64_t data);
std::int64_t GetItemData(std::int32_t control, std::int32_t index);
// Report list columns.
void AddColumn(std::int32_t control, std::int32_t position, std::u16string_view title,
               std::int32_t width);
// Columns appended after the last one, in one change of the list (each
// column added on its own makes the list lay out its header again).
struct ColumnSpec {
  std::u16string_view title;
  std::int32_t width = 0;
};
void AddColumns(std::int32_t control, const std::vector<ColumnSpec>& columns);
std::int32_t GetColumnWidth(std::int32_t control, std::int32_t column);

// Scroll bars.
void SetScrollBarRange(std::int32_t control, std::int32_t min, std::int32_t max,
                       std::int32_t page);

// Date pickers: seconds since 1970-01-01 00:00 of the local calendar
// (no time zone); -1 for an empty date.
void SetDateValue(std::int32_t control, std::int64_t seconds);
std::int64_t GetDateValue(std::int32_t control);

// Picture views show a copy of the picture; 0 empties the view.
void SetControlPicture(std::int32_t control, std::int32_t picture);

// Drawing surfaces.
enum CursorShape : std::int32_t {
  CursorArrow = 0,
  CursorCross = 1,
  CursorIBeam = 2,
  CursorHand = 3,
  CursorBusy = 4,
  CursorDenied = 5,
  CursorArrows = 6,
  CursorLeftRight = 7,
  CursorUpDown = 8,
  CursorLeftUpRightDown = 9,   // diagonal, top-left to bottom-right
  CursorLeftDownRightUp = 10,  // diagonal, top-right to bottom-left
  CursorInvisible = 11,
};
void SetSurfaceCursor(std::int32_t surface, CursorShape shape);
CursorShape GetSurfaceCursor(std::int32_t surface);

// The input state of a surface as of its event taken last.
struct SurfaceInput {
  std::int32_t mouseX = 0;
  std::int32_t mouseY = 0;
  std::int32_t buttons = 0;
  std::int32_t key = 0;
  std::int32_t modifiers = 0;
  std::int32_t wheelSteps = 0;
  char32_t character = 0;
};
SurfaceInput GetSurfaceInput(std::int32_t surface);

}  // namespace platform
