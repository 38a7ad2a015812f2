// The default control font: the font that `Register` gives every new
// control.
//
// What must stay true:
// 1. One default for the program, used on the user-interface thread only.
// 2. It is a font number above 0, or 0 for the toolkit's own font; a number
//    below 1 sets 0. Changing it leaves the controls made before as they are.

#include "platform/gui/controls.h"
#include "platform/gui/gui_registry.h"

namespace platform {
namespace {

std::int32_t defaultControlFont = 0;

}  // namespace

std::int32_t SetDefaultControlFont(std::int32_t font) {
  const std::int32_t previous = defaultControlFont;
  defaultControlFont = font > 0 ? font : 0;
  return previous;
}

std::int32_t GetDefaultControlFont() { return defaultControlFont; }

std::int32_t GetControlFont(std::int32_t control) {
  const detail::ControlRecord* c = detail::FindControl(control);
  return c == nullptr ? 0 : c->font;
}

}  // namespace platform
