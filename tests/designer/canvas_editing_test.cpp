// Editing a form in the running designer, under the offscreen platform with
// real Qt input: drops from the palette, selecting, moving and resizing with
// the mouse, Delete and Ctrl+V, the defaults field, the element list and the
// window sizes, then what the save writes.

#include "designer_fixture.h"

#include <algorithm>

#include <functional>

#include "designer/canvas_editing.h"
#include "designer/designer_state.h"
#include "designer/program.h"
#include "platform/gui/pictures.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "values/property_string.h"

using namespace designer_test;
namespace h = platform::harness;
using platform::MessageAnswer;

namespace {

// The keys the surface reacts to, as a key event carries them.
constexpr std::int32_t DeleteKey = platform::KeyNumber(platform::VirtualKey::Delete);
constexpr std::int32_t VKey = platform::KeyNumber(platform::VirtualKey::V);

// Gives the running designer's state. When there is none, the test records a failure and goes on
// with an empty stand-by object, so a step never dereferences null.
DesignerState& State() {
  DesignerState* state = CurrentDesignerState();
  EXPECT_NE(state, nullptr);
  static DesignerState none;
  return state != nullptr ? *state : none;
}

// The selection is a pointer into the element list, so the index is found by comparing addresses.
// The result is -1 when nothing is selected or the pointer matches no element.
std::int32_t SelectedIndex() {
  DesignerState& s = State();
  for (std::size_t i = 0; i < s.elements.size(); ++i)
    if (&s.elements[i] == s.selected) return static_cast<std::int32_t>(i);
  return -1;
}

// Place and size in surface pixels; the defaulted comparison lets a whole rectangle be checked in
// one expectation.
struct Geometry {
  std::int32_t x, y, w, h;
  bool operator==(const Geometry&) const = default;
};
// GoogleTest uses this operator to print a failed comparison readably, for example as (37,52
// 80x30).
std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << "(" << g.x << "," << g.y << " " << g.w << "x" << g.h << ")";
}
// The element's fields and its X, Y, W, H properties must agree.
Geometry GeometryOf(const FormElement& e) {
  // The fields and the property text are two stores of the same numbers. Reading both here makes
  // each geometry check also a check that a gesture updated both; a mismatch is reported, but the
  // fields are still returned.
  const Geometry fields{e.x, e.y, e.width, e.height};
  const Geometry props{static_cast<std::int32_t>(ParseIntegerText(GetProperty(e.attributes, u"X"))),
                       static_cast<std::int32_t>(ParseIntegerText(GetProperty(e.attributes, u"Y"))),
                       static_cast<std::int32_t>(ParseIntegerText(GetProperty(e.attributes, u"W"))),
                       static_cast<std::int32_t>(ParseIntegerText(GetProperty(e.attributes, u"H")))};
  EXPECT_EQ(fields, props) << ToUtf8(e.attributes);
  return fields;
}

// Queues a step that runs later, while StartProgram is running. Locals captured by reference must
// therefore live until StartProgram returns, and results are to be checked after it.
void Step(std::function<void()> step) { h::AddScriptStep(std::move(step)); }

// Looks the window up by title at each call, so a step needs no window number from before the
// program started.
std::int32_t FormWindow() { return h::FindWindowByTitle(u"FORM"); }

// The save dialog: name and comment typed, then "Speichern".
void ScriptSave(std::u16string name, std::u16string comment) {
  // Both texts are captured by value because the parameters are gone by the time the step runs.
  Step([name, comment] {
    const std::int32_t dialog = h::FindWindowByTitle(u"Neu Speichern");
    // A failed ASSERT leaves only this step's lambda, not the test; the steps queued behind it
    // still get their turn.
    ASSERT_NE(dialog, 0) << "no save dialog";
    const std::int32_t nameLabel = h::FindControlByText(dialog, h::ControlType::Label, u"Name");
    ASSERT_NE(nameLabel, 0);
    // The fields follow their labels: the name field, the "Komentar" label, the comment field.
    platform::SetControlText(nameLabel + 1, name);
    // The offsets rely on the dialog's controls having consecutive numbers. A control created
    // between these would shift them, and the text would land in the wrong one.
    platform::SetControlText(nameLabel + 3, comment);
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Speichern"), 5, 5);
  });
}

