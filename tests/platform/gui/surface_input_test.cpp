// Input on a drawing surface arrives as the grid and the designer expect it.

#include "gui_fixture.h"

#include "platform/gui/drag_drop.h"

using namespace platform;
namespace h = platform::harness;

namespace {

// Feeds made-up mouse, wheel, key and drop input to a drawing surface and checks the events that
// come out, in their order and with their values. Each test injects through the harness, collects
// with Drain, and compares the types that TypesOf picks out for one control. Mouse positions are
// given relative to the surface, and events also carry them relative to the window. The drag test
// uses the decimal text of an item's data as what is dragged and dropped.
std::u16string Decimal(std::int64_t v) {
  const std::string s = std::to_string(v);
  // Widening char by char is enough because std::to_string gives only ASCII digits and a minus
  // sign.
  return std::u16string(s.begin(), s.end());
}

// Gives each test a fresh window with a keyboard-taking surface at (10, 20). The offset differs in
// x and y, so swapped or missing window coordinates show up. The last Drain discards the events of
// the set-up, which lets tests index into their own events from 0.
class SurfaceInputTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    window = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox | WindowSizeable);
    surface = CreateSurface(3, window, 10, 20, 200, 100, TakesKeyboard);
    ASSERT_EQ(surface, 3);
    Drain();
  }
  std::int32_t window = 0;
  std::int32_t surface = 0;
};

TEST_F(SurfaceInputTest, press_gives_button_down_release_gives_button_up_then_click) {
  h::InjectMousePress(surface, 15, 25);
  h::InjectMouseRelease(surface, 15, 25);
  const auto events = Drain();
  EXPECT_EQ(TypesOf(events, surface),
            (std::vector<std::int32_t>{LeftButtonDown, LeftButtonUp, LeftClick}));
  EXPECT_EQ(events.front().x, 15);
  EXPECT_EQ(events.front().y, 25);
  EXPECT_EQ(events.front().windowX, 25);  // the surface sits at (10, 20)
  EXPECT_EQ(events.front().windowY, 45);
  EXPECT_EQ(events.front().buttons, LeftButton);
  EXPECT_EQ(events.front().window, window);
}

TEST_F(SurfaceInputTest, double_click_arrives_after_its_button_down) {
  // The second press reports its button down before the double click, and its release still gives
  // a button up and a click, so one double click makes seven events.
  h::InjectDoubleClick(surface, 5, 5);
  EXPECT_EQ(TypesOf(Drain(), surface),
            (std::vector<std::int32_t>{LeftButtonDown, LeftButtonUp, LeftClick, LeftButtonDown,
                                       LeftDoubleClick, LeftButtonUp, LeftClick}));
}

TEST_F(SurfaceInputTest, right_button_and_mouse_moves_enter_leave_and_wheel) {
  h::InjectMouseEnter(surface, 1, 1);
  h::InjectMouseMove(surface, 40, 50, LeftButton);
  h::InjectClick(surface, 40, 50, RightButton);
  h::InjectWheel(surface, 40, 50, -2);
  h::InjectMouseLeave(surface);
  const auto events = Drain();
  EXPECT_EQ(TypesOf(events, surface),
            (std::vector<std::int32_t>{MouseEnter, MouseMove, RightButtonDown, RightButtonUp,
                                       RightClick, MouseWheel, MouseLeave}));
  // These indexes count all drained events, not only the surface's, so they hold only while no
  // other control or window adds one: 1 is the move and 5 the wheel.
  EXPECT_EQ(events[1].buttons, LeftButton);
  EXPECT_EQ(events[5].wheelSteps, -2);
  // The surface keeps its last input after the events are drained and the mouse has left.
  const platform::SurfaceInput input = GetSurfaceInput(surface);
  EXPECT_EQ(input.mouseX, 40);
  EXPECT_EQ(input.wheelSteps, -2);
}

TEST_F(SurfaceInputTest, key_down_comes_before_the_typed_character) {
  SetActiveControl(surface);
  h::InjectKey(surface, 'A', ModifierShift);
  auto events = Drain();
  ASSERT_EQ(TypesOf(events, surface), (std::vector<std::int32_t>{KeyDown, Input, KeyUp}));
  EXPECT_EQ(events[0].key, 65);
  EXPECT_EQ(events[0].modifiers, ModifierShift);
  EXPECT_EQ(events[1].character, U'A');
}

TEST_F(SurfaceInputTest, keys_give_virtual_key_codes_and_only_printable_characters) {
  struct Case {
    std::int32_t vk;
    std::int32_t modifiers;
    bool typed;
  };
  // Only 32 and '7' are expected to type a character. 'V' with control held must give its key
  // events without an Input, or a shortcut would also enter text.
  const Case cases[] = {
      {8, 0, false},  {9, 0, false},  {13, 0, false}, {27, 0, false}, {33, 0, false},
      {34, 0, false}, {35, 0, false}, {36, 0, false}, {37, 0, false}, {38, 0, false},
      {39, 0, false}, {40, 0, false}, {46, 0, false}, {32, 0, true},  {'V', ModifierControl, false},
      {'7', 0, true},
  };
  for (const Case& c : cases) {
    h::InjectKey(surface, c.vk, c.modifiers);
    const auto events = Drain();
    std::vector<std::int32_t> expected{KeyDown};
    if (c.typed) expected.push_back(Input);
    expected.push_back(KeyUp);
    EXPECT_EQ(TypesOf(events, surface), expected) << "key " << c.vk;
    // Stops before events[0] is read from an empty list, which the EXPECT above would not prevent.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].key, c.vk) << "key " << c.vk;
    EXPECT_EQ(events[0].modifiers, c.modifiers) << "key " << c.vk;
  }
}

