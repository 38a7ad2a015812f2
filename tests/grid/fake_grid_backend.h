/*
 * Stands in for the windowing layer so that grid code can run without a screen. The grid calls the
 * GridBackend overrides; they change maps of controls, fonts, cursors and texts, or append to a
 * list of drawing calls, and a test then reads these members directly. Input goes the other way: a
 * test fills the event queue and the surface inputs, or moves a scroll bar, which runs the grid's
 * own handler. Drawing calls are expected between StartDrawing and StopDrawing. The fixture at the
 * end installs the fake before each test, and frees the grids it made before it takes the fake
 * away again.
 */
#pragma once
// A grid backend that draws nothing: it keeps its controls, scroll bars and
// fonts in memory and records every drawing call. Every character is 7 x 14
// pixels, except in fonts whose face is "Wide" (10 x 14).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_backend.h"

struct FakeControl {
  std::string kind;
  std::int32_t window = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  std::intptr_t data = 0;
  // The range includes max, and page is the number of entries in view, so the last position is max
  // - page + 1 and not max.
  std::int32_t min = 0, max = 0, page = 1, position = 0;
  std::function<void()> onEvent;
};

struct DrawCall {
  std::string op;  // fill, outline, blend, gradient, line, text
  // For a line, w and h hold the end point x2 and y2; for a text both are 0.
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  std::int32_t color = 0;
  std::u16string text;
};

struct FakeGridBackend : GridBackend {
  // Window 1 exists from the start because the fixture creates its grids there.
  std::set<std::int32_t> windows{1};
  std::map<std::int32_t, FakeControl> controls;
  std::int32_t nextControl = 100;
  std::map<std::int32_t, std::u16string> fonts;
  std::int32_t nextFont = 500;
  // No font has the number 0, so until SetFont succeeds the characters are 7 pixels wide.
  std::int32_t currentFont = 0;
  bool drawing = false;
  std::int32_t drawingsStarted = 0;
  std::vector<DrawCall> calls;