// Two steps, because the dialog opens in answer to the close request and can only be looked up
// once that request has been handled.
void ScriptCloseWithoutSaving() {
  Step([] { h::InjectCloseRequest(FormWindow()); });
  Step([] {
    const std::int32_t dialog = h::FindWindowByTitle(u"Neu Speichern");
    ASSERT_NE(dialog, 0) << "no save dialog";
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Schliessen ohne Speichern"),
                   5, 5);
  });
}

// Creates the database and closes it again at once, so that the designer can open the file by its
// path. Callers use a name of their own for each kind of test.
std::u16string EmptyDatabase(const std::string& name) {
  const std::u16string path = TestDatabasePath(name);
  std::unique_ptr<Database> db = CreateDatabase(path, 0, 0);
  EXPECT_NE(db, nullptr);
  if (db != nullptr) CloseDatabase(std::move(db), 0);
  return path;
}

// Runs the designer on an empty form; `steps` run in order, then the form
// is closed without saving.
// With `scripted` false the test's own dialog provider answers the question.
void RunEditing(const std::string& name, std::vector<std::function<void()>> steps,
                bool scripted = true) {
  // The order matters: the database must exist before the start, and the closing steps must be
  // queued behind the test's own, or the form would close before they ran.
  const std::u16string path = EmptyDatabase(name);
  for (auto& s : steps) Step(std::move(s));
  ScriptCloseWithoutSaving();
  // Answers the question that follows closing without saving. A test that expects other questions
  // first passes false and provides the answers for the whole run, this one included.
  if (scripted) h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
  EXPECT_EQ(StartProgram({path, u"*"}), ExitDone);
}

// The type is the type number as text, as a palette row hands it over: "13" is a label, "11" a
// button and "12" an image button. The point becomes the element's top-left corner unless the
// defaults say otherwise.
void Drop(std::int32_t x, std::int32_t y, std::u16string_view type) {
  h::InjectDrop(DrawingSurface, x, y, type);
}
// One press, one move with the left button held and one release at the same end point, so a
// gesture is described fully by its two points.
void DragOnSurface(std::int32_t fromX, std::int32_t fromY, std::int32_t toX, std::int32_t toY) {
  h::InjectMousePress(DrawingSurface, fromX, fromY);
  h::InjectMouseMove(DrawingSurface, toX, toY, platform::LeftButton);
  h::InjectMouseRelease(DrawingSurface, toX, toY);
}

// Follows one label through its whole life: drop, move, save under a name, and then the rows read
// back from the database.
TEST_F(DesignerTest, a_dropped_label_moved_and_saved_is_stored_as_its_defaults_make_it) {
  const std::u16string path = EmptyDatabase("canvas_drop_move_save");
  Geometry dropped{}, moved{};
  std::int32_t redraws = 0;
  Step([] { Drop(37, 52, u"13"); });
  Step([&] {
    ASSERT_EQ(State().elements.size(), 1u);
    dropped = GeometryOf(State().elements[0]);
    // A drop selects the new element, which is why the drag below needs no click first.
    EXPECT_EQ(SelectedIndex(), 0);
    // Inside the element, also inside the top-left handle's box: a move.
    DragOnSurface(37 + 5, 52 + 5, 37 + 5 + 18, 52 + 5 + 3);
  });
  Step([&] {
    moved = GeometryOf(State().elements[0]);
    for (platform::Event e = platform::PollEvent(); e.kind != platform::NoEvent; e = platform::PollEvent())
      if (e.kind == RedrawFormEvent) ++redraws;
    // Asked for only after the moved geometry was read; the save step queued behind this one then
    // finds the dialog.
    h::InjectCloseRequest(FormWindow());
  });
  ScriptSave(u"Kunden", u"Test");
  EXPECT_EQ(StartProgram({path, u"*"}), ExitDone);

  EXPECT_EQ(dropped, (Geometry{37, 52, 80, 30}));
  // The drag moves by 18 and 3: 37 + 18 = 55 and 52 + 3 = 55, and both become 50. The snap cuts
  // the ones off and does not round.
  EXPECT_EQ(moved, (Geometry{50, 50, 80, 30}));

  // Read back only after StartProgram has returned, so the check sees what was really stored and
  // not the designer's memory.
  std::unique_ptr<Database> db = OpenDatabase(path, 0, 1);
  ASSERT_NE(db, nullptr);
  const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].texts[FormTyp], u"0");
  EXPECT_EQ(forms[0].texts[FormName], u"Kunden");
  EXPECT_EQ(forms[0].texts[FormComment], u"Test");
  EXPECT_EQ(forms[0].texts[FormCreate], u"17.05.2024 09:30:15");
  // A first save writes the same time as creation and as last change.
  EXPECT_EQ(forms[0].texts[FormModified], forms[0].texts[FormCreate]);
  const std::vector<StoredRow> elements = ReadTable(*db, SysFormElementsName);
  ASSERT_EQ(elements.size(), 1u);
  // The form's id is the link between the two tables; without it the element would belong to no
  // form.
  EXPECT_EQ(elements[0].texts[ElementFormId], forms[0].texts[FormId]);
  EXPECT_EQ(elements[0].texts[ElementTyp], u"13");
  // The type's defaults (lower-cased), the drop's place and size, the move
  // snapped to 10, and FONT from the defaults field.
  EXPECT_EQ(elements[0].texts[ElementAttributes],
            u"x|50|y|50|w|80|h|30|fc|$ffffff|bg|$a0a0a0|font|$0a$0000Arial|caption|text|name|bezeichnungsfeld");
  // A label has no binary content, and the column is then null rather than an empty value.
  EXPECT_EQ(elements[0].values[ElementBlob].state, StatusNull);
  CloseDatabase(std::move(db), 0);
}

