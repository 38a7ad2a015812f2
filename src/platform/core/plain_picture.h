#pragma once
// A picture in plain memory, for the parts of the program that draw without
// a window system (the storage engine's free-area overview): width x height
// pixels of 24 bits, row by row from the top, each pixel the three bytes
// red, green, blue. Colours are given and read as 0xBBGGRR, as everywhere.
//
// What must stay true: `pixels` holds exactly width x height x 3 bytes, and
// an empty picture has width and height 0.

#include <cstdint>
#include <vector>

namespace platform {

// The largest plain picture, as the window system accepts it for showing.
inline constexpr std::int32_t MaxPlainPictureSide = 32767;
inline constexpr std::int64_t MaxPlainPicturePixels = 64LL * 1024 * 1024;

struct PlainPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Whether a picture of this size may be made (both sides 1 to 32,767, at
// most 64 Mi pixels).
bool PlainPictureSizeAllowed(std::int32_t width, std::int32_t height);
// Makes `picture` width x height, filled with `color`. False, with the
// picture left empty, when the size is refused.
bool CreatePlainPicture(PlainPicture& picture, std::int32_t width, std::int32_t height,
                        std::int32_t color = 0xFFFFFF);
// Nothing outside the picture.
void SetPlainPixel(PlainPicture& picture, std::int32_t x, std::int32_t y, std::int32_t color);
// The pixel's colour; -1 outside the picture.
std::int32_t PlainPixel(const PlainPicture& picture, std::int32_t x, std::int32_t y);

}  // namespace platform
