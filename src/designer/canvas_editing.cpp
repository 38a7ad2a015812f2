// The editing handlers of the drawing surface, the palette, the defaults
// field, the element list and the designer's windows.
//
// What must stay true (besides the rules of canvas_editing.h):
// 1. The property sheet's fill is set once at the start by the program, the
//    layer above; an edit calls it to show what it changed, and does nothing
//    while none is set.

#include "designer/canvas_editing.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "grid/grid.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"
#include "values/number_text.h"
#include "values/property_string.h"

namespace {

// Turns mouse, keyboard, drag and list events into changes of one shared DesignerState, which the
// handlers fetch from control data. HandleCanvasEvent passes surface events to helpers: a press
// sets `dragMode`, the release works out the new place and size from it, and a click picks the
// element. A palette drag carries the type number as text, from which the drop builds an element.
// A new selection goes through Select, so `selected` and `handles` change together; then the sheet
// is refilled and a redraw posted. As `selected` is an address inside a vector, it must be set
// again after an insert or erase.
std::function<void()>& SheetFill() {
  static std::function<void()> fill;
  return fill;
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647, so a huge number keeps its
// sign.
std::int32_t ToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t PropertyNumber(std::u16string_view properties, std::u16string_view key) {
  return ToInt32(ParseIntegerText(GetProperty(properties, key)));
}

// The position of the element in `elements`, or -1 when the pointer names
// none of them (also after the list was moved in memory). Compares
// addresses only; the pointer is never read.
std::int32_t IndexOf(const DesignerState& state, const FormElement* element) {
  if (element == nullptr) return -1;
  for (std::size_t i = 0; i < state.elements.size(); ++i)
    if (&state.elements[i] == element) return static_cast<std::int32_t>(i);
  return -1;
}

// All four borders count as inside: with x 10 and width 30, mx from 10 to 40 hits.
bool Contains(const FormElement& e, std::int32_t mx, std::int32_t my) {
  return e.x <= mx && mx <= e.x + e.width && e.y <= my && my <= e.y + e.height;
}

// Writes the element's place and size into its X, Y, W and H properties.
void StoreGeometry(FormElement& e) {
  // The fields and the attribute text are two copies of the same geometry, so this has to run
  // after the fields have their final values.
  e.attributes = SetProperty(e.attributes, u"X", FormatIntegerText(e.x));
  e.attributes = SetProperty(e.attributes, u"Y", FormatIntegerText(e.y));
  e.attributes = SetProperty(e.attributes, u"W", FormatIntegerText(e.width));
  e.attributes = SetProperty(e.attributes, u"H", FormatIntegerText(e.height));
}

void PostRedraw() { platform::PostEvent(RedrawFormEvent, 0, 0); }

// Opposite corners and opposite edges share a cursor: 1 is top left and 6 bottom right. The left
// and right edges, 7 and 8, fall to the default.
platform::CursorShape SizingCursor(std::int32_t mode) {
  switch (mode) {
    case 1:
    case 6:
      return platform::CursorLeftUpRightDown;
    case 2:
    case 5:
      return platform::CursorUpDown;
    case 3:
    case 4:
      return platform::CursorLeftDownRightUp;
    default:
      return platform::CursorLeftRight;
  }
}

void Select(DesignerState& state, FormElement* element) {
  state.selected = element;
  // With a null element this only clears the handles.
  BuildSelectionHandles(state);
}

// The question may let other handlers run before it is answered; the
// element is removed only when the one asked about is still selected.
void DeleteSelected(DesignerState& state) {
  // Keeps the position, not the pointer, because the list may move in memory while the question is
  // open.
  const std::int32_t asked = IndexOf(state, state.selected);
  if (asked < 0) return;
  const platform::MessageAnswer answer = platform::MessageRequester(
      u"Element entfernen", u"Soll das Element wirklich gelöscht werden",
      platform::MessageButtons::YesNo);
  if (answer != platform::MessageAnswer::Yes) return;
  if (IndexOf(state, state.selected) != asked) return;
  state.handles.clear();
  // The picture is freed while the element still exists; after the erase its number would be lost.
  FreeElementPreview(state.elements[static_cast<std::size_t>(asked)]);
  state.elements.erase(state.elements.begin() + asked);
  state.selected = nullptr;
  // The numbers of the rows after it have changed.
  RefreshElementList();
  PostRedraw();
}

void DuplicateSelected(DesignerState& state) {
  const std::int32_t at = IndexOf(state, state.selected);
  if (at < 0) return;
  FormElement copy = state.elements[static_cast<std::size_t>(at)];
  // The copied number names the original's picture. Left in place, freeing the preview of one
  // element would take the picture from the other.
  copy.preview = 0;
  // The copy lands directly to the right of the original: x 40 with width 100 gives 140. Only x
  // differs, so X is the only geometry property rewritten.
  copy.x += copy.width;
  copy.attributes = SetProperty(copy.attributes, u"X", FormatIntegerText(copy.x));
  state.elements.insert(state.elements.begin() + at + 1, std::move(copy));
  // The insert may have moved the whole list, so the address is taken anew from the index. At `at`
  // + 1 the copy is drawn just above its original.
  Select(state, &state.elements[static_cast<std::size_t>(at) + 1]);
  FillPropertySheet();
  PostRedraw();
}

void PressLeft(DesignerState& state, std::int32_t mx, std::int32_t my) {
  // The loop runs on after a hit, so where zones overlap the highest mode wins. For an element 20
  // wide and 100 high, a press 5 right of and 5 above its top left corner hits handles 1 and 2 and
  // gives mode 2.
  for (const SelectionHandle& handle : state.handles) {
    if (handle.x - 10 <= mx && mx <= handle.x + 20 && handle.y - 10 <= my &&
        my <= handle.y + 20) {
      state.dragMode = handle.mode;
      platform::SetSurfaceCursor(DrawingSurface, SizingCursor(handle.mode));
    }
  }
  // A press inside the element means moving and overrides a handle hit. With the top left corner
  // at 100,100, a press at 95,95 resizes by handle 1, while 105,105 moves the element.
  if (IndexOf(state, state.selected) >= 0 && Contains(*state.selected, mx, my)) {
    state.dragMode = -1;
    platform::SetSurfaceCursor(DrawingSurface, platform::CursorCross);
    // Only a move needs the start point, since it applies the distance travelled; a resize puts
    // the dragged edge at the mouse position itself.
    state.dragStartX = mx;
    state.dragStartY = my;
  }
}

void ReleaseLeft(DesignerState& state, std::int32_t mx, std::int32_t my) {
  platform::SetSurfaceCursor(DrawingSurface, platform::CursorArrow);
  if (state.dragMode == 0) return;
  const std::int32_t mode = state.dragMode;
  // Cleared before the selection is checked, so the drag ends even when the selected element is
  // gone.
  state.dragMode = 0;
  if (IndexOf(state, state.selected) < 0) return;
  FormElement& e = *state.selected;
  const std::int32_t g = state.gridSize;
  // 64-bit sums: a mouse far outside cannot overflow them.
  const std::int64_t X = e.x, Y = e.y, W = e.width, H = e.height;
  auto snap = [g](std::int64_t v) { return SnapToGrid(ToInt32(v), g); };
  std::int32_t x = e.x, y = e.y, w = e.width, h = e.height;
  switch (mode) {
    case -1:
      // With x 100, a press at 110, a release at 137 and grid 10, 127 snaps to 120.
      x = snap(X + mx - state.dragStartX);
      y = snap(Y + my - state.dragStartY);
      break;
    case 1:
      // Dragging the left or top edge changes both position and size, so that the opposite edge
      // stays put. With X 100, W 80 and a release at 120 on grid 10, x becomes 120 and w 60, and
      // the right edge is still at 180. The sums use the old X, Y, W and H, so the order of the
      // assignments does not matter.
      w = snap(W + X - mx), x = snap(mx), h = snap(H + Y - my), y = snap(my);
      break;
    case 2:
      h = snap(H + Y - my), y = snap(my);
      break;
    case 3:
      w = snap(mx - X), h = snap(H + Y - my), y = snap(my);
      break;
    case 4:
      w = snap(W + X - mx), x = snap(mx), h = snap(my - Y);
      break;
    case 5:
      h = snap(my - Y);
      break;
    case 6:
      w = snap(mx - X), h = snap(my - Y);
      break;
    case 7:
      w = snap(W + X - mx), x = snap(mx);
      break;
    case 8:
      w = snap(mx - X);
      break;
    default:
      return;
  }
  if (w < 0) w = 10;
  if (h < 0) h = 10;
  e.x = x;
  e.y = y;
  e.width = w;
  e.height = h;
  StoreGeometry(e);
  // A move (mode -1) leaves the size alone and keeps the preview; a resize drops it.
  if (mode > 0) FreeElementPreview(e);
}

// Selects the element under the mouse: of overlapping ones the topmost, or
// with `bottomFirst` the bottom-most.
void ClickSelect(DesignerState& state, std::int32_t mx, std::int32_t my, bool bottomFirst) {
  // Starting from no selection means that a click on empty surface selects the form.
  state.selected = nullptr;
  state.handles.clear();
  const auto n = static_cast<std::int32_t>(state.elements.size());
  for (std::int32_t k = 0; k < n; ++k) {
    // The list is in drawing order, so the topmost element is the last. With three elements the
    // indexes run 2, 1, 0, or 0, 1, 2 with `bottomFirst`.
    FormElement& e = state.elements[static_cast<std::size_t>(bottomFirst ? k : n - 1 - k)];
    if (!Contains(e, mx, my)) continue;
    Select(state, &e);
    break;
  }
  if (state.selected != nullptr) FillPropertySheet();
  PostRedraw();
}

}  // namespace

std::int32_t SnapToGrid(std::int32_t value, std::int32_t grid) {
  // Also keeps a zero grid out of the division. With grid 10, 17 gives 10 and -17 gives -10.
  if (grid <= 0) return value;
  return value / grid * grid;
}

DesignerState* CurrentDesignerState() {
  // A handler may run when the palette does not exist, so callers must test the result for null.
  if (!platform::IsControl(PaletteList)) return nullptr;
  return reinterpret_cast<DesignerState*>(platform::GetControlData(PaletteList));
}

void SetPropertySheetFill(std::function<void()> fill) { SheetFill() = std::move(fill); }

void FillPropertySheet() {
  // Calling an empty std::function would throw, hence the test.
  if (SheetFill()) {
    SheetFill()();
  } else {
    RefreshElementList();
  }
}

std::int32_t BuildSelectionHandles(DesignerState& state) {
  state.handles.clear();
  if (IndexOf(state, state.selected) < 0) return 0;
  const FormElement& e = *state.selected;
  const std::int32_t halfW = e.width / 2;
  const std::int32_t halfH = e.height / 2;
  // Ordered by mode: top row 1 to 3, bottom row 4 to 6, then left and right middle, 7 and 8.
  // PressLeft stores these modes and ReleaseLeft switches on them, so the order must match there.
  // An element at 100,100 sized 80 by 40 has handle 2 at 140,100 and handle 8 at 180,120.
  const std::int32_t points[8][2] = {
      {e.x, e.y},           {e.x + halfW, e.y},           {e.x + e.width, e.y},
      {e.x, e.y + e.height}, {e.x + halfW, e.y + e.height}, {e.x + e.width, e.y + e.height},
      {e.x, e.y + halfH},   {e.x + e.width, e.y + halfH}};
  for (std::int32_t mode = 1; mode <= 8; ++mode) {
    SelectionHandle handle;
    handle.mode = mode;
    handle.x = points[mode - 1][0];
    handle.y = points[mode - 1][1];
    state.handles.push_back(handle);
  }
  return 0;
}

std::int32_t RefreshElementList() {
  DesignerState* state = CurrentDesignerState();
  if (state == nullptr || !platform::IsControl(ElementList)) return 0;
  platform::ClearItems(ElementList);
  std::vector<std::u16string> rows;
  rows.reserve(state->elements.size());
  for (std::size_t i = 0; i < state->elements.size(); ++i) {
    const FormElement& e = state->elements[i];
    // Line feeds separate the columns: name, type and number. HandleElementListChange reads the
    // number back from column index 2.
    rows.push_back(GetProperty(e.attributes, u"NAME") + u"\n" + e.typeName + u"\n" +
                   FormatIntegerText(static_cast<std::int64_t>(i) + 1));
  }
  platform::AddItems(ElementList, rows);
  const std::int32_t row = IndexOf(*state, state->selected);
  // Should setting the row raise the list's change event, HandleElementListChange finds that
  // element already selected and stops, so the two do not call each other endlessly.
  if (row >= 0) platform::SetControlState(ElementList, row);
  return 0;
}

std::int32_t FreeElementPreview(FormElement& element) {
  if (element.preview != 0 && platform::IsPicture(element.preview))
    platform::FreePicture(element.preview);
  // With the number at 0, a second call frees nothing.
  element.preview = 0;
  return 0;
}

std::int32_t HandleCanvasEvent(const platform::Event& event) {
  DesignerState* state = CurrentDesignerState();
  if (state == nullptr || event.kind != platform::ControlEvent) return 0;
  const platform::SurfaceInput input = platform::GetSurfaceInput(DrawingSurface);
  // The position carried by the event comes first; the surface's current mouse position stands in
  // when it has none.
  const std::int32_t mx = event.x != platform::NoPosition ? event.x : input.mouseX;
  const std::int32_t my = event.y != platform::NoPosition ? event.y : input.mouseY;
  switch (event.type) {
    case platform::KeyDown:
      // Ctrl+V duplicates the selected element directly and does not read the clipboard.
      if (platform::ToVirtualKey(event.key) == platform::VirtualKey::Delete) {
        DeleteSelected(*state);
      } else if (platform::ToVirtualKey(event.key) == platform::VirtualKey::V &&
                 (event.modifiers & platform::ModifierControl) != 0) {
        DuplicateSelected(*state);
      }
      break;
    case platform::LeftButtonDown:
      PressLeft(*state, mx, my);
      break;
    case platform::LeftButtonUp:
      ReleaseLeft(*state, mx, my);
      break;
    case platform::LeftClick:
      ClickSelect(*state, mx, my, false);
      break;
    case platform::RightClick:
      ClickSelect(*state, mx, my, true);
      break;
    default:
      break;
  }
  return 0;
}

std::int32_t HandleCanvasDrop(const platform::Event& event) {
  DesignerState* state = CurrentDesignerState();
  if (state == nullptr || event.kind != platform::DropEvent || event.control != DrawingSurface ||
      event.dropType != platform::DropText)
    return 0;
  FormElement element;
  element.x = event.x != platform::NoPosition ? event.x : 0;
  element.y = event.y != platform::NoPosition ? event.y : 0;
  // The text is the decimal type number that HandleTypeListDrag put into the drag.
  element.typeId = ToInt32(ParseIntegerText(event.text));
  for (const FormElement& type : state->elementTypes) {
    if (type.typeId != element.typeId) continue;
    element.width = type.width;
    element.height = type.height;
    element.attributes = type.attributes;
    element.propertyList = type.propertyList;
    element.typeName = type.typeName;
    break;
  }
  // Has to follow the copying of the type's attributes, which would overwrite the drop position,
  // and precede the defaults, which may replace it.
  StoreGeometry(element);
  // Only the keys that the type shows take a default.
  std::u16string_view keys = element.propertyList;
  while (!keys.empty()) {
    const std::size_t bar = keys.find(u'|');
    const std::u16string_view key = keys.substr(0, bar);
    // An empty key ends the walk: "FC||BG" takes a default for FC only.
    if (key.empty()) break;
    const std::u16string value = GetProperty(state->defaults, key);
    if (!value.empty()) element.attributes = SetProperty(element.attributes, key, value);
    if (bar == std::u16string_view::npos) break;
    keys.remove_prefix(bar + 1);
  }
  // Reads the geometry back, since a default may have changed it. Dropped at 37 with X=50 among
  // the defaults and X in the property list, the element gets x 50.
  element.x = PropertyNumber(element.attributes, u"X");
  element.y = PropertyNumber(element.attributes, u"Y");
  element.width = PropertyNumber(element.attributes, u"W");
  element.height = PropertyNumber(element.attributes, u"H");
  state->elements.push_back(std::move(element));
  // push_back may have moved the list and left the old `selected` dangling; nothing may read it
  // before this call.
  Select(*state, &state->elements.back());
  FillPropertySheet();
  PostRedraw();
  return 0;
}

std::int32_t HandleTypeListDrag(const platform::Event& event) {
  if (event.kind != platform::ControlEvent || event.control != PaletteList) return 0;
  const std::int32_t row = platform::GetControlState(PaletteList);
  if (row < 0) return 0;
  const std::int64_t typeId = platform::GetItemData(PaletteList, row);
  if (event.type == platform::DragStart) platform::DragText(FormatIntegerText(typeId));
  return 0;
}

std::int32_t HandleDefaultsChange(const platform::Event& event) {
  if (event.kind != platform::ControlEvent || event.control != DefaultsField) return 0;
  // Comes from the field's own data, so this works without the palette. The text is stored
  // unparsed; HandleCanvasDrop looks up its keys at the next drop.
  auto* state = reinterpret_cast<DesignerState*>(platform::GetControlData(DefaultsField));
  if (state == nullptr) return 0;
  state->defaults = platform::GetControlText(DefaultsField);
  return 0;
}

std::int32_t HandleElementListChange(const platform::Event& event) {
  DesignerState* state = CurrentDesignerState();
  if (state == nullptr || event.control != ElementList) return 0;
  const std::int32_t row = platform::GetControlState(ElementList);
  if (row < 0) return 0;
  // The element is found by the number in the row's text, not by the row index. The range check
  // below turns away numbers that no longer fit the list.
  const std::int64_t number = ParseIntegerText(platform::GetItemText(ElementList, row, 2));
  if (number < 1 || number > static_cast<std::int64_t>(state->elements.size())) return 0;
  FormElement* element = &state->elements[static_cast<std::size_t>(number - 1)];
  // Stops here when the change came from RefreshElementList marking the current selection.
  if (element == state->selected) return 0;
  Select(*state, element);
  FillPropertySheet();
  PostRedraw();
  return 0;
}

std::int32_t HandleWindowResize(const platform::Event& event) {
  DesignerState* state = CurrentDesignerState();
  if (state == nullptr) return 0;
  // The event this handler runs for; taking another one from the queue
  // would lose it for the main loop.
  if (event.kind != platform::SizeWindowEvent && event.kind != platform::MaximizeWindowEvent &&
      event.kind != platform::RestoreWindowEvent && event.kind != platform::RepaintEvent)
    return 0;
  const std::int32_t window = event.window;
  if (window == 0 || !platform::IsWindow(window)) return 0;
  const std::int32_t width = platform::WindowWidth(window);
  const std::int32_t height = platform::WindowHeight(window);
  if (window == state->formWindow) {
    platform::ResizeControl(DrawingSurface, 0, 0, width, height);
    // Only the form window's size belongs to the form, so only this branch writes properties; the
    // others just fit a control to its window.
    state->formAttributes = SetProperty(state->formAttributes, u"W", FormatIntegerText(width));
    state->formAttributes = SetProperty(state->formAttributes, u"H", FormatIntegerText(height));
    PostRedraw();
  } else if (window == state->propertyWindow) {
    if (platform::IsControl(PropertyGrid)) ResizeGrid(PropertyGrid, 0, 0, width, height);
  } else if (window == state->paletteWindow) {
    platform::ResizeControl(PaletteList, 0, 0, width, height);
  }
  return 0;
}

EditingBindings BindEditingHandlers() {
  using namespace platform;
  EditingBindings b;
  // Drops the handler's result to give a callback without one. The function pointer is captured by
  // value, so the callback stays valid after this function returns.
  auto wrap = [](std::int32_t (*handler)(const Event&)) {
    return [handler](const Event& e) { handler(e); };
  };
  b.ids.push_back(BindControlEvent(DrawingSurface, wrap(HandleCanvasEvent)));
  // Bound without a control, so HandleCanvasDrop itself checks that the drop hit the drawing
  // surface.
  b.ids.push_back(BindEvent(DropEvent, wrap(HandleCanvasDrop)));
  for (std::int32_t kind : {SizeWindowEvent, RestoreWindowEvent, MaximizeWindowEvent})
    b.ids.push_back(BindEvent(kind, wrap(HandleWindowResize)));
  b.ids.push_back(BindControlEvent(ElementList, wrap(HandleElementListChange), ContentChange));
  b.ids.push_back(BindControlEvent(PaletteList, wrap(HandleTypeListDrag)));
  b.ids.push_back(BindControlEvent(DefaultsField, wrap(HandleDefaultsChange), ContentChange));
  return b;
}

void UnbindEditingHandlers(EditingBindings& bindings) {
  for (std::int32_t id : bindings.ids) platform::UnbindHandler(id);
  // Emptied so that a second call does not unbind the same numbers again.
  bindings.ids.clear();
}
