/*
 * Keeps a picture as one packed byte array and turns coordinates into offsets in it. Creation
 * checks the size before allocating, and pixel access checks the coordinates before computing an
 * offset.
 */
#include "platform/core/plain_picture.h"

namespace platform {
namespace {

bool Inside(const PlainPicture& picture, std::int32_t x, std::int32_t y) {
  return x >= 0 && y >= 0 && x < picture.width && y < picture.height;
}

// Needs coordinates that passed Inside, as a negative one would become a huge unsigned value. In a
// picture 10 wide, x 2 and y 1 give (10 + 2) * 3 = 36.
std::size_t Offset(const PlainPicture& picture, std::int32_t x, std::int32_t y) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
          static_cast<std::size_t>(x)) * 3;
}

}  // namespace

bool PlainPictureSizeAllowed(std::int32_t width, std::int32_t height) {
  // At the full width of 32767, 2048 rows still fit the pixel limit and 2049 do not.
  return width > 0 && height > 0 && width <= MaxPlainPictureSide && height <= MaxPlainPictureSide &&
         std::int64_t{width} * height <= MaxPlainPicturePixels;
}

bool CreatePlainPicture(PlainPicture& picture, std::int32_t width, std::int32_t height,
                        std::int32_t color) {
  // Cleared before the check, so a refused size also drops the earlier picture.
  picture = PlainPicture{};
  if (!PlainPictureSizeAllowed(width, height)) return false;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // 0xFF8000 gives red 0, green 128, blue 255; bits above the lowest 24 are ignored.
  const std::uint8_t r = color & 255, g = (color >> 8) & 255, b = (color >> 16) & 255;
  for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
    picture.pixels[i] = r;
    picture.pixels[i + 1] = g;
    picture.pixels[i + 2] = b;
  }
  return true;
}

void SetPlainPixel(PlainPicture& picture, std::int32_t x, std::int32_t y, std::int32_t color) {
  if (!Inside(picture, x, y)) return;
  std::uint8_t* p = picture.pixels.data() + Offset(picture, x, y);
  p[0] = color & 255;
  p[1] = (color >> 8) & 255;
  p[2] = (color >> 16) & 255;
}

std::int32_t PlainPixel(const PlainPicture& picture, std::int32_t x, std::int32_t y) {
  // No colour can equal -1, since three bytes give at most 0xFFFFFF.
  if (!Inside(picture, x, y)) return -1;
  const std::uint8_t* p = picture.pixels.data() + Offset(picture, x, y);
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

}  // namespace platform
