#pragma once
// Pictures known by number: created, loaded from files or memory (BMP, PNG,
// JPEG), copied, resized, encoded as PNG, copied from a window's pixels.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The largest picture accepted, in pixels (and at most 32767 in each direction).
inline constexpr std::int64_t MaxPicturePixels = 64LL * 1024 * 1024;

// A 24-bit picture filled with `color` (0xBBGGRR). Result: its number, 0 on failure.
std::int32_t CreatePicture(std::int32_t id, std::int32_t width, std::int32_t height,
                           std::int32_t color = 0xFFFFFF);
std::int32_t LoadPicture(std::int32_t id, std::u16string_view path);
std::int32_t CatchPicture(std::int32_t id, std::span<const std::uint8_t> bytes);
std::int32_t CopyPicture(std::int32_t picture, std::int32_t id);
// Resizes in place with smoothing; false when the picture does not exist or the size is refused.
bool ResizePicture(std::int32_t picture, std::int32_t width, std::int32_t height);
void FreePicture(std::int32_t picture);
bool IsPicture(std::int32_t picture);
std::int32_t PictureWidth(std::int32_t picture);
std::int32_t PictureHeight(std::int32_t picture);
// The PNG file bytes; empty when the picture does not exist or encoding failed.
std::vector<std::uint8_t> EncodePicturePng(std::int32_t picture);
// Why the last load, catch or create failed.
std::u16string PictureError();

// Copies the inner area (x, y, w, h) of a window, or a control's whole area,
// into a new picture, as the screen would show it.
std::int32_t GrabWindowArea(std::int32_t id, std::int32_t window, std::int32_t x,
                            std::int32_t y, std::int32_t w, std::int32_t h);
std::int32_t GrabControl(std::int32_t id, std::int32_t control);

}  // namespace platform
