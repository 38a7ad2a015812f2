// Pictures: the codecs read hand-made files and foreign encoders' output,
// write PNG that reads back, and refuse damaged or oversized input.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gui/drawing.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Works without the harness, as no test here waits for events or opens a dialog. Each test gets a
// folder named after itself, so files of different tests do not collide.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitGui());
    folder = std::filesystem::path(VARNIO_TEST_BINARY_DIR) / "pictures" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // TearDown leaves the files in place, so those of an earlier run are cleared here first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { ShutdownGui(); }

  // Opens and closes a drawing of its own for each pixel, so the tests end their own drawing
  // before calling it. A result of -2 means the drawing could not be started.
  std::int32_t PixelOf(std::int32_t picture, std::int32_t x, std::int32_t y) {
    if (!StartDrawing(PictureOutput(picture))) return -2;
    const std::int32_t c = Point(x, y);
    StopDrawing();
    return c;
  }
  std::filesystem::path folder;
};

// Low byte first, as BMP stores its numbers: 40 becomes 28 00 00 00.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// High byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void PutBE32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends one PNG chunk: data length, four-letter type, data, CRC. The type must have four
// characters, since exactly four are read.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBE32(png, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  // The CRC covers the type and the data but not the length, which is why the two are joined
  // first.
  PutBE32(png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG laid out by hand: 8-bit RGB, one stored (uncompressed) deflate block.
Bytes HandMadePng(std::uint32_t width, std::uint32_t height, const Bytes& rows) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, width);
  PutBE32(ihdr, height);
  // The three zeros are the compression method, the filter method and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // depth 8, colour type RGB
  Chunk(png, "IHDR", ihdr);
  Bytes idat = {0x78, 0x01, 0x01};  // zlib header; final stored block
  // A stored block gives its length in 16 bits, so the rows must stay within 65535 bytes.
  const auto len = static_cast<std::uint16_t>(rows.size());
  // The length is followed by its complement, both low byte first. The 14 bytes of a 2 x 2 picture
  // give 0E 00 F1 FF.
  idat.insert(idat.end(), {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                           static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)});
  idat.insert(idat.end(), rows.begin(), rows.end());
  // The zlib stream ends with the Adler-32 of the uncompressed rows, high byte first, unlike the
  // block length above.
  PutBE32(idat, static_cast<std::uint32_t>(adler32(1, rows.data(), static_cast<uInt>(rows.size()))));
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

