// The grid's event handler and in-place editor under the offscreen
// platform: every input is a real Qt event injected by the harness, the
// test's loop plays the owner (it forwards the surface's events to
// `HandleGridEvent`), and the editor's own wait runs the script steps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_data.h"
#include "grid/grid_record.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"

namespace {

using namespace platform;
namespace h = platform::harness;

constexpr std::int32_t kShift = ModifierShift;
constexpr std::int32_t kEsc = 27;
constexpr std::int32_t kEnter = 13;
constexpr std::int32_t kTab = 9;
constexpr std::int32_t kDown = 40;
constexpr std::int32_t kLeft = 37;
constexpr std::int32_t kDelete = 46;
constexpr std::int32_t kRedrawForm = 0x10065;

struct Point {
  std::int32_t x, y;
};

// Each test injects input, which is only queued, and then calls Pump to have it handled; results
// are read through GetGridAttribute, GetCellText and the events that Pump returns. Make has to
// come first, since the other helpers use the surface it creates.
class GridEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // When this assertion fails, GoogleTest skips the test body but still runs TearDown, with the
    // surface number at 0.
    ASSERT_TRUE(InitGui());
    h::HarnessOptions options;
    // Failures the harness finds by itself are turned into failures of the running test.
    options.onFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    h::StartHarness(std::move(options));
    window = OpenWindow(1, 0, 0, 700, 760, u"ATTRIBUTE", WindowCloseBox);
  }
  void TearDown() override {
    // The teardown goes backwards through the setup: the grid goes while its window and the GUI
    // still exist, then the harness, then the GUI.
    FreeGrid(surface);
    h::StopHarness();
    ShutdownGui();
  }
  // A grid at (gx, gy) without scroll bars: rows 28 and columns 60 pixels.
  void Make(std::int32_t rows, std::int32_t cols, std::int32_t width = 400,
            std::int32_t height = 300, std::int32_t surfaceId = -1, bool bars = false) {
    surface = CreateGrid(window, surfaceId, gx, gy, width, height, rows, cols, false, !bars);
    ASSERT_NE(surface, 0);
    // Takes the events caused by creating the grid, so that a test's first Pump returns only what
    // the test set off.
    Pump();
  }
  // The result of FindGrid is dereferenced without a check, so this may be called only while the
  // grid exists.
  GridData& Grid() { return *FindGrid(surface); }
  // The middle of a cell on the surface, with row and column 1 at the top left.
  static Point At(std::int32_t row, std::int32_t col) { return {59 * col + 30, 27 * row + 14}; }
  // The windowing layer sends these by itself, so they say nothing about the grid and would only
  // disturb the counts.
  static bool Housekeeping(const Event& e) {
    return e.kind == RepaintEvent || e.kind == MoveWindowEvent || e.kind == ActivateWindowEvent ||
           e.kind == DeactivateWindowEvent;
  }
  // The owner's loop: takes every pending event; the surface's go to the
  // grid, the others are returned.
  std::vector<Event> Pump() {
    std::vector<Event> out;
    // The queue is polled again after every handled event, so events that the grid posts while
    // handling one are returned by the same call.
    for (Event e = PollEvent(); e.kind != NoEvent; e = PollEvent()) {
      // The grid is looked up anew for each event, because a handler may have freed it since the
      // last one. HandleGridEvent may open the editor, whose own wait runs the script steps; the
      // loop then goes on only after the edit has ended.
      if (e.kind == ControlEvent && e.control == surface && FindGrid(surface) != nullptr)
        HandleGridEvent(surface, e.type);
      else if (!Housekeeping(e))
        out.push_back(e);
    }
    return out;
  }
  static std::int32_t Count(const std::vector<Event>& events, std::int32_t kind) {
    std::int32_t n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
  void Hover(Point p) { h::InjectMouseMove(surface, p.x, p.y); }
  void Click(Point p) {
    // The pointer is moved first, so it already stands on the cell when the button goes down.
    Hover(p);
    h::InjectClick(surface, p.x, p.y);
  }
  void Key(std::int32_t vk, std::int32_t mods = 0) { h::InjectKey(surface, vk, mods); }
  // A style for column `col` of all data rows.
  void Style(std::int32_t col, std::int32_t cellType, bool editable = true,
             std::u16string_view items = {}) {
    // The setters below name no row or column, so the style they fill in has to be added first.
    AddCellStyle(surface, kAllDataLines, col);
    SetStyleCellType(surface, cellType);
    SetStyleEditable(surface, editable ? 1 : 0);
    if (!items.empty()) SetStyleItems(surface, items, u"|");
  }

  std::int32_t window = 0;
  std::int32_t surface = 0;
  std::int32_t gx = 0;
  std::int32_t gy = 0;
};

// --- Navigation and selection ---------------------------------------------

