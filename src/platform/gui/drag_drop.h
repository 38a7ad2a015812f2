#pragma once
// Dragging text out of a list and dropping it on a control that accepts it.

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

// Lets the control (a drawing surface) take dropped text: a `DropEvent` with
// the text and the drop position on the control follows each drop.
void EnableTextDrop(std::int32_t control, bool enable = true);
// Starts a copy drag of the text; call it on a `DragStart` event while the
// button is still held. Returns when the drag ends (true when it was dropped).
bool DragText(std::u16string_view text);

// Replaces how `DragText` is carried out (the test harness records it);
// an empty function restores the real drag.
void SetDragProvider(std::function<bool(std::u16string_view)> provider);

}  // namespace platform
