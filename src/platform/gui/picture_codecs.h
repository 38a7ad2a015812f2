#pragma once
// Picture file codecs without Qt: PNG (libpng), JPEG (libjpeg) and BMP read
// into 32-bit pixels, and PNG written from them. Damaged, unsupported or
// oversized input is refused with a reason, never read past its end.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::detail {

struct DecodedPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool hasAlpha = false;
  // Row by row, top row first; each pixel 0xAARRGGBB.
  std::vector<std::uint32_t> pixels;
};

// Checks a size against the picture limits.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);

bool DecodePng(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error);
bool DecodeJpeg(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error);
bool DecodeBmp(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error);
// Chooses the codec by the first bytes.
bool DecodePicture(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error);

// RGB, or RGBA when `hasAlpha`; empty with `error` set on failure.
std::vector<std::uint8_t> EncodePng(const DecodedPicture& picture, std::string& error);

}  // namespace platform::detail