TEST_F(GridEvents, shift_down_twice_selects_three_rows_and_left_clears_it) {
  Make(10, 4);
  Click(At(5, 2));
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 5);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 2);
  Key(kDown, kShift);
  Key(kDown, kShift);
  Pump();
  // Attributes 0 and 1 give the row and column of the current cell, 10 and 11 those of the
  // selection's end. Two steps down from row 5 put the end at row 7 while the current cell stays
  // at 5.
  EXPECT_EQ(GetGridAttribute(surface, 10, 0), 7);
  EXPECT_EQ(GetGridAttribute(surface, 11, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 5) << "the current cell stays the anchor";
  Key(kLeft);
  Pump();
  // A selection end of 0 means that there is no selection. Left clears it and also moves the
  // current cell, from column 2 to 1.
  EXPECT_EQ(GetGridAttribute(surface, 10, 0), 0);
  EXPECT_EQ(GetGridAttribute(surface, 11, 0), 0);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 1);
}

TEST_F(GridEvents, ctrl_down_keeps_the_selection_and_makes_the_last_row_current) {
  Make(6, 3);
  Click(At(2, 2));
  Pump();
  Key(kDown, kShift);
  // Shift and Down have put the selection's end at row 3. Ctrl and Down then take the current cell
  // to row 6, the last one, and must leave that end where it is.
  Key(kDown, ModifierControl);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 10, 0), 3);
  EXPECT_EQ(GetGridAttribute(surface, 11, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 6);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 2);
}

TEST_F(GridEvents, page_down_moves_twenty_shown_rows_and_down_on_the_last_does_nothing) {
  Make(300, 2);
  SetGridRowCount(Grid(), 300);
  // A height of 0 and one of -1 both hide a row. Page Down from row 1 must pass 20 shown rows:
  // rows 2 to 23 are 22 rows, less the hidden 4 and 6.
  StoreRowHeight(Grid(), 4, 0);
  StoreRowHeight(Grid(), 6, -1);
  Key(34);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 23) << "rows 4 and 6 are not counted";
  EXPECT_GT(GetGridAttribute(surface, 6, 0), 1) << "the grid scrolled";
  FocusGridCell(surface, 300, 1, true);
  Pump();
  Key(kDown);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 300);
}

TEST_F(GridEvents, delete_posts_nothing_on_a_fixed_cell_and_clears_an_editable_check_box) {
  Make(5, 3);
  // Column 1 gets no style and so is not editable; that is why Delete must leave "fest" alone.
  Style(2, CellCheckBox);
  SetCellText(surface, 3, 1, u"fest");
  SetCellText(surface, 3, 2, u"1");
  Click(At(3, 1));
  Pump();
  Key(kDelete);
  EXPECT_EQ(Count(Pump(), GridCellChanged), 0);
  EXPECT_EQ(GetCellText(surface, 3, 1), u"fest");
  Key(39);  // Right, onto the check box
  Pump();
  Key(kDelete);
  const auto events = Pump();
  ASSERT_EQ(Count(events, GridCellChanged), 1);
  for (const Event& e : events)
    if (e.kind == GridCellChanged) {
      EXPECT_EQ(e.window, window);
      EXPECT_EQ(e.control, surface);
    }
  // Delete empties the check box's text instead of storing "0". The event itself names only window
  // and surface; the owner finds the changed cell in attributes 14 and 15.
  EXPECT_EQ(GetCellText(surface, 3, 2), u"");
  EXPECT_EQ(GetGridAttribute(surface, 14, 0), 3);
  EXPECT_EQ(GetGridAttribute(surface, 15, 0), 2);
}

TEST_F(GridEvents, the_wheel_scrolls_one_row_per_step) {
  Make(50, 2);
  // Negative steps scroll down: the top row, attribute 6, goes from 1 to 4, and two steps back
  // bring it to 2.
  h::InjectWheel(surface, 50, 100, -3);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 6, 0), 4);
  h::InjectWheel(surface, 50, 100, 2);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 6, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 1) << "the current cell stays";
}

TEST_F(GridEvents, pressing_one_cell_and_moving_to_another_selects_from_the_pressed_cell) {
  Make(10, 4);
  const Point from = At(2, 1);
  const Point to = At(4, 3);
  Hover(from);
  h::InjectMousePress(surface, from.x, from.y);
  h::InjectMouseMove(surface, to.x, to.y, LeftButton);
  // The first move with the button held starts the selection; this one, a pixel further in the
  // same cell, arrives while it is under way. The end must be cell (4, 3) and the current cell the
  // pressed one.
  h::InjectMouseMove(surface, to.x + 1, to.y, LeftButton);
  h::InjectMouseRelease(surface, to.x + 1, to.y);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 1);
  EXPECT_EQ(GetGridAttribute(surface, 10, 0), 4);
  EXPECT_EQ(GetGridAttribute(surface, 11, 0), 3);
}