// One gesture on a label dropped at (dropX, dropY), 80 x 30.
struct GestureCase {
  // Shown in the failure trace, since all cases share the same expectations.
  const char* what;
  std::int32_t dropX, dropY;
  // Start and end of the drag in surface coordinates, not relative to the element. The start
  // decides whether it is a move or which handle is pulled.
  std::int32_t fromX, fromY, toX, toY;
  Geometry expected;
  // True for moves: the preview picture must keep its number, as only the place changed.
  bool previewKept;
};

TEST_F(DesignerTest, moves_and_handle_drags_snap_to_ten_pixels) {
  // The expected sizes follow from where the pointer ends, not from how far it went. Bottom-right:
  // 167 - 40 = 127 and 95 - 40 = 55 become 120 x 50. An end point before the element's edge gives
  // 10. The top-left handle cuts place and size separately: 19 and 23 become 10 and 20, while 80 +
  // 21 and 30 + 17 become 100 and 40. The move by -15 gives -10, so negative values are cut
  // towards zero.
  const GestureCase cases[] = {
      {"move to a negative x", 0, 0, 20, 5, 5, 5, {-10, 0, 80, 30}, true},
      {"right-middle handle left of the element", 30, 50, 125, 65, 5, 65, {30, 50, 10, 30}, false},
      {"press near the top-left corner inside moves", 40, 40, 55, 55, 75, 55, {60, 40, 80, 30}, true},
      {"top-left handle outside the element", 40, 40, 35, 35, 19, 23, {10, 20, 100, 40}, false},
      {"bottom-right handle", 40, 40, 130, 80, 167, 95, {40, 40, 120, 50}, false},
      {"bottom-middle handle above the top gives 10", 40, 40, 80, 85, 80, 20, {40, 40, 80, 10}, false},
      // The drag gives width 0; the redraw after it makes that 1.
      {"right-middle handle onto the left edge gives 0", 40, 40, 135, 55, 45, 55, {40, 40, 1, 30}, false},
  };
  for (const GestureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry after{};
    // The start values here are ones that no passing run ends with, so a step that never ran shows
    // up as a failure.
    std::int32_t previewBefore = 0;
    std::int32_t previewAfter = -1;
    std::int32_t previewWidth = -1;
    std::int32_t previewHeight = -1;
    platform::CursorShape cursorAfter = platform::CursorBusy;
    RunEditing("canvas_gesture", {[&] { Drop(c.dropX, c.dropY, u"13"); },
                                  [&] {
                                    // The redraw after the drop made the preview.
                                    previewBefore = State().elements[0].preview;
                                    DragOnSurface(c.fromX, c.fromY, c.toX, c.toY);
                                  },
                                  [&] {
                                    // Read one step after the drag, when its events and the redraw
                                    // they cause have been handled.
                                    after = GeometryOf(State().elements[0]);
                                    previewAfter = State().elements[0].preview;
                                    previewWidth = platform::PictureWidth(previewAfter);
                                    previewHeight = platform::PictureHeight(previewAfter);
                                    cursorAfter = platform::GetSurfaceCursor(DrawingSurface);
                                    // The release must end the gesture; a mode left set would make
                                    // the next mouse move drag again.
                                    EXPECT_EQ(State().dragMode, 0);
                                  }});
    EXPECT_EQ(after, c.expected);
    // Without a real preview from the drop, the comparison below could pass with two zeros.
    EXPECT_NE(previewBefore, 0);
    // A move keeps the preview; a resize has it made again in the new size
    // (a size below 1 is drawn as 1).
    if (c.previewKept) {
      // Only a move compares the picture numbers. For a resize the picture's new width and height
      // below are the proof.
      EXPECT_EQ(previewAfter, previewBefore);
    }
    EXPECT_EQ(previewWidth, std::max(1, c.expected.w));
    EXPECT_EQ(previewHeight, std::max(1, c.expected.h));
    EXPECT_EQ(cursorAfter, platform::CursorArrow);
  }
}

