#pragma once
// Internal to the windowing layer: the hints that tell an X window manager
// which boxes and functions a window has.

#include <QMargins>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace platform::detail {

// Writes the window's Motif hints (_MOTIF_WM_HINTS) from its window flags
// (windows.h): the border only among the decorations (the window draws its
// caption itself); the close function only with `WindowCloseBox`, minimise
// and maximise only with their flags, resizing only with `WindowSizeable`.
// Nothing for a borderless window, nor on a platform other than X.
void ApplyWindowManagerHints(QWidget& window, std::int32_t flags);

// The frame the window manager has put around the shown window, as it
// reports it now (_NET_FRAME_EXTENTS, read from the server, not Qt's copy of
// it, which is only as new as the last of the manager's events Qt has
// taken); nullopt before the manager has framed the window, without a
// manager, and on a platform other than X.
std::optional<QMargins> ManagerFrame(QWidget& window);

}  // namespace platform::detail