TEST_F(SurfaceInputTest, cursor_shape_is_kept_per_surface) {
  SetSurfaceCursor(surface, CursorLeftRight);
  EXPECT_EQ(GetSurfaceCursor(surface), CursorLeftRight);
  SetSurfaceCursor(surface, CursorUpDown);
  EXPECT_EQ(GetSurfaceCursor(surface), CursorUpDown);
}

TEST_F(SurfaceInputTest, a_click_on_a_disabled_surface_reaches_the_window) {
  DisableControl(surface, true);
  h::InjectClick(surface, 30, 40);
  const auto events = Drain();
  EXPECT_TRUE(TypesOf(events, surface).empty());
  ASSERT_EQ(events.size(), 1u);
  // The click arrives as an event of the window, not of a control, with the surface's offset
  // added: (30 + 10, 40 + 20) = (40, 60).
  EXPECT_EQ(events[0].kind, LeftClickEvent);
  EXPECT_EQ(events[0].window, window);
  EXPECT_EQ(events[0].windowX, 40);
  EXPECT_EQ(events[0].windowY, 60);
  EXPECT_EQ(WindowMouseX(window), 40);
  EXPECT_EQ(WindowMouseY(window), 60);
}

TEST_F(SurfaceInputTest, dropped_text_arrives_with_its_position_on_the_surface) {
  // The same drop is injected before and after EnableTextDrop, so the enabling alone makes the
  // difference.
  h::InjectDrop(surface, 12, 34, u"13");
  EXPECT_TRUE(Drain().empty()) << "a surface that does not accept drops takes none";
  EnableTextDrop(surface);
  h::InjectDrop(surface, 12, 34, u"13");
  const auto events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, DropEvent);
  EXPECT_EQ(events[0].control, surface);
  EXPECT_EQ(events[0].dropType, DropText);
  EXPECT_EQ(events[0].text, u"13");
  EXPECT_EQ(events[0].x, 12);
  EXPECT_EQ(events[0].y, 34);
}

TEST_F(SurfaceInputTest, a_list_drag_starts_and_its_text_drops_on_the_surface) {
  const std::int32_t palette = OpenWindow(2, 400, 0, 140, 300, u"Elemente", WindowTool, window);
  const std::int32_t list = CreateReportList(AnyId, palette, 0, 0, 140, 300, u"GUIELEMENTE", 140);
  AddItem(list, -1, u"Bezeichnungsfeld");
  SetItemData(list, 0, 13);
  EnableTextDrop(surface);
  Drain();
  // The handler reads the row from the list's state, so the press below must select row 0 before
  // the drag starts; its item data 13 then becomes the text "13". It captures locals by reference
  // and must not run after this test returns.
  BindControlEvent(list, [&](const Event& e) {
    if (e.type == DragStart) DragText(Decimal(GetItemData(list, GetControlState(list))));
  });
  h::InjectMousePress(list, 20, 25);  // just below the header: the first row
  // Moving 40 pixels with the left button held turns the press into a drag.
  h::InjectMouseMove(list, 60, 25, LeftButton);
  const auto events = Drain();
  EXPECT_EQ(TypesOf(events, list).back(), DragStart);
  EXPECT_EQ(h::LastDraggedText(), u"13");
  h::InjectMouseRelease(list, 60, 25);
  // The drop is injected separately, with the text the harness recorded, so the list's half and
  // the surface's half are checked one after the other.
  h::InjectDrop(surface, 50, 60, h::LastDraggedText());
  const auto dropped = Drain();
  ASSERT_FALSE(dropped.empty());
  EXPECT_EQ(dropped.back().kind, DropEvent);
  EXPECT_EQ(dropped.back().text, u"13");
  EXPECT_EQ(dropped.back().x, 50);
}

}  // namespace

namespace {

TEST_F(SurfaceInputTest, a_press_gives_the_surface_the_keyboard_focus) {
  const std::int32_t edit = CreateEdit(4, window, 0, 150, 100, 20, u"");
  // The edit takes the focus first, so that finding it on the surface afterwards proves the click
  // moved it.
  SetActiveControl(edit);
  h::InjectClick(surface, 5, 5);
  EXPECT_EQ(GetActiveControl(window), surface);
  Drain();
  // The key goes to the window rather than to the surface, so the surface sees it only if it
  // really holds the focus. Key 46 types no character, hence no Input between down and up.
  h::InjectKeyToWindow(window, 46);
  EXPECT_EQ(TypesOf(Drain(), surface), (std::vector<std::int32_t>{KeyDown, KeyUp}));
}

}  // namespace