TEST_F(DesignerTest, the_handles_surround_the_selected_element_in_mode_order) {
  std::vector<std::pair<std::int32_t, std::int32_t>> points;
  std::vector<std::int32_t> modes;
  // Starts at a number the check cannot accept, so 0 must come from the designer.
  std::size_t handlesAfterEmptyClick = 99;
  RunEditing("canvas_handles", {[] { Drop(10, 10, u"13"); },
                                [&] {
                                  for (const SelectionHandle& hd : State().handles) {
                                    points.emplace_back(hd.x, hd.y);
                                    modes.push_back(hd.mode);
                                  }
                                  // The point lies outside the only element, which ends at (90,
                                  // 40), so the click clears the selection and its handles.
                                  h::InjectClick(DrawingSurface, 400, 400);
                                },
                                [&] {
                                  handlesAfterEmptyClick = State().handles.size();
                                  EXPECT_EQ(State().selected, nullptr);
                                }});
  // The label spans x 10 to 90 and y 10 to 40, so the middles are 50 and 25. Modes 1 to 3 run
  // along the top, 4 to 6 along the bottom, and 7 and 8 are the left and right middles.
  EXPECT_EQ(points, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                        {10, 10}, {50, 10}, {90, 10}, {10, 40}, {50, 40}, {90, 40}, {10, 25}, {90, 25}}));
  EXPECT_EQ(modes, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(handlesAfterEmptyClick, 0u);
}

// The label and the button overlap at (40, 25). The later drop lies on top, so the left click must
// give index 1 and the right click index 0.
TEST_F(DesignerTest, left_click_selects_the_top_element_and_right_click_the_bottom_one) {
  std::int32_t afterLeft = -1, afterRight = -1, listRowAfterRight = -1;
  RunEditing("canvas_clicks", {[] {
                                 Drop(10, 10, u"13");
                                 Drop(30, 20, u"11");
                               },
                               [&] { h::InjectClick(DrawingSurface, 40, 25); },
                               [&] {
                                 // Each step first reads what the previous step's input did and
                                 // only then sends the next input; reading in the same step would
                                 // show the old selection.
                                 afterLeft = SelectedIndex();
                                 h::InjectClick(DrawingSurface, 40, 25, platform::RightButton);
                               },
                               [&] {
                                 afterRight = SelectedIndex();
                                 // The element list must follow a selection made on the surface.
                                 listRowAfterRight = platform::GetControlState(ElementList);
                                 EXPECT_EQ(State().handles.size(), 8u);
                               }});
  EXPECT_EQ(afterLeft, 1);
  EXPECT_EQ(afterRight, 0);
  EXPECT_EQ(listRowAfterRight, 0);
}