TEST_F(Pictures, a_hand_made_png_decodes_pixel_by_pixel) {
  // Two rows of two pixels, filter byte 0 in front of each row.
  const Bytes png = HandMadePng(2, 2, {0, 255, 0, 0, 0, 255, 0,  //
                                       0, 0, 0, 255, 10, 20, 30});
  const std::int32_t picture = CatchPicture(AnyId, png);
  ASSERT_NE(picture, 0) << std::string(PictureError().begin(), PictureError().end());
  EXPECT_EQ(PictureWidth(picture), 2);
  EXPECT_EQ(PictureHeight(picture), 2);
  EXPECT_EQ(PixelOf(picture, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(PixelOf(picture, 1, 0), RGB(0, 255, 0));
  EXPECT_EQ(PixelOf(picture, 0, 1), RGB(0, 0, 255));
  EXPECT_EQ(PixelOf(picture, 1, 1), RGB(10, 20, 30));
}

TEST_F(Pictures, png_encoding_writes_the_header_and_decodes_to_the_same_pixels) {
  const std::int32_t picture = CreatePicture(AnyId, 3, 2, RGB(1, 2, 3));
  ASSERT_TRUE(StartDrawing(PictureOutput(picture)));
  // The two coloured pixels sit in opposite corners, so swapped rows or columns would show in the
  // comparison.
  Plot(0, 0, RGB(255, 0, 0));
  Plot(2, 1, RGB(0, 128, 255));
  StopDrawing();
  const Bytes png = EncodePicturePng(picture);
  // 33 bytes are the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4 = 25); pixel data has
  // to follow.
  ASSERT_GT(png.size(), 33u);
  // 26 bytes reach up to the colour type: signature 8, chunk length and type 8, width and height
  // 8, depth and colour type 2.
  const Bytes head(png.begin(), png.begin() + 26);
  const Bytes expected = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,  // signature
                          0, 0, 0, 13, 'I', 'H', 'D', 'R',              // first chunk
                          0, 0, 0, 3, 0, 0, 0, 2,                       // width, height
                          8, 2};                                         // 8-bit RGB
  EXPECT_EQ(head, expected);
  const std::int32_t back = CatchPicture(AnyId, png);
  ASSERT_NE(back, 0);
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(PixelOf(back, x, y), PixelOf(picture, x, y)) << x << "," << y;
}

TEST_F(Pictures, a_jpeg_made_by_cjpeg_decodes) {
  // A 16 x 8 PPM, left half red, right half blue, encoded by libjpeg-turbo's cjpeg.
  const auto ppm = folder / "halves.ppm";
  const auto jpg = folder / "halves.jpg";
  {
    // The inner block closes the stream, so the whole file is written before cjpeg reads it.
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n16 8\n255\n";
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const char px[3] = {static_cast<char>(x < 8 ? 255 : 0), 0, static_cast<char>(x < 8 ? 0 : 255)};
        out.write(px, 3);
      }
  }
  const std::string command = "cjpeg -quality 95 -outfile '" + jpg.string() + "' '" + ppm.string() + "'";
  // The test depends on an outside program, so a non-zero status skips it instead of failing it.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cjpeg is not installed";
  const std::u16string path = jpg.u16string();
  const std::int32_t picture = LoadPicture(AnyId, path);
  ASSERT_NE(picture, 0) << std::string(PictureError().begin(), PictureError().end());
  EXPECT_EQ(PictureWidth(picture), 16);
  EXPECT_EQ(PictureHeight(picture), 8);
  // JPEG loses detail, so the samples lie well away from the colour edge at x = 8 and the limits
  // below leave room for deviation.
  const std::int32_t left = PixelOf(picture, 2, 4);
  const std::int32_t right = PixelOf(picture, 13, 4);
  EXPECT_GT(Red(left), 200);
  EXPECT_LT(Blue(left), 60);
  EXPECT_GT(Blue(right), 200);
  EXPECT_LT(Red(right), 60);

  // Reads the encoded file back as the raw material for the two spoiled versions below.
  std::ifstream in(jpg, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The same file cut in half is damaged and refused.
  const Bytes half(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  EXPECT_EQ(CatchPicture(AnyId, half), 0);
  EXPECT_FALSE(PictureError().empty());

  // A frame header (FF C0, length, precision, height, width) that claims
  // 30000 x 30000 pixels is refused before any pixel is read.
  Bytes huge = bytes;
  std::size_t sof = 0;
  // Starts behind the two-byte start marker, so 0 can stand for "not found". The bound i + 9 keeps
  // the writes up to sof + 8 inside the buffer.
  for (std::size_t i = 2; i + 9 < huge.size() && sof == 0; ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) sof = i;
  ASSERT_NE(sof, 0u) << "cjpeg writes a baseline frame";
  // Counted from the marker, bytes 2 and 3 are the length, 4 the precision, 5 and 6 the height, 7
  // and 8 the width, each high byte first.
  huge[sof + 5] = 0x75;  // height 0x7530 = 30000
  huge[sof + 6] = 0x30;
  huge[sof + 7] = 0x75;  // width
  huge[sof + 8] = 0x30;
  EXPECT_EQ(CatchPicture(AnyId, huge), 0);
  EXPECT_EQ(PictureError(), u"JPEG too large");
}

// BMP file header and 40-byte info header for the given geometry.
Bytes BmpHead(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression,
              std::uint32_t paletteBytes, std::uint32_t pixelBytes, std::uint32_t colors = 0) {
  Bytes b = {'B', 'M'};
  // File size: both headers, palette and pixels. The 24-bit case below gives 14 + 40 + 0 + 16 =
  // 70.
  Put32(b, 14 + 40 + paletteBytes + pixelBytes);
  Put32(b, 0);
  // Offset of the pixels, directly after the palette. Bit masks are counted as palette bytes too,
  // so 12 bytes of masks put the pixels at 66.
  Put32(b, 14 + 40 + paletteBytes);
  Put32(b, 40);
  // The casts keep the bit pattern of negative values: a height of -1 is stored as FF FF FF FF,
  // which marks rows stored from the top.
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  // One plane, then the bit depth, whose high byte is fixed at 0; depths must stay below 256.
  b.insert(b.end(), {1, 0, static_cast<std::uint8_t>(bpp), 0});
  Put32(b, compression);
  Put32(b, pixelBytes);
  // Horizontal and vertical resolution in pixels per metre.
  Put32(b, 2835);
  Put32(b, 2835);
  // Zero colours means the full palette for the bit depth, so the 1-bit case has two entries in
  // its 8 bytes.
  Put32(b, colors);
  Put32(b, 0);
  return b;
}

// Takes the first part by value, so the header passed in can be extended and returned.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Pictures, bmp_files_of_each_supported_kind_decode) {
  struct Case {
    const char* name;
    Bytes file;
    std::int32_t width, height;
    std::vector<std::int32_t> pixels;  // row by row from the top
  };
  // Expected pixels run from the top row down, whatever order the file uses. Rows fill up to a
  // multiple of 4 bytes: two 24-bit pixels take 6 bytes and 2 of padding, three 8-bit pixels 3 and
  // 1. In the bit-field case the pixel bytes 11 22 33 are blue, green and red, as the masks place
  // red in the third byte.
  const std::vector<Case> cases = {
      {"24-bit, bottom-up, rows padded to 4 bytes",
       Join(BmpHead(2, 2, 24, 0, 0, 16),
            {0, 0, 255, 0, 255, 0, 0, 0,       // bottom row: red, green, padding
             255, 0, 0, 255, 255, 255, 0, 0}),  // top row: blue, white, padding
       2, 2, {RGB(0, 0, 255), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0)}},
      {"8-bit palette, top-down (negative height)",
       Join(BmpHead(3, -1, 8, 0, 8, 4, 2), {10, 20, 30, 0, 200, 100, 50, 0,  // palette: BGR0
                                             1, 0, 1, 0}),
       3, 1, {RGB(50, 100, 200), RGB(30, 20, 10), RGB(50, 100, 200)}},
      {"1-bit palette, bits from the left",
       Join(BmpHead(3, 1, 1, 0, 8, 4), {0, 0, 0, 0, 255, 255, 255, 0, 0b10100000, 0, 0, 0}),
       3, 1, {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)}},
      {"16-bit 5-5-5",
       Join(BmpHead(2, 1, 16, 0, 0, 4), {0x00, 0x7C, 0x1F, 0x00}),  // 0x7C00 red, 0x001F blue
       2, 1, {RGB(255, 0, 0), RGB(0, 0, 255)}},
      {"32-bit with bit fields after the header",
       Join(BmpHead(1, 1, 32, 3, 12, 4), {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0,  // masks R, G, B
                                           0x11, 0x22, 0x33, 0x00}),
       1, 1, {RGB(0x33, 0x22, 0x11)}},
  };
  for (const Case& c : cases) {
    const std::int32_t picture = CatchPicture(AnyId, c.file);
    ASSERT_NE(picture, 0) << c.name << ": " << std::string(PictureError().begin(), PictureError().end());
    EXPECT_EQ(PictureWidth(picture), c.width) << c.name;
    EXPECT_EQ(PictureHeight(picture), c.height) << c.name;
    // Turns the list index into a position: with a width of 2, index 2 is x = 0, y = 1.
    for (std::size_t i = 0; i < c.pixels.size(); ++i)
      EXPECT_EQ(PixelOf(picture, static_cast<std::int32_t>(i) % c.width,
                        static_cast<std::int32_t>(i) / c.width),
                c.pixels[i])
          << c.name << " pixel " << i;
  }
}

