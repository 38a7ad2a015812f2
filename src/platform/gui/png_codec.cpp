// PNG through libpng's simplified interface, which keeps libpng's error
// jumps inside the library.

#include <png.h>

#include "platform/gui/picture_codecs.h"

namespace platform::detail {

// Reading takes two steps: the header gives the size, which is checked before the pixel buffer is
// allocated, so a small file that claims huge dimensions costs no memory. `out` is written only
// once all pixels are read; a failure leaves it as it was and sets `error`.
bool DecodePng(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    error = std::string("PNG unreadable: ") + image.message;
    png_image_free(&image);
    return false;
  }
  if (!PictureSizeAllowed(image.width, image.height)) {
    error = "PNG too large";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // in memory B, G, R, A: 0xAARRGGBB as a little-endian word
  // The size macro depends on the format, so the format must be set first. Rows are packed at four
  // bytes a pixel, which the zero row stride below and the `i * 4` index both rely on.
  std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) == 0) {
    error = std::string("PNG damaged: ") + image.message;
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<std::int32_t>(image.width);
  out.height = static_cast<std::int32_t>(image.height);
  out.hasAlpha = false;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const std::uint8_t* p = &buffer[i * 4];
    // Bytes 10 20 30 FF (hex) become 0xFF302010.
    out.pixels[i] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                    (static_cast<std::uint32_t>(p[2]) << 16) |
                    (static_cast<std::uint32_t>(p[3]) << 24);
    // One pixel below full opacity is enough; a file whose alpha is 255 throughout counts as
    // opaque, and `ToImage` then makes it Format_RGB32.
    if (p[3] != 255) out.hasAlpha = true;
  }
  png_image_free(&image);
  return true;
}

// An empty result means failure, with the reason in `error`. The pixel count must match the
// dimensions, because libpng gets only a bare pointer and works out from width, height and format
// how much to read.
std::vector<std::uint8_t> EncodePng(const DecodedPicture& picture, std::string& error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    error = "no picture to encode";
    return {};
  }
  const int channels = picture.hasAlpha ? 4 : 3;
  std::vector<std::uint8_t> raw(picture.pixels.size() * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const std::uint32_t px = picture.pixels[i];
    std::uint8_t* p = &raw[i * static_cast<std::size_t>(channels)];
    // The pixel 0x80112233 is stored as 11 22 33, followed by 80 only with alpha.
    p[0] = static_cast<std::uint8_t>(px >> 16);
    p[1] = static_cast<std::uint8_t>(px >> 8);
    p[2] = static_cast<std::uint8_t>(px);
    if (channels == 4) p[3] = static_cast<std::uint8_t>(px >> 24);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = picture.hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no target buffer this call only reports the bytes needed; the second call does the
  // writing.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, raw.data(), 0, nullptr) == 0) {
    error = std::string("PNG encoding failed: ") + image.message;
    png_image_free(&image);
    return {};
  }
  std::vector<std::uint8_t> file(size);
  if (png_image_write_to_memory(&image, file.data(), &size, 0, raw.data(), 0, nullptr) == 0) {
    error = std::string("PNG encoding failed: ") + image.message;
    png_image_free(&image);
    return {};
  }
  // The second call sets `size` to the bytes really written, so the vector ends where the PNG
  // ends.
  file.resize(size);
  png_image_free(&image);
  return file;
}

}  // namespace platform::detail