// The copied label is not the last element, so the test can tell an insert right behind the
// original from an append at the end.
TEST_F(DesignerTest, ctrl_v_puts_a_copy_beside_the_element_right_after_it_and_plain_v_does_nothing) {
  std::vector<Geometry> afterCopy;
  std::vector<std::u16string> names;
  std::int32_t selectedAfterCopy = -1;
  std::size_t countAfterPlainV = 0;
  std::u16string copyAttributes, originalAttributes;
  RunEditing("canvas_copy", {[] {
                               Drop(40, 20, u"13");
                               // This drop leaves the button selected; the click in the next step
                               // selects the label again before the copy.
                               Drop(300, 300, u"11");
                             },
                             [] { h::InjectClick(DrawingSurface, 50, 30); },
                             [] { h::InjectKey(DrawingSurface, VKey, platform::ModifierControl); },
                             [&] {
                               for (const FormElement& e : State().elements) {
                                 afterCopy.push_back(GeometryOf(e));
                                 names.push_back(GetProperty(e.attributes, u"NAME"));
                               }
                               selectedAfterCopy = SelectedIndex();
                               originalAttributes = State().elements[0].attributes;
                               copyAttributes = State().elements[1].attributes;
                               // Sent after everything about the copy was read, so that a wrongly
                               // made second copy could show only in the count.
                               h::InjectKey(DrawingSurface, VKey);
                             },
                             [&] { countAfterPlainV = State().elements.size(); }});
  // The copy starts at the original's right edge, 40 + 80 = 120, and pushes the button from index
  // 1 to 2.
  EXPECT_EQ(afterCopy, (std::vector<Geometry>{{40, 20, 80, 30}, {120, 20, 80, 30}, {300, 300, 60, 40}}));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"bezeichnungsfeld", u"bezeichnungsfeld", u"button"}));
  EXPECT_EQ(selectedAfterCopy, 1);
  // Putting X back to 40 must give the original text exactly, which proves that X is the only
  // property that differs.
  EXPECT_EQ(SetProperty(copyAttributes, u"X", u"40"), originalAttributes);
  EXPECT_EQ(countAfterPlainV, 3u);
}

TEST_F(DesignerTest, a_defaults_text_with_x_places_every_drop_at_that_x) {
  std::vector<Geometry> placed;
  RunEditing("canvas_defaults_x", {[] {
                                     // The field starts out with the defaults that give a label
                                     // its font; emptying it first makes the typed text the whole
                                     // content.
                                     platform::SetControlText(DefaultsField, u"");
                                     platform::SetActiveControl(DefaultsField);
                                     h::InjectText(h::FindWindowByTitle(u"DEFAULTS"), u"X|100");
                                   },
                                   [] {
                                     Drop(37, 52, u"13");
                                     Drop(300, 200, u"11");
                                   },
                                   [&] {
                                     EXPECT_EQ(State().defaults, u"X|100");
                                     for (const FormElement& e : State().elements) placed.push_back(GeometryOf(e));
                                   }});
  // Only X comes from the defaults: y stays 52 and 200 as dropped, and each type keeps its own
  // size.
  EXPECT_EQ(placed, (std::vector<Geometry>{{100, 52, 80, 30}, {100, 200, 60, 40}}));
}

TEST_F(DesignerTest, the_start_defaults_give_a_label_its_font_but_not_an_image_button) {
  // The question marks keep a step that never ran from passing for an empty font.
  std::u16string labelFont = u"?", imageFont = u"?";
  RunEditing("canvas_defaults_font", {[] {
                                        Drop(10, 10, u"13");
                                        Drop(200, 10, u"12");
                                      },
                                      [&] {
                                        labelFont = GetProperty(State().elements[0].attributes, u"FONT");
                                        imageFont = GetProperty(State().elements[1].attributes, u"FONT");
                                      }});
  EXPECT_EQ(labelFont, u"$0a$0000Arial");
  EXPECT_EQ(imageFont, u"");
}

TEST_F(DesignerTest, a_drop_of_an_unknown_type_adds_an_element_with_only_its_place) {
  std::u16string attributes = u"?";
  RunEditing("canvas_unknown", {[] { Drop(15, 25, u"kein Typ"); },
                                [&] {
                                  // Stops the step before the element is indexed, should the drop
                                  // have added none.
                                  ASSERT_EQ(State().elements.size(), 1u);
                                  // A text that names no type still gives an element, with type
                                  // number 0.
                                  EXPECT_EQ(State().elements[0].typeId, 0);
                                  attributes = State().elements[0].attributes;
                                }});
  // The redraw sets a size below 1 to 1, in the element too.
  EXPECT_EQ(attributes, u"x|15|y|25|w|1|h|1");
}

