#pragma once
// Internal to the windowing layer: the hints that tell an X window manager
// which boxes and functions a window has.

#include <QWidget>

#include <cstdint>

namespace platform::detail {

// Writes the window's Motif hints (_MOTIF_WM_HINTS) from its window flags
// (windows.h): the border only among the decorations (the window draws its
// caption itself); the close function only with `WindowCloseBox`, minimise
// and maximise only with their flags, resizing only with `WindowSizeable`.
// Nothing for a borderless window, nor on a platform other than X.
void ApplyWindowManagerHints(QWidget& window, std::int32_t flags);

}  // namespace platform::detail