TEST_F(GridEvents, dragging_a_selection_below_the_view_moves_ten_rows_beyond_thirty_pixels) {
  Make(100, 2, 300, 200);
  const Point from = At(2, 1);
  Hover(from);
  h::InjectMousePress(surface, from.x, from.y);
  h::InjectMouseMove(surface, from.x, At(3, 1).y, LeftButton);  // starts the selection
  h::InjectMouseMove(surface, from.x, At(3, 1).y + 1, LeftButton);
  Pump();
  ASSERT_EQ(GetGridAttribute(surface, 10, 0), 3);
  // The view is 200 high. At 31 pixels below it the selection's end jumps ten rows, from 3 to 13;
  // at exactly 30 pixels, in the next step, it moves one row, to 14.
  h::InjectMouseMove(surface, from.x, 200 + 31, LeftButton);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 10, 0), 13);
  h::InjectMouseMove(surface, from.x, 200 + 30, LeftButton);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 10, 0), 14);
  h::InjectMouseRelease(surface, from.x, 200 + 30);
  Pump();
}

// --- Border drags and cursors ---------------------------------------------

TEST_F(GridEvents, a_border_drag_in_the_header_row_widens_the_column_and_elsewhere_does_not) {
  Make(5, 3);
  struct Case {
    std::int32_t releaseY;
    std::int32_t width;
  };
  // Column 1 runs from 59 to 119, so dragging its border from 119 to 149 adds 30 to the width of
  // 60. After the first case the border lies at 149, which is why the column is set back to 60
  // below the loop before the release under the header row is tried once more.
  for (const Case c : {Case{10, 90}, Case{40, 90}}) {
    h::InjectMouseMove(surface, 119, 10);
    h::InjectMousePress(surface, 119, 10);
    h::InjectMouseMove(surface, 121, 10, LeftButton);
    h::InjectMouseMove(surface, 149, c.releaseY, LeftButton);
    h::InjectMouseRelease(surface, 149, c.releaseY);
    Pump();
    EXPECT_EQ(GetGridAttribute(surface, 5, 1), c.width) << "released at y " << c.releaseY;
  }
  // And from a fresh width of 60, released below the header row:
  SetColumnWidth(surface, 1, 60);
  Pump();
  h::InjectMouseMove(surface, 119, 10);
  h::InjectMousePress(surface, 119, 10);
  h::InjectMouseMove(surface, 121, 10, LeftButton);
  h::InjectMouseMove(surface, 149, 40, LeftButton);
  h::InjectMouseRelease(surface, 149, 40);
  Pump();
  // The release at y 40 is below the header row, which is 28 high, so the drag is dropped and the
  // width stays.
  EXPECT_EQ(GetGridAttribute(surface, 5, 1), 60);
}

TEST_F(GridEvents, a_drag_just_right_of_a_border_reopens_the_collapsed_column_after_it) {
  Make(5, 4);
  SetColumnWidth(surface, 2, 0);
  Pump();
  // Column 1 ends at 119; column 2 is collapsed, column 3 starts at 118.
  h::InjectMouseMove(surface, 122, 10);
  h::InjectMousePress(surface, 122, 10);
  h::InjectMouseMove(surface, 124, 10, LeftButton);
  // The new width is the distance from the press, 162 - 122 = 40, and it goes to the collapsed
  // column 2, while column 1 keeps its 60.
  h::InjectMouseMove(surface, 162, 10, LeftButton);
  h::InjectMouseRelease(surface, 162, 10);
  Pump();
  EXPECT_EQ(GetGridAttribute(surface, 5, 1), 60);
  EXPECT_EQ(GetGridAttribute(surface, 5, 2), 40);
}

TEST_F(GridEvents, hover_cursors_show_cross_arrow_and_resize_arrows) {
  Make(5, 3);
  Style(2, CellCheckBox);
  Style(3, CellComboList, true, u"a|b");
  struct Case {
    Point at;
    CursorShape shape;
  };
  // The column border at 119 can be gripped up to x 125, six pixels to its right; at 126 the
  // cursor is an arrow again. The point (30, 55) lies in the header column on the lower border of
  // row 1, which runs from 27 to 55.
  for (const Case c : {Case{At(2, 1), CursorCross}, Case{At(2, 2), CursorArrow},
                       Case{At(2, 3), CursorArrow}, Case{{119, 10}, CursorLeftRight},
                       Case{{125, 10}, CursorLeftRight}, Case{{126, 10}, CursorArrow},
                       Case{{30, 55}, CursorUpDown}, Case{At(0, 1), CursorArrow}}) {
    Hover(c.at);
    Pump();
    EXPECT_EQ(GetSurfaceCursor(surface), c.shape) << "at " << c.at.x << ", " << c.at.y;
  }
}

TEST_F(GridEvents, a_double_click_on_a_header_border_sizes_the_column_to_its_texts) {
  Make(5, 3);
  SetCellText(surface, 2, 1, u"a much longer text than sixty pixels");
  Pump();
  h::InjectMouseMove(surface, 119, 10);
  h::InjectDoubleClick(surface, 119, 10);
  Pump();
  // The exact width depends on the font in use, so the test asks only for clearly more than the 60
  // pixels before.
  EXPECT_GT(GetGridAttribute(surface, 5, 1), 100);
}

// --- The editor -----------------------------------------------------------

class GridEditor : public GridEvents {
 protected:
  void SetUp() override {
    // The grid is moved away from the window's corner so that window and surface coordinates
    // differ; a control placed without this offset would then fail the position checks.
    gx = 20;
    gy = 10;
    GridEvents::SetUp();
  }
  std::int32_t Edit() { return Grid().editBox; }
  std::int32_t List() { return Grid().comboList; }
};

