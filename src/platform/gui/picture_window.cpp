// A window that shows a picture made by the storage engine (the free-area
// overview) and stays until the user closes it.

#include "platform/gui/picture_window.h"

#include <QImage>

#include "platform/gui/controls.h"
#include "platform/gui/drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_registry.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"

namespace platform {
namespace {

// The window at (x, y), as large as the picture, with a picture view; it
// waits for window events until the window is closed.
void ShowUntilClosed(std::u16string_view title, std::int32_t x, std::int32_t y,
                     std::int32_t picture) {
  const std::int32_t width = PictureWidth(picture);
  const std::int32_t height = PictureHeight(picture);
  const std::int32_t window = OpenWindow(AnyId, x, y, width, height, title, WindowCloseBox);
  if (window == 0) return;
  CreatePictureView(AnyId, window, 0, 0, width, height, picture);
  for (;;) {
    const Event e = WaitEvent();
    if (e.kind == CloseWindowEvent && e.window == window) break;
    if (!IsWindow(window)) break;
  }
  CloseWindow(window);
}

}  // namespace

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
  ShowUntilClosed(title, 0, 0, picture);
  FreePicture(picture);
}

void ShowGuiPlainPicture(std::u16string_view title, std::int32_t x, std::int32_t y,
                         const PlainPicture& plain) {
  if (!PlainPictureSizeAllowed(plain.width, plain.height) ||
      plain.pixels.size() != static_cast<std::size_t>(plain.width) * static_cast<std::size_t>(plain.height) * 3)
    return;
  const std::int32_t picture = CreatePicture(AnyId, plain.width, plain.height);
  QImage* image = picture != 0 ? detail::PictureImage(picture) : nullptr;
  if (image == nullptr) {
    FreePicture(picture);
    return;
  }
  // Row by row straight into the picture: the overview of a large file has
  // tens of millions of pixels.
  for (std::int32_t row = 0; row < plain.height; ++row) {
    const std::uint8_t* from = plain.pixels.data() + static_cast<std::size_t>(row) * plain.width * 3;
    auto* to = reinterpret_cast<QRgb*>(image->scanLine(row));
    for (std::int32_t column = 0; column < plain.width; ++column, from += 3)
      to[column] = qRgb(from[0], from[1], from[2]);
  }
  ShowUntilClosed(title, x, y, picture);
  FreePicture(picture);
}

}  // namespace platform
