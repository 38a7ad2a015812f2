// BMP decoding: the file header, a core (12-byte) or info (40 bytes and
// longer) header, an optional palette and uncompressed or bit-field rows,
// bottom-up unless the height is negative. Every field is read through the
// little-endian helpers with bounds checks; RLE compression is refused.

#include <array>

#include "platform/gui/picture_codecs.h"

namespace platform::detail {
namespace {

// ReadBmpHeader lets through just these three codes, so the later steps need to tell plain rows
// from masked ones and nothing else.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

struct Reader {
  std::span<const std::uint8_t> bytes;
  // Comparing n with the bytes that remain, instead of at + n with the size, keeps a huge offset
  // from wrapping round. With 100 bytes, at 90 and n 11 the test is 11 <= 10, so the answer is no.
  bool Has(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  // U16, U32 and I32 index without a check of their own; the caller must have asked Has about the
  // range before.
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
  // Finds the lowest run of ones in the mask: 0x03E0 gives shift 5 and bits 5. A zero mask has to
  // leave first, since the search for a set bit would find none to stop at.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) ++bits;
  }
  std::uint32_t Of(std::uint32_t v) const {
    if (mask == 0) return 0;
    const std::uint32_t raw = (v & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    // Rounds to the nearest of 0 to 255, so a full field becomes exactly 255. For 5 bits max is
    // 31, and 16 becomes (4080 + 15) / 31 = 132. The product is taken in 64 bits because a wide
    // field times 255 does not fit in 32.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(raw) * 255 + max / 2) / max);
  }
};

// The fields of the file header and of either kind of bitmap header.
struct BmpHeader {
  std::uint32_t pixelOffset = 0;
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  std::uint32_t bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::size_t paletteEntry = 4;
};

// Where a pixel's bits lie, and the colours of a palette picture.
struct BmpColours {
  Channel red, green, blue, alpha;
  bool hasAlphaMask = false;
  std::array<std::uint32_t, 256> palette{};
};

bool ReadBmpHeader(const Reader& r, BmpHeader& hd, std::string& error) {
  const std::span<const std::uint8_t> bytes = r.bytes;
  if (!r.Has(0, 18) || bytes[0] != 'B' || bytes[1] != 'M') {
    error = "BMP header missing";
    return false;
  }
  hd.pixelOffset = r.U32(10);
  hd.headerSize = r.U32(14);
  if (hd.headerSize != 12 && hd.headerSize < 40) {
    error = "BMP header of an unknown kind";
    return false;
  }
  if (!r.Has(14, hd.headerSize)) {
    error = "BMP header cut short";
    return false;
  }
  if (hd.headerSize == 12) {
    hd.width = r.U16(18);
    hd.height = static_cast<std::int16_t>(r.U16(20));
    hd.bpp = r.U16(24);
    hd.paletteEntry = 3;
  } else {
    hd.width = r.I32(18);
    hd.height = r.I32(22);
    hd.bpp = r.U16(28);
    hd.compression = r.U32(30);
    hd.colorsUsed = r.U32(46);
  }
  hd.topDown = hd.height < 0;
  // The height is held in 64 bits, so even the lowest 32-bit value can be negated.
  if (hd.topDown) hd.height = -hd.height;
  if (hd.width <= 0 || hd.height <= 0 || !PictureSizeAllowed(hd.width, hd.height)) {
    error = "BMP size refused";
    return false;
  }
  const std::uint32_t bpp = hd.bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    error = "BMP bit depth not supported";
    return false;
  }
  if (hd.compression != kBiRgb && hd.compression != kBiBitfields && hd.compression != kBiAlphaBitfields) {
    error = "BMP compression not supported";
    return false;
  }
  if (hd.compression != kBiRgb && bpp != 16 && bpp != 32) {
    error = "BMP bit fields need 16 or 32 bits";
    return false;
  }
  return true;
}

// Bit fields: in the header from 52 bytes on, otherwise right behind it,
// where `paletteAt` then moves past them.
bool ReadBitFields(const Reader& r, const BmpHeader& hd, BmpColours& c, std::size_t& paletteAt,
                   std::string& error) {
  if (hd.compression != kBiRgb) {
    // The file header's 14 bytes and the 40 of the basic info header put the masks at byte 54, the
    // same place they have directly behind a 40-byte header.
    std::size_t masksAt = 14 + 40;
    if (hd.headerSize < 52) {
      const std::size_t count = hd.compression == kBiAlphaBitfields ? 4 : 3;
      if (!r.Has(paletteAt, count * 4)) {
        error = "BMP bit fields cut short";
        return false;
      }
      masksAt = paletteAt;
      paletteAt += count * 4;
    }
    c.red = Channel(r.U32(masksAt));
    c.green = Channel(r.U32(masksAt + 4));
    c.blue = Channel(r.U32(masksAt + 8));
    // The fourth mask is optional: if its bytes are not there the picture simply counts as opaque,
    // and so does one whose alpha mask is zero.
    if ((hd.headerSize >= 56 || hd.compression == kBiAlphaBitfields) && r.Has(masksAt + 12, 4)) {
      c.alpha = Channel(r.U32(masksAt + 12));
      c.hasAlphaMask = c.alpha.mask != 0;
    }
  } else if (hd.bpp == 16) {
    // Without masks a 16-bit pixel is five bits each of red, green and blue; the top bit is
    // ignored.
    c.red = Channel(0x7C00);
    c.green = Channel(0x03E0);
    c.blue = Channel(0x001F);
  } else if (hd.bpp == 32) {
    c.red = Channel(0x00FF0000);
    c.green = Channel(0x0000FF00);
    c.blue = Channel(0x000000FF);
  }
  return true;
}

bool ReadPalette(const Reader& r, const BmpHeader& hd, std::size_t paletteAt, BmpColours& c, std::string& error) {
  if (hd.bpp > 8) return true;
  const std::size_t max = std::size_t{1} << hd.bpp;
  // A count of zero, or one beyond what the depth can index, means the full table: 16 entries at 4
  // bits, 256 at 8.
  const std::size_t count = hd.colorsUsed == 0 || hd.colorsUsed > max ? max : hd.colorsUsed;
  if (!r.Has(paletteAt, count * hd.paletteEntry)) {
    error = "BMP palette cut short";
    return false;
  }
  const std::span<const std::uint8_t> bytes = r.bytes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = paletteAt + i * hd.paletteEntry;
    // Entries are stored blue, green, red. A fourth byte, where there is one, is not read, so one
    // expression serves both entry sizes.
    c.palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                   (static_cast<std::uint32_t>(bytes[at + 1]) << 8) | bytes[at];
  }
  return true;
}

bool DecodeRows(const Reader& r, const BmpHeader& hd, const BmpColours& c, DecodedPicture& out, std::string& error) {
  const std::span<const std::uint8_t> bytes = r.bytes;
  const std::uint32_t bpp = hd.bpp;
  const auto w = static_cast<std::size_t>(hd.width);
  const auto h = static_cast<std::size_t>(hd.height);
  // Rows are padded to whole groups of four bytes. Five pixels at 24 bits are 120 bits, (120 + 31)
  // / 32 = 4 groups, thus 16 bytes.
  const std::size_t stride = ((w * bpp + 31) / 32) * 4;
  // This one check covers all rows, which is why the loops below read without asking again. It
  // also comes before the first write to `out`, so a refused file leaves the caller's picture as
  // it was.
  if (!r.Has(hd.pixelOffset, stride * h)) {
    error = "BMP pixels cut short";
    return false;
  }
  out.width = static_cast<std::int32_t>(w);
  out.height = static_cast<std::int32_t>(h);
  out.hasAlpha = false;
  out.pixels.assign(w * h, 0xFF000000u);
  for (std::size_t row = 0; row < h; ++row) {
    // The output runs from the top. In a bottom-up file of 3 rows, output row 0 comes from stored
    // row 2.
    const std::size_t src = hd.pixelOffset + (hd.topDown ? row : h - 1 - row) * stride;
    std::uint32_t* dest = &out.pixels[row * w];
    for (std::size_t x = 0; x < w; ++x) {
      switch (bpp) {
        // The leftmost pixel sits in the highest bit: x = 10 is in byte 1, shifted right by 5.
        case 1: dest[x] = c.palette[(bytes[src + x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: dest[x] = c.palette[(bytes[src + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15]; break;
        case 8: dest[x] = c.palette[bytes[src + x]]; break;
        case 24: {
          const std::size_t at = src + x * 3;
          dest[x] = 0xFF000000u | (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                    (static_cast<std::uint32_t>(bytes[at + 1]) << 8) | bytes[at];
          break;
        }
        default: {
          const std::uint32_t v = bpp == 16 ? r.U16(src + x * 2) : r.U32(src + x * 4);
          const std::uint32_t a = c.hasAlphaMask ? c.alpha.Of(v) : 255;
          // The flag goes up at the first pixel that is not fully opaque, so a file with an alpha
          // mask but solid pixels still counts as having no alpha.
          if (a != 255) out.hasAlpha = true;
          dest[x] = (a << 24) | (c.red.Of(v) << 16) | (c.green.Of(v) << 8) | c.blue.Of(v);
          break;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool DecodeBmp(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error) {
  const Reader r{bytes};
  BmpHeader header;
  if (!ReadBmpHeader(r, header, error)) return false;
  BmpColours colours;
  // The steps depend on this order: ReadBitFields may push the palette's place behind the masks,
  // and ReadPalette must see the moved value. Each step sets `error` before it returns false.
  std::size_t paletteAt = 14 + header.headerSize;
  if (!ReadBitFields(r, header, colours, paletteAt, error)) return false;
  if (!ReadPalette(r, header, paletteAt, colours, error)) return false;
  return DecodeRows(r, header, colours, out, error);
}

}  // namespace platform::detail
