#pragma once
// Internal to the windowing layer: the caption a framed window draws itself.
//
// Window managers differ in what they honour of a window's wishes: openbox,
// for one, gives every titled window a close box and most of them minimise
// and maximise boxes, whatever the window asks for. So a framed window asks
// the manager for a plain border and draws its own caption at the top of its
// client area: the title, and exactly the boxes its flags name. Dragging the
// caption moves the window; the boxes do what the manager's would (close
// request, minimise, maximise and restore).
//
// The layout is fixed: a strip `CaptionHeight` pixels tall over the window's
// inner area; the boxes stand at its right end, right to left close,
// maximise, minimise, leaving out those the flags do not name; the title
// keeps clear of the three places the boxes may take.
//
// Dragging the caption moves the window while the left button is held, and
// only then: the window never follows the pointer once the button is up.

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace platform::detail {

inline constexpr int CaptionHeight = 22;
inline constexpr int CaptionBoxSize = 18;
inline constexpr int CaptionBoxGap = 2;

enum class CaptionBox { Close, Maximize, Minimize };

// Height of the caption of a window with these flags: 0 for a borderless one.
int CaptionHeightOf(std::int32_t flags);
// The boxes the flags name, right to left.
std::vector<CaptionBox> CaptionBoxes(std::int32_t flags);
// The place of the box in `slot` (0 the rightmost) of a caption `width` wide.
QRect CaptionBoxRect(int width, int slot);
// Where the title is drawn in a caption `width` wide.
QRect CaptionTitleRect(int width);

// Where a frame that stood at `frameAtPress` when the caption was pressed
// with the pointer at `pointerAtPress` (screen positions) goes with the
// pointer at `pointer`: it moves by the pointer's way, whatever the place
// of the press on the caption.
QPoint DraggedFramePosition(QPoint frameAtPress, QPoint pointerAtPress, QPoint pointer);

// Makes the caption of `window` (the top-level widget of a window with these
// flags) as its child; the window places it at its top edge.
QWidget* CreateCaption(QWidget& window, std::int32_t flags);

}  // namespace platform::detail