TEST_F(GridEditor, typing_opens_the_field_with_the_text_and_the_character_and_esc_changes_nothing) {
  Make(5, 3);
  Style(1, CellText);
  SetCellText(surface, 2, 1, u"abc");
  Click(At(2, 1));
  Pump();
  std::u16string seenText;
  std::int32_t seenCaret = -1;
  bool seenShown = false, surfaceDisabled = false;
  std::int32_t placedX = 0, placedY = 0, placedW = 0;
  // The steps run inside the editor's wait, during the Pump below, so they have to be added before
  // the input that opens the editor. The captured locals are read after Pump has returned.
  h::AddScriptStep([&] {
    seenText = GetControlText(Edit());
    seenCaret = GetCaretPosition(Edit());
    seenShown = !IsControlHidden(Edit());
    surfaceDisabled = IsControlDisabled(surface);
    placedX = ControlX(Edit());
    placedY = ControlY(Edit());
    placedW = ControlWidth(Edit());
    h::InjectText(window, u"yz");
  });
  h::AddScriptStep([&] { h::InjectKeyToWindow(window, kEsc); });
  h::InjectText(window, u"x");  // the surface has the focus
  const auto events = Pump();
  EXPECT_EQ(seenText, u"abcx");
  EXPECT_EQ(seenCaret, 4);
  EXPECT_TRUE(seenShown);
  EXPECT_TRUE(surfaceDisabled);
  // The field lies two pixels inside the cell on each side: the grid's x of 20, the column's start
  // at 59 and 2 more give 81, and the width is 60 - 4 = 56. For row 2 the vertical start is 54.
  EXPECT_EQ(placedX, 20 + 59 + 2);
  EXPECT_EQ(placedY, 10 + 54 + 2);
  EXPECT_EQ(placedW, 56);
  EXPECT_EQ(Count(events, GridCellChanged), 0);
  EXPECT_EQ(GetCellText(surface, 2, 1), u"abc");
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 1);
  EXPECT_TRUE(IsControlHidden(Edit()));
  EXPECT_FALSE(IsControlDisabled(surface));
  // After the edit the surface has to be enabled and have the focus again, or the next key would
  // not reach the grid.
  EXPECT_EQ(GetActiveControl(window), surface);
}

TEST_F(GridEditor, enter_and_tab_store_a_changed_text_and_move_right_an_unchanged_one_only_moves) {
  Make(5, 3);
  // With kAllDataLines in place of a column the style covers all data columns.
  Style(kAllDataLines, CellText);
  SetCellText(surface, 2, 1, u"abc");
  Click(At(2, 1));
  Pump();
  // Enter opens with the old text; Enter again ends without a change.
  h::AddScriptStep([&] { h::InjectKeyToWindow(window, kEnter); });
  Key(kEnter);
  auto events = Pump();
  EXPECT_EQ(Count(events, GridCellChanged), 0);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 2) << "moved right";
  // Typing in column 2 and Tab stores the text, posts and moves right.
  h::AddScriptStep([&] { h::InjectText(window, u"5"); });
  h::AddScriptStep([&] { h::InjectKeyToWindow(window, kTab); });
  Key(kEnter);
  events = Pump();
  EXPECT_EQ(Count(events, GridCellChanged), 1);
  EXPECT_EQ(GetCellText(surface, 2, 2), u"5");
  EXPECT_EQ(GetGridAttribute(surface, 14, 0), 2);
  // The changed cell stays recorded as (2, 2) although Tab has already moved the current cell on
  // to column 3, so the owner can still look it up when the event arrives.
  EXPECT_EQ(GetGridAttribute(surface, 15, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 3);
}

TEST_F(GridEditor, a_click_on_the_current_text_cell_opens_nothing_a_double_click_does) {
  Make(5, 3);
  Style(1, CellText);
  SetCellText(surface, 3, 1, u"alt");
  Click(At(3, 1));
  Pump();
  // The cell is already current, so this click differs from the first. In a text cell it opens
  // nothing, while a combo cell would open its list.
  Click(At(3, 1));
  Pump();  // no editor: a script step would be needed otherwise
  std::u16string seen;
  h::AddScriptStep([&] {
    seen = GetControlText(Edit());
    h::InjectKeyToWindow(window, kEsc);
  });
  h::InjectDoubleClick(surface, At(3, 1).x, At(3, 1).y);
  Pump();
  EXPECT_EQ(seen, u"alt");
}

TEST_F(GridEditor, a_click_on_another_cell_stores_and_moves_the_focus_there) {
  Make(6, 3);
  Style(kAllDataLines, CellText);
  Click(At(2, 1));
  Pump();
  h::AddScriptStep([&] { h::InjectText(window, u"neu"); });
  // The surface is disabled during an edit, so it is the editor that must take this click, store
  // "neu" and make cell (4, 2) current.
  h::AddScriptStep([&] { h::InjectClick(surface, At(4, 2).x, At(4, 2).y); });
  Key(kEnter);
  const auto events = Pump();
  EXPECT_EQ(GetCellText(surface, 2, 1), u"neu");
  EXPECT_EQ(Count(events, GridCellChanged), 1);
  EXPECT_EQ(Count(events, LeftClickEvent), 0) << "a click inside the grid is the editor's";
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 4);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 2);
  EXPECT_EQ(GetGridAttribute(surface, 6, 0), 1) << "no scrolling";
}

