// The picture limits and the choice of codec by a file's first bytes.

#include "platform/gui/picture_codecs.h"

#include "platform/gui/pictures.h"

namespace platform::detail {

// Chooses a decoder from a file's leading bytes, leaving the rest of the data to that decoder, and
// holds the size limits in one place.
bool PictureSizeAllowed(std::int64_t width, std::int64_t height) {
  // Both sides are bounded before they are multiplied, so the product is at most 32767 * 32767 =
  // 1073676289.
  return width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
         width * height <= MaxPicturePixels;
}

bool DecodePicture(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error) {
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return DecodePng(bytes, out, error);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return DecodeJpeg(bytes, out, error);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, out, error);
  // No signature matched: `out` stays as the caller passed it.
  error = "not a BMP, PNG or JPEG picture";
  return false;
}

}  // namespace platform::detail