  // The user moves a scroll bar: its position, then its event.
  void MoveScrollBar(std::int32_t bar, std::int32_t position) {
    FakeControl& c = controls.at(bar);
    // The position is stored as given, without the clamping of SetScrollPosition, and before the
    // event, because the handler reads it back through ScrollPosition.
    c.position = position;
    if (c.onEvent) c.onEvent();
  }
  std::vector<DrawCall> Calls(const std::string& op) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  // Texts that are a single blank are left out, but an empty text is kept. The order is the order
  // of drawing.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> out;
    for (const DrawCall& c : calls)
      if (c.op == "text" && c.text != u" ") out.push_back(c.text);
    return out;
  }
  std::int32_t CharWidth() const {
    // A current font that has been freed is no longer found, and the width falls back to 7.
    auto it = fonts.find(currentFont);
    return it != fonts.end() && it->second == u"Wide" ? 10 : 7;
  }

  bool WindowExists(std::int32_t window) override { return windows.count(window) != 0; }
  std::int32_t Add(const std::string& kind, std::int32_t window, std::int32_t id = -1) {
    // An id of -1 takes the next free number from 100 upwards. Any other id is used as it is and
    // does not move the counter; if a control already has it, the new entry replaces the old one.
    const std::int32_t n = id == -1 ? nextControl++ : id;
    FakeControl c;
    c.kind = kind;
    c.window = window;
    controls[n] = c;
    return n;
  }
  std::int32_t CreateSurface(std::int32_t window, std::int32_t id, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h) override {
    const std::int32_t n = Add("surface", window, id);
    controls[n].x = x;
    controls[n].y = y;
    controls[n].w = w;
    controls[n].h = h;
    return n;
  }
  std::int32_t CreateScrollBar(std::int32_t window, bool vertical,
                               std::function<void()> onEvent) override {
    const std::int32_t n = Add(vertical ? "vbar" : "hbar", window);
    controls[n].onEvent = std::move(onEvent);
    return n;
  }
  std::int32_t CreateEditField(std::int32_t window) override { return Add("edit", window); }
  std::int32_t CreateListControl(std::int32_t window) override { return Add("list", window); }
  bool ControlExists(std::int32_t control) override { return controls.count(control) != 0; }
  // Freeing an unknown number does nothing. The texts, list items and shown or disabled marks of
  // the control stay behind in their own maps.
  void FreeControl(std::int32_t control) override { controls.erase(control); }
  void PlaceControl(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h) override {
    // at() throws for a number that is not a control, so a call on a freed control ends the test
    // as failed instead of quietly making a new entry. The other uses of at() in this class work
    // the same way.
    FakeControl& c = controls.at(control);
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
  }
  void SetControlData(std::int32_t control, std::intptr_t data) override {
    controls.at(control).data = data;
  }
  void SetScrollRange(std::int32_t bar, std::int32_t min, std::int32_t max,
                      std::int32_t page) override {
    FakeControl& c = controls.at(bar);
    c.min = min;
    c.max = max;
    c.page = page;
    // With a range of 1 to 50 and a page of 10 the highest position is 41. When the page is larger
    // than the range, as with 1 to 5 and 10, the inner max gives 1 instead of -4, which std::clamp
    // needs because its lower bound may not exceed the upper one.
    c.position = std::clamp(c.position, min, std::max(min, max - page + 1));
  }
  void SetScrollPosition(std::int32_t bar, std::int32_t position) override {
    FakeControl& c = controls.at(bar);
    // A position set by the program does not run onEvent; that is left to MoveScrollBar, which
    // plays the user.
    c.position = std::clamp(position, c.min, std::max(c.min, c.max - c.page + 1));
  }
  std::int32_t ScrollPosition(std::int32_t bar) override { return controls.at(bar).position; }

  std::int32_t LoadFont(std::u16string_view face, std::int32_t, std::int32_t) override {
    // Only the face is kept, since it alone decides the character width.
    fonts[nextFont] = std::u16string(face);
    return nextFont++;
  }
  void FreeFont(std::int32_t font) override { fonts.erase(font); }
  bool IsFont(std::int32_t font) override { return fonts.count(font) != 0; }

  bool StartDrawing(std::int32_t surface) override {
    // A start is refused while another drawing is open or when the surface does not exist, and a
    // refused start is not counted in drawingsStarted.
    if (drawing || controls.count(surface) == 0) return false;
    drawing = true;
    ++drawingsStarted;
    return true;
  }
  void StopDrawing() override { drawing = false; }
  void Record(const std::string& op, std::int32_t x, std::int32_t y, std::int32_t w,
              std::int32_t h, std::int32_t color, std::u16string_view text = {}) {
    // The expectation does not stop the test, so a call outside a drawing is reported and still
    // recorded.
    EXPECT_TRUE(drawing) << op << " outside a drawing";
    calls.push_back({op, x, y, w, h, color, std::u16string(text)});
  }
  void FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               std::int32_t color) override {
    Record("fill", x, y, w, h, color);
  }
  void OutlineBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::int32_t color) override {
    Record("outline", x, y, w, h, color);
  }
  void BlendBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                std::int32_t rgba) override {
    Record("blend", x, y, w, h, rgba);
  }
  void GradientBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t,
                   std::int32_t, std::int32_t, std::int32_t color2) override {
    // Of the gradient's values behind the box, only the last colour is recorded.
    Record("gradient", x, y, w, h, color2);
  }
  void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                std::int32_t color) override {
    Record("line", x1, y1, x2, y2, color);
  }
  void SetFont(std::int32_t font) override {
    // A number that is not a font leaves the current font in force.
    if (IsFont(font)) currentFont = font;
  }
  void DrawText(std::int32_t x, std::int32_t y, std::u16string_view text,
                std::int32_t color) override {
    Record("text", x, y, 0, 0, color, text);
  }
  std::int32_t TextWidth(std::u16string_view text) override {
    // size() counts UTF-16 units: "abc" is 21 pixels wide, or 30 in a "Wide" font, and a character
    // outside the basic plane counts twice.
    return static_cast<std::int32_t>(text.size()) * CharWidth();
  }
  std::int32_t TextHeight(std::u16string_view) override { return 14; }

  // Input, events and the editor's controls, kept in memory. A wait with
  // nothing queued is a failure and gives an Esc shortcut, so a stray
  // editor loop ends.
  std::map<std::int32_t, platform::SurfaceInput> inputs;
  std::map<std::int32_t, std::int32_t> cursors;
  std::int32_t mouseX = platform::NoPosition, mouseY = platform::NoPosition;
  std::vector<platform::Event> queue;
  // Events the grid posts are collected here and do not move into the queue, so WaitEvent does not
  // return them unless the test queues them itself.
  std::vector<platform::Event> posted;
  std::map<std::int32_t, std::int32_t> shortcuts;
  std::map<std::int32_t, std::u16string> texts;
  std::map<std::int32_t, std::vector<std::u16string>> items;
  std::set<std::int32_t> shown, disabled;
  std::int32_t focus = 0;

  // A surface without prepared input gets a default entry, and the caller receives a copy of it.
  platform::SurfaceInput SurfaceInput(std::int32_t surface) override { return inputs[surface]; }
  std::int32_t WindowMouseX(std::int32_t) override { return mouseX; }
  std::int32_t WindowMouseY(std::int32_t) override { return mouseY; }
  void SetCursor(std::int32_t surface, std::int32_t shape) override { cursors[surface] = shape; }
  std::int32_t Cursor(std::int32_t surface) override { return cursors[surface]; }
  platform::Event WaitEvent() override {
    if (queue.empty()) {
      ADD_FAILURE() << "the grid waits, but no event is queued";
      platform::Event esc;
      esc.kind = platform::ShortcutEvent;
      esc.window = 1;
      esc.command = 10000;
      return esc;
    }
    platform::Event e = queue.front();
    queue.erase(queue.begin());
    return e;
  }
  void PostEvent(std::int32_t kind, std::int32_t window, std::int32_t control,
                 std::int32_t type) override {
    platform::Event e;
    e.kind = kind;
    e.window = window;
    e.control = control;
    e.type = type;
    posted.push_back(e);
  }
  void RepostEvent(const platform::Event& event) override { posted.push_back(event); }
  void AddShortcut(std::int32_t, std::int32_t key, std::int32_t command) override {
    // The window is ignored, so a second shortcut with the same key replaces the first.
    shortcuts[key] = command;
  }
  void RemoveShortcut(std::int32_t, std::int32_t key) override { shortcuts.erase(key); }
  void ShowControl(std::int32_t control, bool show) override {
    // A new control is in neither set: it counts as not shown until this call, but as enabled
    // until EnableControl turns it off.
    if (show) shown.insert(control); else shown.erase(control);
  }
  void EnableControl(std::int32_t control, bool enable) override {
    if (enable) disabled.erase(control); else disabled.insert(control);
  }
  void FocusControl(std::int32_t control) override { focus = control; }
  void SetControlText(std::int32_t control, std::u16string_view text) override {
    texts[control] = std::u16string(text);
  }
  std::u16string ControlText(std::int32_t control) override { return texts[control]; }
  void SetControlFont(std::int32_t, std::int32_t) override {}
  void SetControlColors(std::int32_t, std::int32_t, std::int32_t) override {}
  void ClearListItems(std::int32_t list) override { items[list].clear(); }
  void AddListItem(std::int32_t list, std::u16string_view text) override {
    items[list].emplace_back(text);
  }
  void PlaceCaretAtEnd(std::int32_t) override {}
};

// Each test gets a fresh fake in place of the windowing layer.
class FakeGrid : public ::testing::Test {
 protected:
  void SetUp() override { SetGridBackend(&fake); }
  void TearDown() override {
    // FreeGrid has to run while the fake is still installed, because freeing a grid also concerns
    // its controls; only then is the pointer to the fake taken back.
    for (std::int32_t s : made) FreeGrid(s);
    SetGridBackend(nullptr);
  }
  // A grid in window 1 at (0, 0), freed after the test.
  std::int32_t Make(std::int32_t rows, std::int32_t cols, std::int32_t width = 300,
                    std::int32_t height = 200, bool noScrollBars = true) {
    const std::int32_t s = CreateGrid(1, -1, 0, 0, width, height, rows, cols, true, noScrollBars);
    // A result of 0 means that no grid was made, so there is nothing to free later.
    if (s != 0) made.push_back(s);
    return s;
  }
  FakeGridBackend fake;
  std::vector<std::int32_t> made;
};