TEST_F(Pictures, damaged_and_oversized_files_are_refused_with_a_reason) {
  // The header has a correct CRC, so the claimed size is the fault to be found. The buffer ends
  // after it, as no pixels are needed for the refusal.
  const Bytes hugePng = [] {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBE32(ihdr, 40000);
    PutBE32(ihdr, 40000);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    return png;
  }();
  Bytes good = HandMadePng(1, 1, {0, 1, 2, 3});
  Bytes badCrc = good;
  // The CRC starts at byte 29: signature 8, length 4, type 4 and header data 13.
  badCrc[29] ^= 0xFF;  // inside the IHDR CRC
  struct Case {
    const char* name;
    Bytes file;
  };
  // The cuts of the good file are at 12 bytes, signature and chunk length only, and at 33, just
  // after the complete IHDR chunk.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"no known signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"PNG cut after the signature", Bytes(good.begin(), good.begin() + 12)},
      {"PNG with a wrong header CRC", badCrc},
      {"PNG of 40000 x 40000", hugePng},
      {"PNG without pixel data", Bytes(good.begin(), good.begin() + 33)},
      {"JPEG start marker only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}},
      {"BMP header cut short", {'B', 'M', 0, 0}},
      {"BMP pixels cut short", Join(BmpHead(4, 4, 24, 0, 0, 48), {1, 2, 3})},
      {"BMP of 100000 pixels width", Join(BmpHead(100000, 1, 24, 0, 0, 300000), {})},
      {"BMP with RLE compression", Join(BmpHead(1, 1, 8, 1, 4, 4), {0, 0, 0, 0, 0, 0, 0, 0})},
      {"BMP palette cut short", Join(BmpHead(1, 1, 8, 0, 1024, 4), {0, 0})},
  };
  for (const Case& c : cases) {
    // Refusal means both a result of 0 and a reason in PictureError.
    EXPECT_EQ(CatchPicture(AnyId, c.file), 0) << c.name;
    EXPECT_FALSE(PictureError().empty()) << c.name;
  }
  // 40000 x 10 is only 400000 pixels, so it is the long side that is refused, not the area.
  EXPECT_EQ(CreatePicture(AnyId, 40000, 10), 0);
  EXPECT_EQ(CreatePicture(AnyId, 0, 10), 0);
  EXPECT_EQ(LoadPicture(AnyId, (folder / "missing.png").u16string()), 0);
}

