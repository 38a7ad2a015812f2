// The harness finds controls by window, kind and text, and chooses list rows
// as a click does; dialogs make their controls in their own default font.

#include "gui_fixture.h"

#include "platform/gui/fonts.h"

using namespace platform;
namespace h = platform::harness;

namespace {

// Zero stands for no control, the same value a failed creation returns.
struct Chooser {
  std::int32_t window = 0, label = 0, list = 0, ok = 0, cancel = 0;
};

// The form chooser's controls, in their places.
Chooser OpenChooser() {
  // The order of creation matters to the tests: OK is made before Abbruch and before the controls
  // of any later window, so it has the lowest number among the buttons and is the one found when
  // several match.
  Chooser c;
  c.window = OpenWindow(AnyId, 200, 200, 500, 700, u"Bitte Formular auswählen", WindowCloseBox);
  c.label = CreateLabel(AnyId, c.window, 50, 10, 300, 30, u"Bitte Formular auswählen");
  c.list = CreateReportList(AnyId, c.window, 10, 50, 480, 550, u"Formular", 480, FullRowSelect);
  c.ok = CreateButton(AnyId, c.window, 10, 650, 60, 30, u"OK");
  c.cancel = CreateButton(AnyId, c.window, 150, 650, 60, 30, u"Abbruch");
  return c;
}

using Find = h::ControlType;

// Two windows with an equal OK button show that the window narrows the search, and that window 0
// searches all of them. An empty text matches any control of the kind, and the answer is 0 when
// nothing fits.
TEST_F(GuiTest, controls_are_found_by_window_kind_and_text) {
  const Chooser c = OpenChooser();
  const std::int32_t other = OpenWindow(AnyId, 0, 0, 200, 100, u"Speichern als", WindowTitleBar);
  const std::int32_t otherOk = CreateButton(AnyId, other, 0, 0, 60, 30, u"OK");
  const std::int32_t edit = CreateEdit(AnyId, other, 0, 40, 100, 30, u"Kunden");
  struct Case {
    std::int32_t window;
    Find kind;
    std::u16string_view text;
    std::int32_t expected;
    const char* why;
  } const cases[] = {
      {c.window, Find::Button, u"OK", c.ok, "the chooser's OK"},
      {other, Find::Button, u"OK", otherOk, "the other window's OK"},
      {0, Find::Button, u"OK", c.ok, "any window: the lower number"},
      {c.window, Find::Button, u"Abbruch", c.cancel, "by caption"},
      {c.window, Find::Label, u"OK", 0, "no label says OK"},
      {c.window, Find::Label, u"Bitte Formular auswählen", c.label, "a label by its text"},
      {c.window, Find::ReportList, u"Formular", c.list, "a report list by its column title"},
      {c.window, Find::ReportList, u"", c.list, "empty text: any of the kind"},
      {c.window, Find::Any, u"Abbruch", c.cancel, "any kind"},
      {c.window, Find::Button, u"", c.ok, "the first button"},
      {other, Find::Edit, u"Kunden", edit, "an edit field by its text"},
      {other, Find::Edit, u"kunden", 0, "text compares exactly"},
      {c.window, Find::Edit, u"", 0, "no edit field in the chooser"},
      {12345678, Find::Any, u"", 0, "no such window"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(h::FindControlByText(k.window, k.kind, k.text), k.expected) << k.why;
}

TEST_F(GuiTest, choosing_a_row_raises_what_a_click_raises_and_runs_the_bound_handler) {
  const Chooser c = OpenChooser();
  // The letters repeat after 26 rows: row 45 gets letter 45 - 26 = 19, the same T as row 19. The
  // text alone could not tell these rows apart, so the row number is checked as well.
  for (int i = 0; i < 60; ++i) AddItem(c.list, -1, u"Formular " + std::u16string(1, u'A' + i % 26));
  Drain();
  std::vector<std::int32_t> handled;
  // The handler is bound to ContentChange only, so the LeftClick that follows does not call it. It
  // reads the list's state itself, which must already be the new row when it runs.
  BindControlEvent(c.list, [&](const Event& e) { handled.push_back(GetControlState(e.control)); },
                   ContentChange);

  // Row 45 lies below the visible part of the list: it is scrolled to first.
  ASSERT_TRUE(h::ChooseListRow(c.list, 45));
  EXPECT_EQ(GetControlState(c.list), 45);
  EXPECT_EQ(GetControlText(c.list), GetItemText(c.list, 45));
  // The handler runs while the events are drained, so its record can be checked only after this
  // line.
  EXPECT_EQ(TypesOf(Drain(), c.list), (std::vector<std::int32_t>{ContentChange, LeftClick}));
  EXPECT_EQ(handled, (std::vector<std::int32_t>{45}));

  // The row already chosen: a click there changes no selection.
  ASSERT_TRUE(h::ChooseListRow(c.list, 45));
  EXPECT_EQ(TypesOf(Drain(), c.list), (std::vector<std::int32_t>{LeftClick}));

  ASSERT_TRUE(h::ChooseListRow(c.list, 0));
  EXPECT_EQ(GetControlState(c.list), 0);
  EXPECT_EQ(TypesOf(Drain(), c.list), (std::vector<std::int32_t>{ContentChange, LeftClick}));
  // There is no second 45, so the click on the row already chosen did not call the handler.
  EXPECT_EQ(handled, (std::vector<std::int32_t>{45, 0}));
}

TEST_F(GuiTest, a_plain_list_row_is_chosen_the_same_way) {
  const std::int32_t window = OpenWindow(AnyId, 0, 0, 200, 200, u"Liste", WindowTitleBar);
  const std::int32_t list = CreatePlainList(AnyId, window, 0, 0, 200, 80);
  // The last row has i = 29, and 'a' + 29 is 97 + 29 = 126, the character '~'. Thirty rows do not
  // fit into a height of 80, so choosing it needs scrolling here too.
  for (int i = 0; i < 30; ++i) AddItem(list, -1, u"Eintrag " + std::u16string(1, u'a' + i));
  Drain();
  ASSERT_TRUE(h::ChooseListRow(list, 29));
  EXPECT_EQ(GetControlState(list), 29);
  EXPECT_EQ(GetControlText(list), u"Eintrag ~");
  EXPECT_EQ(TypesOf(Drain(), list), (std::vector<std::int32_t>{ContentChange, LeftClick}));
}

TEST(HarnessChoose, a_row_outside_the_list_or_a_control_that_is_no_list_fails) {
  ASSERT_TRUE(InitGui());
  std::vector<std::string> failures;
  // This test starts its own harness so that reported failures are collected in the list and can
  // be checked, instead of failing the test.
  h::StartHarness({5000, [&](const std::string& m) { failures.push_back(m); }});
  const std::int32_t window = OpenWindow(AnyId, 0, 0, 200, 200, u"Liste", WindowTitleBar);
  const std::int32_t list = CreateReportList(AnyId, window, 0, 0, 200, 200, u"Name", 100);
  AddItem(list, -1, u"eins");
  const std::int32_t button = CreateButton(AnyId, window, 0, 0, 60, 30, u"OK");
  // The list has one row, so only row 0 exists and 1 is the first number past the end. Then come a
  // negative row, a control of another kind and a number that no control has.
  EXPECT_FALSE(h::ChooseListRow(list, 1));
  EXPECT_FALSE(h::ChooseListRow(list, -1));
  EXPECT_FALSE(h::ChooseListRow(button, 0));
  EXPECT_FALSE(h::ChooseListRow(987654, 0));
  EXPECT_EQ(GetControlState(list), -1) << "nothing was chosen";
  h::StopHarness();
  // Each refused call reports exactly once and in order, so entry 0 belongs to row 1 of the list
  // and entry 2 to the button.
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_NE(failures[0].find("has 1 rows"), std::string::npos) << failures[0];
  EXPECT_NE(failures[2].find("no list"), std::string::npos) << failures[2];
  ShutdownGui();
}

TEST_F(GuiTest, controls_made_while_a_default_font_is_set_get_it_and_later_ones_do_not) {
  const std::int32_t window = OpenWindow(AnyId, 0, 0, 440, 270, u"Neu Speichern", WindowTitleBar);
  const std::int32_t before = CreateLabel(AnyId, window, 0, 0, 90, 30, u"vorher");
  const std::int32_t arial = LoadFont(AnyId, u"Arial", 14);
  ASSERT_NE(arial, 0);
  // The call returns the default it replaces, here 0 for none, so a dialog can set its own font
  // and put the old one back when its controls are made.
  const std::int32_t previous = SetDefaultControlFont(arial);
  EXPECT_EQ(previous, 0);
  const std::int32_t name = CreateLabel(AnyId, window, 40, 60, 90, 30, u"Name");
  const std::int32_t field = CreateEdit(AnyId, window, 140, 60, 240, 30, u"Kunden");
  const std::int32_t save = CreateButton(AnyId, window, 40, 200, 110, 40, u"Speichern");
  EXPECT_EQ(GetDefaultControlFont(), arial);
  EXPECT_EQ(SetDefaultControlFont(previous), arial);
  const std::int32_t after = CreateButton(AnyId, window, 180, 200, 90, 40, u"Abbruch");

  EXPECT_EQ(GetControlFont(before), 0);
  EXPECT_EQ(GetControlFont(name), arial);
  EXPECT_EQ(GetControlFont(field), arial);
  EXPECT_EQ(GetControlFont(save), arial);
  EXPECT_EQ(GetControlFont(after), 0) << "the previous default is back";

  // A default font freed meanwhile gives new controls the system's font.
  SetDefaultControlFont(arial);
  FreeFont(arial);
  const std::int32_t late = CreateLabel(AnyId, window, 0, 100, 90, 30, u"spaet");
  EXPECT_EQ(GetControlFont(late), 0);
  // The default outlives the controls made with it, so it is cleared here before the test ends.
  SetDefaultControlFont(0);
  EXPECT_EQ(GetControlFont(name), arial) << "controls keep the number they were given";
}

}  // namespace
