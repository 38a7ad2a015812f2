// BMP decoding: the file header, a core (12-byte) or info (40 bytes and
// longer) header, an optional palette and uncompressed or bit-field rows,
// bottom-up unless the height is negative. Every field is read through the
// little-endian helpers with bounds checks; RLE compression is refused.

#include <array>

#include "platform/gui/picture_codecs.h"

namespace platform::detail {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

struct Reader {
  std::span<const std::uint8_t> bytes;
  bool Has(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  std::uint16_t U16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
};

// One channel of a bit-field pixel scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) ++bits;
  }
  std::uint32_t Of(std::uint32_t v) const {
    if (mask == 0) return 0;
    const std::uint32_t raw = (v & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(raw) * 255 + max / 2) / max);
  }
};

}  // namespace

bool DecodeBmp(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error) {
  const Reader r{bytes};
  if (!r.Has(0, 18) || bytes[0] != 'B' || bytes[1] != 'M') {
    error = "BMP header missing";
    return false;
  }
  const std::uint32_t pixelOffset = r.U32(10);
  const std::uint32_t headerSize = r.U32(14);
  if (headerSize != 12 && headerSize < 40) {
    error = "BMP header of an unknown kind";
    return false;
  }
  if (!r.Has(14, headerSize)) {
    error = "BMP header cut short";
    return false;
  }
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = r.U16(18);
    height = static_cast<std::int16_t>(r.U16(20));
    bpp = r.U16(24);
    paletteEntry = 3;
  } else {
    width = r.I32(18);
    height = r.I32(22);
    bpp = r.U16(28);
    compression = r.U32(30);
    colorsUsed = r.U32(46);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || !PictureSizeAllowed(width, height)) {
    error = "BMP size refused";
    return false;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    error = "BMP bit depth not supported";
    return false;
  }
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields) {
    error = "BMP compression not supported";
    return false;
  }
  if (compression != kBiRgb && bpp != 16 && bpp != 32) {
    error = "BMP bit fields need 16 or 32 bits";
    return false;
  }

  // Bit fields: in the header from 52 bytes on, otherwise right behind it.
  Channel red, green, blue, alpha;
  bool hasAlphaMask = false;
  std::size_t paletteAt = 14 + headerSize;
  if (compression != kBiRgb) {
    std::size_t masksAt = 14 + 40;
    if (headerSize < 52) {
      const std::size_t count = compression == kBiAlphaBitfields ? 4 : 3;
      if (!r.Has(paletteAt, count * 4)) {
        error = "BMP bit fields cut short";
        return false;
      }
      masksAt = paletteAt;
      paletteAt += count * 4;
    }
    red = Channel(r.U32(masksAt));
    green = Channel(r.U32(masksAt + 4));
    blue = Channel(r.U32(masksAt + 8));
    if ((headerSize >= 56 || compression == kBiAlphaBitfields) && r.Has(masksAt + 12, 4)) {
      alpha = Channel(r.U32(masksAt + 12));
      hasAlphaMask = alpha.mask != 0;
    }
  } else if (bpp == 16) {
    red = Channel(0x7C00);
    green = Channel(0x03E0);
    blue = Channel(0x001F);
  } else if (bpp == 32) {
    red = Channel(0x00FF0000);
    green = Channel(0x0000FF00);
    blue = Channel(0x000000FF);
  }

  std::array<std::uint32_t, 256> palette{};
  if (bpp <= 8) {
    const std::size_t max = std::size_t{1} << bpp;
    const std::size_t count = colorsUsed == 0 || colorsUsed > max ? max : colorsUsed;
    if (!r.Has(paletteAt, count * paletteEntry)) {
      error = "BMP palette cut short";
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = paletteAt + i * paletteEntry;
      palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                   (static_cast<std::uint32_t>(bytes[at + 1]) << 8) | bytes[at];
    }
  }

  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t stride = ((w * bpp + 31) / 32) * 4;
  if (!r.Has(pixelOffset, stride * h)) {
    error = "BMP pixels cut short";
    return false;
  }
  out.width = static_cast<std::int32_t>(w);
  out.height = static_cast<std::int32_t>(h);
  out.hasAlpha = false;
  out.pixels.assign(w * h, 0xFF000000u);
  for (std::size_t row = 0; row < h; ++row) {
    const std::size_t src = pixelOffset + (topDown ? row : h - 1 - row) * stride;
    std::uint32_t* dest = &out.pixels[row * w];
    for (std::size_t x = 0; x < w; ++x) {
      switch (bpp) {
        case 1: dest[x] = palette[(bytes[src + x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: dest[x] = palette[(bytes[src + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15]; break;
        case 8: dest[x] = palette[bytes[src + x]]; break;
        case 24: {
          const std::size_t at = src + x * 3;
          dest[x] = 0xFF000000u | (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                    (static_cast<std::uint32_t>(bytes[at + 1]) << 8) | bytes[at];
          break;
        }
        default: {
          const std::uint32_t v = bpp == 16 ? r.U16(src + x * 2) : r.U32(src + x * 4);
          const std::uint32_t a = hasAlphaMask ? alpha.Of(v) : 255;
          if (a != 255) out.hasAlpha = true;
          dest[x] = (a << 24) | (red.Of(v) << 16) | (green.Of(v) << 8) | blue.Of(v);
          break;
        }
      }
    }
  }
  return true;
}

}  // namespace platform::detail