TEST_F(DesignerTest, the_element_list_shows_every_element_and_selects_the_chosen_one) {
  std::vector<std::u16string> rows;
  std::int32_t afterChoice = -1;
  std::size_t handles = 0;
  RunEditing("canvas_element_list", {[] {
                                       Drop(10, 10, u"13");
                                       Drop(200, 10, u"11");
                                     },
                                     [&] {
                                       for (std::int32_t i = 0; i < platform::CountItems(ElementList); ++i)
                                         rows.push_back(platform::GetItemText(ElementList, i, 0) + u"/" +
                                                        platform::GetItemText(ElementList, i, 1));
                                       // The row of the latest drop is selected before the choice,
                                       // so choosing row 0 is a real change.
                                       EXPECT_EQ(platform::GetControlState(ElementList), 1);
                                       ASSERT_TRUE(h::ChooseListRow(ElementList, 0));
                                     },
                                     [&] {
                                       afterChoice = SelectedIndex();
                                       handles = State().handles.size();
                                     }});
  // A row shows the element's name property and then its type's display name.
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"bezeichnungsfeld/Bezeichnungsfeld", u"button/Button"}));
  EXPECT_EQ(afterChoice, 0);
  EXPECT_EQ(handles, 8u);
}

TEST_F(DesignerTest, delete_asks_and_removes_the_selected_element_only_on_yes) {
  std::vector<std::size_t> counts;
  std::int32_t listRows = -1;
  // The answers are used up in order, one for each question. The third is for closing the form, so
  // an extra question from Delete would take it and upset the run.
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::No, u"Element entfernen"),
                    h::AnswerMessage(MessageAnswer::Yes, u"Element entfernen"),
                    h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
  RunEditing("canvas_delete", {[] {
                                 Drop(10, 10, u"13");
                                 Drop(200, 10, u"11");
                               },
                               [&] {
                                 // The button was dropped last and is selected, so it is the one
                                 // both questions are about.
                                 h::InjectKey(DrawingSurface, DeleteKey);
                               },
                               [&] {
                                 counts.push_back(State().elements.size());
                                 h::InjectKey(DrawingSurface, DeleteKey);
                               },
                               [&] {
                                 counts.push_back(State().elements.size());
                                 EXPECT_EQ(State().selected, nullptr);
                                 EXPECT_TRUE(State().handles.empty());
                                 listRows = platform::CountItems(ElementList);
                                 // Nothing selected: no question.
                                 h::InjectKey(DrawingSurface, DeleteKey);
                               },
                               [&] {
                                 // Still one element after Delete without a selection, and it is
                                 // the label that was never selected for removal.
                                 counts.push_back(State().elements.size());
                                 ASSERT_EQ(State().elements.size(), 1u);
                                 EXPECT_EQ(State().elements[0].typeId, 13);
                               }},
             false);
  // Two elements after No, one after Yes, and still one when nothing was selected.
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 1, 1}));
  EXPECT_EQ(listRows, 1);
}

// A question box that lets the pending events run their handlers before it
// is answered, as a modal box with its own event loop does.
platform::DialogProvider AnsweringAfterPendingEvents() {
  platform::DialogProvider provider;
  provider.message = [](std::u16string_view, std::u16string_view, platform::MessageButtons) {
    // Polling runs the handlers of waiting events; the loop ends when none is left, so everything
    // queued behind the key press happens before the answer.
    while (platform::PollEvent().kind != platform::NoEvent) {
    }
    return MessageAnswer::Yes;
  };
  return provider;
}

// The answer is Yes both times, yet both elements must survive, because what was selected when the
// question opened is no longer selected when it is answered.
TEST_F(DesignerTest, delete_removes_nothing_when_the_selection_changed_while_it_asked) {
  std::vector<std::int32_t> typesAfterDrop, typesAfterClick;
  RunEditing("canvas_delete_changed", {[] {
                                         // This provider also answers the question at closing,
                                         // which is why the run is started with scripted set to
                                         // false.
                                         platform::SetDialogProvider(AnsweringAfterPendingEvents());
                                         Drop(10, 10, u"13");
                                       },
                                       [] {
                                         // A drop arrives while the question is open.
                                         h::InjectKey(DrawingSurface, DeleteKey);
                                         // Queued behind the key press, so it is handled inside
                                         // the question and moves the selection to the new button.
                                         Drop(300, 300, u"11");
                                       },
                                       [&] {
                                         for (const FormElement& e : State().elements)
                                           typesAfterDrop.push_back(e.typeId);
                                         EXPECT_EQ(SelectedIndex(), 1);
                                         // A click on the empty surface while it asks.
                                         h::InjectKey(DrawingSurface, DeleteKey);
                                         // Here the selection becomes empty while the question is
                                         // open, the other way in which it can change.
                                         h::InjectClick(DrawingSurface, 600, 500);
                                       },
                                       [&] {
                                         for (const FormElement& e : State().elements)
                                           typesAfterClick.push_back(e.typeId);
                                         EXPECT_EQ(State().selected, nullptr);
                                       }},
             false);
  EXPECT_EQ(typesAfterDrop, (std::vector<std::int32_t>{13, 11}));
  EXPECT_EQ(typesAfterClick, (std::vector<std::int32_t>{13, 11}));
}