TEST_F(GridEditor, a_click_on_the_header_row_while_editing_moves_the_focus_to_a_header_cell) {
  Make(6, 3);
  Style(kAllDataLines, CellText);
  Click(At(2, 1));
  Pump();
  // Row 0 is accepted as the new current row here, although it is the header row and holds no
  // data.
  h::AddScriptStep([&] { h::InjectClick(surface, At(0, 3).x, At(0, 3).y); });
  h::InjectText(window, u"k");
  Pump();
  EXPECT_EQ(GetCellText(surface, 2, 1), u"k");
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 0);
  EXPECT_EQ(GetGridAttribute(surface, 1, 0), 3);
}

TEST_F(GridEditor, a_click_on_another_control_stores_and_its_event_reaches_the_owner) {
  Make(5, 3);
  Style(kAllDataLines, CellText);
  // The button lies at (500, 400), outside the grid, which ends at (420, 310), so a click on it is
  // not the editor's own.
  const std::int32_t button = CreateButton(AnyId, window, 500, 400, 80, 25, u"OK");
  Click(At(1, 1));
  Pump();
  h::AddScriptStep([&] { h::InjectText(window, u"q"); });
  h::AddScriptStep([&] { h::InjectClick(button, 5, 5); });
  h::InjectText(window, u"p");
  const auto events = Pump();
  // The "p" opens the field and becomes its first character, the "q" is added in the first step.
  // The click then has to store both before its event is passed on.
  EXPECT_EQ(GetCellText(surface, 1, 1), u"pq");
  bool clicked = false;
  for (const Event& e : events) clicked = clicked || (e.kind == ControlEvent && e.control == button);
  EXPECT_TRUE(clicked);
}

TEST_F(GridEditor, check_boxes_toggle_on_enter_click_and_blank_only) {
  Make(5, 3);
  Style(2, CellCheckBox);
  struct Case {
    std::u16string before;
    std::int32_t trigger;  // 0 Enter, 1 click on the current cell, 2 blank, 3 'x'
    std::u16string after;
  };
  // A text that reads as a number other than 0 counts as checked, so "7" becomes "0"; an empty
  // text and "abc" count as unchecked and become "1". The trigger 3 types an x, which must change
  // nothing and post nothing.
  const Case cases[] = {{u"", 0, u"1"},  {u"0", 0, u"1"}, {u"1", 0, u"0"}, {u"7", 1, u"0"},
                        {u"0", 2, u"1"}, {u"1", 3, u"1"}, {u"abc", 1, u"1"}};
  for (const Case& c : cases) {
    SetCellText(surface, 2, 2, c.before);
    // Leaving the check box first means that the next click only makes it current. In later rounds
    // it would otherwise still be current, and that click would toggle it.
    Click(At(2, 1));
    Click(At(2, 2));  // makes it current; the release on the current cell would toggle
    Pump();
    // The text is set again after the two clicks, so each case starts from its own value.
    SetCellText(surface, 2, 2, c.before);
    switch (c.trigger) {
      case 0: Key(kEnter); break;
      case 1: Click(At(2, 2)); break;
      case 2: h::InjectText(window, u" "); break;
      default: h::InjectText(window, u"x"); break;
    }
    const auto events = Pump();
    EXPECT_EQ(GetCellText(surface, 2, 2), c.after) << "from \"" << std::string(c.before.begin(), c.before.end())
                                                   << "\" by " << c.trigger;
    EXPECT_EQ(Count(events, GridCellChanged), c.trigger == 3 ? 0 : 1);
  }
}

TEST_F(GridEditor, button_cells_post_button_clicked_on_enter_click_and_blank) {
  Make(5, 3);
  Style(3, CellButton);
  SetCellText(surface, 4, 3, u"...");
  for (std::int32_t trigger = 0; trigger < 3; ++trigger) {
    // The click on another cell makes the following one a first click on the button cell, which
    // only selects it; the trigger below then has to give exactly one event.
    Click(At(1, 1));
    Click(At(4, 3));
    Pump();
    if (trigger == 0) Key(kEnter);
    if (trigger == 1) Click(At(4, 3));
    if (trigger == 2) h::InjectText(window, u" ");
    const auto events = Pump();
    EXPECT_EQ(Count(events, GridButtonClicked), 1) << "trigger " << trigger;
    // Attributes 16 and 17 give the row and column of the clicked button, apart from 14 and 15 for
    // a changed cell.
    EXPECT_EQ(GetGridAttribute(surface, 16, 0), 4);
    EXPECT_EQ(GetGridAttribute(surface, 17, 0), 3);
    EXPECT_EQ(GetCellText(surface, 4, 3), u"...");
  }
}