TEST_F(Pictures, copy_resize_and_free) {
  // A number given by the caller is used as it is and returned, unlike AnyId, where the result has
  // to be kept.
  const std::int32_t picture = CreatePicture(7, 2, 1, RGB(0, 0, 0));
  ASSERT_EQ(picture, 7);
  ASSERT_TRUE(StartDrawing(PictureOutput(picture)));
  Plot(1, 0, RGB(255, 255, 255));
  StopDrawing();
  const std::int32_t copy = CopyPicture(picture, AnyId);
  ASSERT_NE(copy, 0);
  ASSERT_TRUE(ResizePicture(copy, 8, 4));
  EXPECT_EQ(PictureWidth(copy), 8);
  EXPECT_EQ(PictureHeight(copy), 4);
  // The two source pixels meet at x = 4 after widening from 2 to 8, so this pixel has to be a grey
  // between black and white.
  const std::int32_t middle = PixelOf(copy, 4, 2);
  EXPECT_GT(Red(middle), 0);
  EXPECT_LT(Red(middle), 255) << "smoothing mixes the two pixels";
  EXPECT_EQ(PictureWidth(picture), 2) << "the original stays";
  FreePicture(picture);
  EXPECT_FALSE(IsPicture(picture));
  EXPECT_TRUE(IsPicture(copy));
  // The number of a freed picture is refused, not resized.
  EXPECT_FALSE(ResizePicture(picture, 4, 4));
}

// A copy and its original are pictures of their own: drawing on either,
// pixel by pixel or with text, leaves the other as it was.
TEST_F(Pictures, a_copy_and_its_original_part_when_either_is_drawn_on) {
  // A white ground makes every stray mark on the wrong picture visible.
  const std::int32_t picture = CreatePicture(AnyId, 40, 20, RGB(255, 255, 255));
  ASSERT_NE(picture, 0);
  const std::int32_t copy = CopyPicture(picture, AnyId);
  ASSERT_NE(copy, 0);
  ASSERT_TRUE(StartDrawing(PictureOutput(copy)));
  Plot(1, 1, RGB(255, 0, 0));
  FillBox(10, 0, 5, 5, RGB(0, 0, 255));
  StopDrawing();
  EXPECT_EQ(PixelOf(copy, 1, 1), RGB(255, 0, 0));
  // (12, 2) lies inside the box, which covers x 10 to 14 and y 0 to 4.
  EXPECT_EQ(PixelOf(copy, 12, 2), RGB(0, 0, 255));
  EXPECT_EQ(PixelOf(picture, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(PixelOf(picture, 12, 2), RGB(255, 255, 255));
  // Now the other direction: a fresh copy is taken and the original is drawn on, this time with
  // text.
  const std::int32_t second = CopyPicture(picture, AnyId);
  ASSERT_TRUE(StartDrawing(PictureOutput(picture)));
  DrawText(0, 0, u"WWWW", RGB(0, 0, 0));
  StopDrawing();
  bool inked = false;
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 40; ++x) {
      // Which pixels the text covers depends on the font, so one changed pixel is enough for the
      // original, while the copy must be white everywhere.
      inked = inked || PixelOf(picture, x, y) != RGB(255, 255, 255);
      ASSERT_EQ(PixelOf(second, x, y), RGB(255, 255, 255)) << x << "," << y;
    }
  EXPECT_TRUE(inked) << "the text reached the original";
  // The first copy still has its own red pixel after the original was drawn on.
  EXPECT_EQ(PixelOf(copy, 1, 1), RGB(255, 0, 0));
  FreePicture(picture);
  // The copy has to remain readable after its original is freed.
  EXPECT_EQ(PixelOf(second, 0, 0), RGB(255, 255, 255));
  FreePicture(copy);
  FreePicture(second);
}

TEST_F(Pictures, a_file_with_a_non_ascii_name_loads) {
  // The path is built from UTF-16 and handed over as UTF-16 below, so the umlaut does not pass
  // through a narrow string in this test.
  const auto file = folder / std::filesystem::path(u"bild_ä.png");
  const Bytes png = HandMadePng(1, 1, {0, 9, 8, 7});
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  const std::int32_t picture = LoadPicture(AnyId, file.u16string());
  ASSERT_NE(picture, 0);
  EXPECT_EQ(PixelOf(picture, 0, 0), RGB(9, 8, 7));
}

}  // namespace
