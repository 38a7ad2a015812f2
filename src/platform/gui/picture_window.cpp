// A window that shows a picture made by the storage engine (the free-area
// overview) and stays until the user closes it.

#include "platform/gui/picture_window.h"

#include "platform/gui/controls.h"
#include "platform/gui/drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"

namespace platform {

void ShowGuiPictureWindow(std::u16string_view title, std::int32_t width, std::int32_t height,
                          const std::vector<std::int32_t>& pixels) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return;
  const std::int32_t picture = CreatePicture(AnyId, width, height);
  if (picture == 0 || !StartDrawing(PictureOutput(picture))) {
    FreePicture(picture);
    return;
  }
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      Plot(x, y, pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]);
  StopDrawing();
  const std::int32_t window = OpenWindow(AnyId, 0, 0, width, height, title, WindowCloseBox);
  if (window != 0) {
    CreatePictureView(AnyId, window, 0, 0, width, height, picture);
    for (;;) {
      const Event e = WaitEvent();
      if (e.kind == CloseWindowEvent && e.window == window) break;
      if (!IsWindow(window)) break;
    }
    CloseWindow(window);
  }
  FreePicture(picture);
}

}  // namespace platform