// The close request comes before the resize in the queue. The new size must still reach the saved
// form, and the request must not get lost.
TEST_F(DesignerTest, resizing_the_form_window_sets_the_form_size_and_keeps_a_close_request) {
  const std::u16string path = EmptyDatabase("canvas_resize");
  std::int32_t surfaceW = 0, surfaceH = 0, paletteW = 0, paletteH = 0;
  Step([] {
    // The user closes the form while a resize is still on its way.
    h::InjectCloseRequest(FormWindow());
    platform::ResizeWindow(FormWindow(), platform::Ignore, platform::Ignore, 640, 480);
    platform::ResizeWindow(State().paletteWindow, platform::Ignore, platform::Ignore, 200, 350);
  });
  Step([&] {
    // Measured while the save dialog is open, before the windows go away with the program.
    surfaceW = platform::ControlWidth(DrawingSurface);
    surfaceH = platform::ControlHeight(DrawingSurface);
    paletteW = platform::ControlWidth(PaletteList);
    paletteH = platform::ControlHeight(PaletteList);
    const std::int32_t dialog = h::FindWindowByTitle(u"Neu Speichern");
    ASSERT_NE(dialog, 0) << "no save dialog";
    const std::int32_t nameLabel = h::FindControlByText(dialog, h::ControlType::Label, u"Name");
    // Only the name is typed here; the comment stays as the dialog offers it.
    platform::SetControlText(nameLabel + 1, u"Gross");
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Speichern"), 5, 5);
  });
  EXPECT_EQ(StartProgram({path, u"*"}), ExitDone);
  EXPECT_EQ(surfaceW, 640);
  EXPECT_EQ(surfaceH, 480);
  EXPECT_EQ(paletteW, 200);
  EXPECT_EQ(paletteH, 350);
  std::unique_ptr<Database> db = OpenDatabase(path, 0, 1);
  ASSERT_NE(db, nullptr);
  const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
  ASSERT_EQ(forms.size(), 1u);
  const std::u16string& attributes = forms[0].texts[FormAttributes];
  // The stored form carries the surface's new size, so the late resize was taken over before the
  // save.
  EXPECT_EQ(GetProperty(attributes, u"W"), u"640") << ToUtf8(attributes);
  EXPECT_EQ(GetProperty(attributes, u"H"), u"480");
  CloseDatabase(std::move(db), 0);
}

TEST_F(DesignerTest, dragging_a_palette_row_carries_its_type_id_to_the_drop) {
  // The two start values differ, so a drag that never took place cannot pass as equal.
  std::u16string dragged = u"?", expected = u"!";
  std::int32_t droppedType = -1;
  RunEditing("canvas_palette_drag", {[] {
                                       // Press on a row below the header and pull.
                                       h::InjectMousePress(PaletteList, 30, 35);
                                       // Moving with the button held is what turns the press into
                                       // a drag.
                                       h::InjectMouseMove(PaletteList, 90, 60, platform::LeftButton);
                                     },
                                     [&] {
                                       h::InjectMouseRelease(PaletteList, 90, 60);
                                       const std::int32_t row = platform::GetControlState(PaletteList);
                                       ASSERT_GE(row, 0);
                                       // The row's item data holds the type number, so the
                                       // expected text is taken from the row itself and does not
                                       // depend on the palette's order.
                                       expected = FormatIntegerText(platform::GetItemData(PaletteList, row));
                                       dragged = h::LastDraggedText();
                                       // Hands the dragged text to the surface, which joins both
                                       // halves: what the palette gives out must be what a drop
                                       // understands.
                                       Drop(20, 20, dragged);
                                     },
                                     [&] { droppedType = State().elements.at(0).typeId; }});
  EXPECT_EQ(dragged, expected);
  EXPECT_EQ(FormatIntegerText(droppedType), expected);
}

}  // namespace