TEST_F(GridEditor, the_list_is_three_rows_for_two_items_and_thirty_for_forty) {
  Make(20, 3, 400, 700);
  std::u16string forty;
  // The letters run from B to Z, then A, and start again after 26 items, so some texts occur
  // twice; the count must still be 40.
  for (int i = 1; i <= 40; ++i) forty += (i > 1 ? u"|item" : u"item") + std::u16string(1, char16_t(u'A' + i % 26));
  Style(1, CellComboList, true, u"rot|blau");
  Style(2, CellComboList, true, forty);
  struct Case {
    std::int32_t col;
    std::int32_t rowHeight;
    std::int32_t listHeight;
    std::int32_t items;
  };
  // The list is measured in row heights: 3 * 28 = 84 pixels for two items, and 30 * 20 = 600 for
  // forty. With rows of 20 the list starts at 47 in the surface and ends at 647, so the height of
  // 700 leaves room for it and the limit of thirty rows alone decides.
  for (const Case c : {Case{1, 28, 3 * 28, 2}, Case{2, 20, 30 * 20, 40}}) {
    SuspendGridRedraw(surface);
    StoreRowHeight(Grid(), kAllDataLines, c.rowHeight);
    ResumeGridRedraw(surface);
    Pump();
    std::int32_t x = 0, y = 0, w = 0, hgt = 0, items = 0;
    h::AddScriptStep([&] {
      x = ControlX(List());
      y = ControlY(List());
      w = ControlWidth(List());
      hgt = ControlHeight(List());
      items = CountItems(List());
      h::InjectKeyToWindow(window, kEsc);
    });
    Click({59 * c.col + 30, 27 + c.rowHeight / 2});  // a click on the current combo cell opens it
    // Cell (1, 1) is current from the start, so one click opens its list. For column 2 the first
    // click only makes the cell current and this second one opens it.
    if (c.col == 2) Click({59 * c.col + 30, 27 + c.rowHeight / 2});
    Pump();
    EXPECT_EQ(hgt, c.listHeight) << "column " << c.col;
    EXPECT_EQ(x, 20 + 59 * c.col);
    // Only the data rows change their height, so row 1 still starts at 27, below the header row.
    EXPECT_EQ(y, 10 + 27 + c.rowHeight) << "right below the cell";
    EXPECT_EQ(w, 60);
    EXPECT_EQ(items, c.items);
  }
}


TEST_F(GridEditor, a_list_that_does_not_fit_below_a_low_cell_opens_above_it) {
  Make(10, 2, 300, 250);  // view 250 high
  Style(1, CellComboList, true, u"a|b|c|d|e|f");  // 5 rows = 140 pixels
  struct Case {
    std::int32_t row;
    std::int32_t top;     // in the surface
    std::int32_t height;
  };
  // Row 3 (y 81): 81 + 28 + 140 = 249 fits below.
  // Row 4 (y 108): does not fit, upper half: below, shortened to the bottom.
  // Row 5 (y 135): lower half, 140 > 135: from the top of the view down to the cell.
  // Row 6 (y 162): lower half, 140 <= 162: directly above.
  for (const Case c : {Case{3, 81 + 28, 140}, Case{4, 108 + 28, 250 - 108 - 28},
                       Case{5, 0, 135}, Case{6, 162 - 140, 140}}) {
    // The click goes to column 2, which has no list, and Left and Enter then open the one in
    // column 1. A click straight on the combo cell could already open it if the cell were current.
    Click(At(c.row, 2));
    Pump();
    std::int32_t y = 0, hgt = 0;
    h::AddScriptStep([&] {
      y = ControlY(List());
      hgt = ControlHeight(List());
      h::InjectKeyToWindow(window, kEsc);
    });
    Key(kLeft);
    Key(kEnter);
    Pump();
    EXPECT_EQ(y, 10 + c.top) << "row " << c.row;
    EXPECT_EQ(hgt, c.height) << "row " << c.row;
  }
}


TEST_F(GridEditor, a_list_opened_by_a_character_starts_empty_and_a_double_click_chooses) {
  Make(5, 2);
  Style(1, CellComboList, true, u"rot|Blau|gelb");
  SetCellText(surface, 1, 1, u"rot");
  // Starts at a value that neither check expects, so the -1 must really come from the step.
  std::int32_t selected = 5;
  h::AddScriptStep([&] {
    selected = GetControlState(List());
    h::InjectDoubleClick(List(), 10, 5);  // the first item
  });
  h::InjectKey(surface, 'B');
  Pump();
  // Nothing is selected even though "Blau" begins with the typed B. The stored "rot" therefore
  // comes from the double click on the first item.
  EXPECT_EQ(selected, -1);
  EXPECT_EQ(GetCellText(surface, 1, 1), u"rot");
  // Opened by Enter on "BLAU" the list selects "Blau", case ignored.
  SetCellText(surface, 1, 1, u"BLAU");
  h::AddScriptStep([&] {
    selected = GetControlState(List());
    h::InjectKeyToWindow(window, kEnter);
  });
  Key(kEnter);
  const auto events = Pump();
  EXPECT_EQ(selected, 1);
  // The item's own spelling is stored, so "BLAU" turns into "Blau" and counts as a change although
  // the selection ignored case.
  EXPECT_EQ(GetCellText(surface, 1, 1), u"Blau");
  EXPECT_EQ(Count(events, GridCellChanged), 1);
}

