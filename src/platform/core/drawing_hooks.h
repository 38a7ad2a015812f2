#pragma once
// What the storage engine draws with, although it links no window system:
// a window that shows a plain picture until the user closes it, and text
// and lines on the current drawing output. The windowing layer fills these
// hooks at start (its registration call); tests fill them with fakes.
//
// Headless default (a hook not filled):
// - the picture window shows nothing and returns at once, but keeps the
//   last picture with its title and place, so that tests can read it;
// - there is no drawing output: `HasDrawingOutput` is false, texts and lines
//   go nowhere and every text is 0 pixels wide.
// Everything here runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/plain_picture.h"

namespace platform {

struct DrawingHooks {
  // Opens a window with this title at (x, y), as large as the picture and
  // showing it, and returns when the user has closed it.
  std::function<void(std::u16string_view title, std::int32_t x, std::int32_t y,
                     const PlainPicture& picture)>
      showPicture;
  // Text with its top-left corner at (x, y); on a box of `background` unless it is -1.
  std::function<void(std::int32_t x, std::int32_t y, std::u16string_view text, std::int32_t color,
                     std::int32_t background)>
      drawText;
  // A line including both ends.
  std::function<void(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::int32_t color)>
      drawLine;
  // The width in pixels the text would take on the output.
  std::function<std::int32_t(std::u16string_view text)> textWidth;
};

// Replaces the hooks; an empty member keeps the headless behaviour for it.
void SetDrawingHooks(DrawingHooks hooks);
// Back to the headless default; the kept picture is dropped.
void ResetDrawingHooks();

// Shows the picture in its window at (x, y) until the window is closed.
void ShowPictureUntilClosed(std::u16string_view title, std::int32_t x, std::int32_t y,
                            PlainPicture picture);

// A picture the headless window was given.
struct ShownPicture {
  std::u16string title;
  std::int32_t x = 0;
  std::int32_t y = 0;
  PlainPicture picture;
};
// The last picture shown headless since the last call, if any.
std::optional<ShownPicture> TakeShownPicture();

// Whether text, line and text width all have an output.
bool HasDrawingOutput();
void DrawOutputText(std::int32_t x, std::int32_t y, std::u16string_view text, std::int32_t color,
                    std::int32_t background = -1);
void DrawOutputLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    std::int32_t color);
std::int32_t OutputTextWidth(std::u16string_view text);

}  // namespace platform
