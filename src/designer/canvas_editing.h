#pragma once
// Editing a form on the drawing surface: selecting, moving and resizing
// elements with the mouse, deleting and duplicating them with the keyboard,
// placing new elements dropped from the palette, the defaults field, the
// element list and the window-size handler.
//
// What must stay true:
// 1. No handler draws. Every change that must be seen posts RedrawFormEvent;
//    the main loop redraws.
// 2. `selected` is null or points into `elements` whenever a handler returns
//    or waits; a handler that inserts or removes elements sets it again.
// 3. `handles` holds the eight handles of `selected`, or nothing when the
//    form is selected.
// 4. Positions and sizes set by the mouse are snapped to `gridSize`; a
//    resize that would give a negative width or height gives 10.
// 5. A handler acts only on the event it is run for; it takes no event from
//    the queue, so the main loop still sees every event.
// 6. The element list shows one row per element in drawing order; its third
//    column is the element's position in `elements` plus 1, refilled after
//    every change of the list of elements.

#include <cstdint>
#include <functional>
#include <vector>

#include "designer/designer_state.h"
#include "platform/gui/events.h"

// The handlers; each is given the event it runs for and returns 0.
std::int32_t HandleCanvasEvent(const platform::Event& event);
std::int32_t HandleCanvasDrop(const platform::Event& event);
std::int32_t HandleTypeListDrag(const platform::Event& event);
std::int32_t HandleDefaultsChange(const platform::Event& event);
std::int32_t HandleElementListChange(const platform::Event& event);
std::int32_t HandleWindowResize(const platform::Event& event);

// Clears `handles` and adds the eight handles of the selected element, in
// the order of their mode. Result 0.
std::int32_t BuildSelectionHandles(DesignerState& state);
// Refills the element list and selects the row of the selected element.
// Result 0.
std::int32_t RefreshElementList();
// Frees the element's preview picture, if any, and sets `preview` to 0.
// Result 0.
std::int32_t FreeElementPreview(FormElement& element);

// snap(v) = (v / grid) * grid, the division cutting toward zero; a grid
// of 0 or less leaves v as it is.
std::int32_t SnapToGrid(std::int32_t value, std::int32_t grid);

// The state of the run, as the palette list carries it; null when the
// palette does not exist.
DesignerState* CurrentDesignerState();

// What refills the property sheet after a selection change. Unset, the
// element list alone is refilled (the sheet's own fill refills it as well).
void SetPropertySheetFill(std::function<void()> fill);
void FillPropertySheet();

// Binds the handlers above to their events and controls (the windows and
// controls must exist); `UnbindEditingHandlers` drops them again.
struct EditingBindings {
  std::vector<std::int32_t> ids;
};
EditingBindings BindEditingHandlers();
void UnbindEditingHandlers(EditingBindings& bindings);