TEST_F(GridEditor, a_list_opened_by_a_character_and_closed_without_a_choice_stores_empty) {
  Make(5, 2);
  Style(1, CellComboList, true, u"rot|blau");
  SetCellText(surface, 1, 1, u"rot");
  Hover(At(1, 1));
  Pump();
  // The list has no selection because a character opened it, and this click closes it without
  // choosing. An empty text then replaces "rot".
  h::AddScriptStep([&] { h::InjectClick(surface, At(3, 2).x, At(3, 2).y); });
  h::InjectKey(surface, 'B');
  Pump();
  EXPECT_EQ(GetCellText(surface, 1, 1), u"");
}

// --- Faults mended --------------------------------------------------------

TEST_F(GridEditor, a_list_opened_on_a_text_that_is_no_item_keeps_it_when_closed_without_a_choice) {
  Make(5, 2);
  Style(1, CellComboList, true, u"Tabelle1|Tabelle2");
  SetCellText(surface, 1, 1, u"SELECT * FROM Tabelle1");
  SetCellText(surface, 2, 1, u"SELECT Name FROM Tabelle2");
  Hover(At(1, 1));
  Pump();
  h::AddScriptStep([&] { h::InjectClick(surface, At(2, 1).x, At(2, 1).y); });
  // Enter opens the list without emptying the cell first. No item matches, so nothing is selected,
  // and closing it in that state must keep the text, unlike a list opened by a character.
  Key(kEnter);
  auto events = Pump();
  EXPECT_EQ(GetCellText(surface, 1, 1), u"SELECT * FROM Tabelle1");
  EXPECT_EQ(Count(events, GridCellChanged), 0);
  EXPECT_EQ(GetGridAttribute(surface, 0, 0), 2);
  // Opened by a click on the current cell, and closed by another click.
  h::AddScriptStep([&] { h::InjectClick(surface, At(4, 2).x, At(4, 2).y); });
  // The click that closed the first list has made row 2 current, so a single click here opens the
  // list of that cell.
  Click(At(2, 1));
  events = Pump();
  EXPECT_EQ(GetCellText(surface, 2, 1), u"SELECT Name FROM Tabelle2");
  EXPECT_EQ(Count(events, GridCellChanged), 0);
}

TEST_F(GridEditor, a_close_request_over_the_grid_ends_the_edit_and_reaches_the_owner) {
  Make(5, 2);
  Style(1, CellText);
  Click(At(1, 1));
  Pump();
  h::AddScriptStep([&] {
    h::InjectText(window, u"2");
    // The request follows the typed "2" in the same step. The character must still arrive in the
    // field, so "12" is stored and not just "1".
    h::InjectCloseRequest(window);  // the pointer is over the grid
  });
  h::InjectText(window, u"1");
  const auto events = Pump();
  EXPECT_EQ(Count(events, CloseWindowEvent), 1);
  EXPECT_EQ(GetCellText(surface, 1, 1), u"12");
  EXPECT_TRUE(IsControlHidden(Edit()));
}

TEST_F(GridEditor, custom_events_taken_by_the_editor_reach_the_owner_afterwards) {
  Make(5, 2);
  Style(1, CellText);
  Click(At(1, 1));
  Pump();
  h::AddScriptStep([&] {
    // Both events arrive while the editor is waiting, which has no use for them. It must hold them
    // back without ending the edit, since the Esc step still follows.
    PostEvent(kRedrawForm, 0, 0);
    PostEvent(0x10080, window, 7, 0, 99);
  });
  h::AddScriptStep([&] { h::InjectKeyToWindow(window, kEsc); });
  h::InjectText(window, u"1");
  const auto events = Pump();
  std::vector<std::int32_t> custom;
  for (const Event& e : events)
    if (e.kind >= FirstCustomEvent) custom.push_back(e.kind);
  // Comparing the whole list checks that each event comes back once and in the order of posting.
  EXPECT_EQ(custom, (std::vector<std::int32_t>{kRedrawForm, 0x10080}));
  for (const Event& e : events) {
    if (e.kind == 0x10080) {
      // The event has to be handed on with its data and not just its kind.
      EXPECT_EQ(e.data, 99);
    }
  }
}

TEST_F(GridEditor, the_caret_is_placed_without_a_key_reaching_another_window) {
  const std::int32_t other = OpenWindow(2, 0, 0, 200, 60, u"DEFAULTS", WindowCloseBox);
  const std::int32_t field = CreateEdit(AnyId, other, 0, 0, 150, 20, u"Vorgabe");
  Make(5, 2);
  Style(1, CellText);
  SetCellText(surface, 1, 1, u"Wert");
  Click(At(1, 1));
  Pump();
  // The other window is active and its field has the focus with the caret at 0, so a key sent to
  // the active window would end up there.
  h::InjectActivateWindow(other);
  SetActiveControl(field);
  SetCaretPosition(field, 0);
  Pump();
  std::int32_t caret = -1;
  h::AddScriptStep([&] {
    caret = GetCaretPosition(Edit());
    // A further event makes the editor wait once more, so a key still on its way is delivered
    // before the Esc step and the checks.
    PostEvent(0x10090, window, 0);  // lets a queued key arrive first
  });
  h::AddScriptStep([&] { h::InjectKeyToWindow(window, kEsc); });
  h::InjectKey(surface, 'X');
  Pump();
  // The field holds "Wert" and the typed X, so the end is position 5.
  EXPECT_EQ(caret, 5);
  EXPECT_EQ(GetCaretPosition(field), 0) << "a key went to the other window's field";
  EXPECT_EQ(GetControlText(field), u"Vorgabe");
}

TEST_F(GridEditor, a_handler_that_frees_the_grid_during_the_edit_leaves_nothing_stored_or_dangling) {
  // The surface gets the fixed number 2, so the grid made in the handler can take the same number
  // and a lookup by number alone would find the wrong grid.
  Make(5, 2, 400, 300, 2);
  Style(1, CellText);
  const std::int32_t canvas = CreateSurface(3, window, 450, 400, 200, 200, TakesKeyboard);
  // The numbers are kept now, because after the handler has run Edit() and List() would read the
  // new grid's controls.
  std::int32_t oldEdit = Edit();
  std::int32_t oldList = List();
  // The designer refills its property sheet from a click on the canvas:
  // the grid is freed and made again with the same number.
  BindControlEvent(canvas, [&](const Event& e) {
    // Other events of the canvas must not rebuild the grid; it happens once, at the press of the
    // button.
    if (e.type != LeftButtonDown) return;
    FreeGrid(2);
    ASSERT_EQ(CreateGrid(window, 2, gx, gy, 400, 300, 5, 2, false, true), 2);
    SetCellText(2, 1, 1, u"frisch");
  });
  Click(At(1, 1));
  Pump();
  h::AddScriptStep([&] { h::InjectText(window, u"yz"); });
  h::AddScriptStep([&] { h::InjectClick(canvas, 10, 10); });
  h::InjectText(window, u"x");
  const auto events = Pump();
  EXPECT_EQ(Count(events, GridCellChanged), 0);
  bool canvasEvent = false;
  for (const Event& e : events) canvasEvent = canvasEvent || (e.kind == ControlEvent && e.control == canvas);
  EXPECT_TRUE(canvasEvent) << "the canvas's event reaches the owner";
  // The text "xyz" belonged to the freed grid. The editor has to notice that this grid is gone, or
  // it would overwrite "frisch" in the new one.
  EXPECT_EQ(GetCellText(2, 1, 1), u"frisch");
  EXPECT_FALSE(IsControl(oldEdit));
  EXPECT_FALSE(IsControl(oldList));
  EXPECT_FALSE(IsControlDisabled(2)) << "the new grid's surface is left alone";
  // The new grid works.
  AddCellStyle(2, kAllDataLines, kAllDataLines);
  SetStyleEditable(2, 1);
  // The step ends the edit that Enter opens below, and shows that the new grid can be edited under
  // the old number.
  h::AddScriptStep([&] { h::InjectKeyToWindow(window, kEsc); });
  Click(At(1, 1));
  Pump();
  Key(kEnter);
  Pump();
}

// --- Bound handlers inside the editor's wait --------------------------------

TEST_F(GridEditor, the_scroll_bar_handler_scrolls_inside_the_editors_wait_and_its_event_ends_it) {
  Make(100, 2, 300, 200, -1, true);
  Style(1, CellText);
  Click(At(1, 1));
  Pump();
  // Attribute 18 gives the control number of the vertical scroll bar.
  const std::int32_t bar = GetGridAttribute(surface, 18, 0);
  std::int32_t topInHandler = 0;
  bool editorOpenInHandler = false;
  // Bound after the grid's own handler, so it runs right after it.
  BindControlEvent(bar, [&](const Event&) {
    topInHandler = GetGridAttribute(surface, 6, 0);
    // A visible field at this moment shows that the handler ran during the edit and not after it.
    editorOpenInHandler = !IsControlHidden(Edit());
  });
  h::AddScriptStep([&] { h::InjectKey(bar, 34); });  // Page Down on the bar
  h::InjectText(window, u"a");
  const auto events = Pump();
  EXPECT_TRUE(editorOpenInHandler);
  EXPECT_GT(topInHandler, 1) << "the grid's handler scrolled it inside the editor's wait";
  bool barEvent = false;
  for (const Event& e : events) barEvent = barEvent || (e.kind == ControlEvent && e.control == bar);
  EXPECT_TRUE(barEvent) << "the bar's event reaches the owner after the edit";
  // The bar's event ends the edit like a click elsewhere: the typed text is stored and not
  // dropped.
  EXPECT_EQ(GetCellText(surface, 1, 1), u"a");
}

}  // namespace
