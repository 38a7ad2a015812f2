// Drawing primitives cover exactly the pixels they promise.

#include "gui_fixture.h"

#include "platform/gui/fonts.h"
#include "platform/gui/gui_registry.h"
#include "platform/gui/pictures.h"

#include <set>

using namespace platform;
namespace h = platform::harness;

namespace {

// Colours hold red in the lowest byte, then green, then blue, so 0x0000FF is pure red and 0x00FF00
// is green.
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kRed = 0x0000FF;

// Each test starts with a drawing already open on a white surface of 100 by 80 at the window's top
// left corner. A test that needs another target must call StopDrawing first, since a second
// StartDrawing is refused while one is open. The tests that do so open the surface again before
// they end, so TearDown finds a drawing to stop.
class Drawing : public GuiTest {
 protected:
  // The base SetUp runs first because the window and the surface need the GUI it prepares. The
  // white fill gives the tests a known background, so any other colour they read was drawn by the
  // call under test.
  void SetUp() override {
    GuiTest::SetUp();
    window = OpenWindow(1, 0, 0, 200, 150, u"FORM", WindowCloseBox);
    surface = CreateSurface(3, window, 0, 0, 100, 80, TakesKeyboard);
    ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
    FillBox(0, 0, 100, 80, kWhite);
  }
  // The drawing is closed before the base class takes down what it was drawing on.
  void TearDown() override {
    StopDrawing();
    GuiTest::TearDown();
  }
  std::int32_t Pixel(std::int32_t x, std::int32_t y) { return Point(x, y); }
  std::int32_t window = 0;
  std::int32_t surface = 0;
};

// A box of width 10 at x 5 ends at 5 + 10 - 1 = 14, and one of height 10 at y 7 ends at 16. The
// white pixels probed at 4, 15, 6 and 17 lie directly outside those edges, so an outline one pixel
// too large fails here.
TEST_F(Drawing, an_outlined_10_by_10_box_covers_exactly_x_to_x_plus_9) {
  OutlineBox(5, 7, 10, 10, kRed);
  for (std::int32_t x = 5; x <= 14; ++x) {
    EXPECT_EQ(Pixel(x, 7), kRed) << x;
    EXPECT_EQ(Pixel(x, 16), kRed) << x;
  }
  for (std::int32_t y = 7; y <= 16; ++y) {
    EXPECT_EQ(Pixel(5, y), kRed) << y;
    EXPECT_EQ(Pixel(14, y), kRed) << y;
  }
  EXPECT_EQ(Pixel(4, 7), kWhite);
  EXPECT_EQ(Pixel(15, 7), kWhite);
  EXPECT_EQ(Pixel(5, 6), kWhite);
  EXPECT_EQ(Pixel(5, 17), kWhite);
  EXPECT_EQ(Pixel(9, 11), kWhite) << "the inside stays";
}

TEST_F(Drawing, a_filled_box_covers_w_by_h_and_nothing_for_sizes_up_to_zero) {
  // The box spans x 10 to 12 and y 10 to 11, which is 3 * 2 = 6 pixels. Counting over the whole
  // surface also catches stray pixels far from the box.
  FillBox(10, 10, 3, 2, kRed);
  int red = 0;
  for (std::int32_t y = 0; y < 80; ++y)
    for (std::int32_t x = 0; x < 100; ++x) red += Pixel(x, y) == kRed;
  EXPECT_EQ(red, 6);
  EXPECT_EQ(Pixel(12, 11), kRed);
  // A size of zero or less draws nothing and is not turned round: a width of -3 taken leftwards
  // from x 20 would colour 17 to 19, which is why pixel 19 is probed as well.
  FillBox(20, 20, 0, 5, kRed);
  FillBox(20, 20, 5, -1, kRed);
  OutlineBox(20, 20, -3, 4, kRed);
  EXPECT_EQ(Pixel(20, 20), kWhite);
  EXPECT_EQ(Pixel(19, 20), kWhite);
  FillBox(95, 75, 50, 50, kRed);  // clipped at the edge
  EXPECT_EQ(Pixel(99, 79), kRed);
}

TEST_F(Drawing, a_blend_of_dcdcdc_at_alpha_139_over_white_reads_236) {
  // Each channel comes out as (220 * 139 + 255 * 116) / 255, about 235.9, where 116 is 255 - 139.
  // The tolerance of 1 leaves room for different rounding.
  BlendBox(0, 0, 4, 4, RGBA(220, 220, 220, 139));
  const std::int32_t c = Pixel(2, 2);
  EXPECT_NEAR(Red(c), 236, 1);
  EXPECT_NEAR(Green(c), 236, 1);
  EXPECT_NEAR(Blue(c), 236, 1);
  EXPECT_EQ(Pixel(4, 4), kWhite);
}

TEST_F(Drawing, lines_include_both_ends) {
  DrawLine(2, 3, 12, 3, kRed);
  EXPECT_EQ(Pixel(2, 3), kRed);
  EXPECT_EQ(Pixel(12, 3), kRed);
  EXPECT_EQ(Pixel(1, 3), kWhite);
  EXPECT_EQ(Pixel(13, 3), kWhite);
  // The ends are given from lower right to upper left, and each step of the diagonal from 20 to 30
  // must still be set, with no gap and no end left out.
  DrawLine(30, 30, 20, 20, kRed);  // backwards and diagonal
  for (std::int32_t i = 20; i <= 30; ++i) EXPECT_EQ(Pixel(i, i), kRed) << i;
  DrawLine(50, 50, 50, 50, kRed);
  EXPECT_EQ(Pixel(50, 50), kRed) << "a line of one point is that pixel";
}

TEST_F(Drawing, single_pixels_are_set_and_read_and_outside_reads_minus_one) {
  // The three bytes differ from each other, so swapped colour channels would show in the value
  // read back.
  Plot(7, 8, 0x123456);
  EXPECT_EQ(Pixel(7, 8), 0x123456);
  // The answer for a place outside is -1, which no colour between 0 and 0xFFFFFF can equal. Column
  // 100 is the first one past the width of 100.
  EXPECT_EQ(Pixel(-1, 0), -1);
  EXPECT_EQ(Pixel(100, 0), -1);
  Plot(-5, 500, kRed);  // ignored
}

TEST_F(Drawing, a_vertical_gradient_runs_between_its_rows_and_keeps_its_end_colours) {
  // The box is 30 rows high, but the colours change only between rows 10 and 20. Row 15 is
  // halfway, so 200, 100 and 50 become 100, 50 and 25; the rows above 10 and below 20 hold the
  // nearer end colour.
  GradientBox(0, 0, 2, 30, 10, RGB(0, 0, 0), 20, RGB(200, 100, 50));
  EXPECT_EQ(Pixel(0, 5), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(1, 10), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(0, 15), RGB(100, 50, 25));
  EXPECT_EQ(Pixel(0, 20), RGB(200, 100, 50));
  EXPECT_EQ(Pixel(0, 29), RGB(200, 100, 50));
  EXPECT_EQ(Pixel(2, 15), kWhite);
}

TEST_F(Drawing, text_has_its_top_left_corner_at_the_point) {
  const std::int32_t font = LoadFont(AnyId, u"DejaVu Sans", 12);
  ASSERT_NE(font, 0);
  DrawingFont(font);
  const std::int32_t w = TextWidth(u"Hg");
  const std::int32_t hgt = TextHeight(u"Hg");
  EXPECT_GT(w, 5);
  EXPECT_GE(hgt, 14);  // 12 points are 16 pixels at 96 dpi
  DrawText(20, 30, u"Hg", 0x000000);
  // Every pixel that is not white counts, so softened glyph edges must stay within the measured
  // width and height too.
  bool inside = false, outside = false;
  for (std::int32_t y = 0; y < 80; ++y) {
    for (std::int32_t x = 0; x < 100; ++x) {
      if (Pixel(x, y) == kWhite) continue;
      if (x >= 20 && x < 20 + w && y >= 30 && y < 30 + hgt)
        inside = true;
      else
        outside = true;
    }
  }
  EXPECT_TRUE(inside);
  EXPECT_FALSE(outside);
  DrawText(20, 50, u"Hg", 0x00FFFF, 0x000000);  // yellow on black
  EXPECT_EQ(Pixel(20, 50), 0x000000) << "the text's own background is filled";
  EXPECT_EQ(Pixel(20 + w - 1, 50 + hgt - 1), 0x000000);
  EXPECT_EQ(Pixel(20 + w, 50), kWhite);
  DrawingFont(0);  // no font: keeps the current one
  EXPECT_EQ(TextWidth(u"Hg"), w);
}

TEST_F(Drawing, pictures_are_drawn_and_drawn_on) {
  // The picture is 4 by 3, so drawn at 40,40 its last pixel is 43,42 and column 44 stays white.
  const std::int32_t picture = CreatePicture(AnyId, 4, 3, kRed);
  DrawPicture(picture, 40, 40);
  EXPECT_EQ(Pixel(43, 42), kRed);
  EXPECT_EQ(Pixel(44, 42), kWhite);
  // The surface has to be closed before the picture can become the drawing target, and the picture
  // closed before the surface is drawn on again.
  StopDrawing();
  ASSERT_TRUE(StartDrawing(PictureOutput(picture)));
  EXPECT_EQ(OutputWidth(), 4);
  Plot(0, 0, 0x00FF00);
  StopDrawing();
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
  // At 8 by 6 the picture doubles, so it ends at 67,65. The green point at its top left does not
  // reach that corner, which stays red.
  DrawPicture(picture, 60, 60, 8, 6);  // scaled
  EXPECT_EQ(Pixel(67, 65), kRed);
  EXPECT_EQ(Pixel(68, 65), kWhite);
}

TEST_F(Drawing, only_one_drawing_is_open_and_missing_targets_are_refused) {
  EXPECT_FALSE(StartDrawing(PictureOutput(1)));  // already drawing
  // With nothing open, the next three calls can fail only because their targets do not exist. The
  // last start succeeds only if those refusals left no drawing open behind them.
  StopDrawing();
  EXPECT_FALSE(StartDrawing(SurfaceOutput(999)));
  EXPECT_FALSE(StartDrawing(PictureOutput(999)));
  EXPECT_FALSE(StartDrawing(WindowOutput(999)));
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
}

TEST_F(Drawing, what_is_drawn_on_a_surface_shows_in_its_window) {
  FillBox(10, 10, 5, 5, kRed);
  StopDrawing();
  EXPECT_EQ(h::ReadSurfacePixel(surface, 12, 12), kRed);
  // The surface sits at 0,0 in the window, so the same coordinates address the same pixel in both.
  EXPECT_EQ(h::ReadWindowPixel(window, 12, 12), kRed);
  EXPECT_EQ(h::ReadWindowPixel(window, 20, 20), kWhite);
  ASSERT_TRUE(StartDrawing(WindowOutput(window)));
  // This box starts at x 150, to the right of the surface's 100 columns, so it lands on the
  // window's own area.
  FillBox(150, 100, 10, 10, 0x00FF00);
  StopDrawing();
  EXPECT_EQ(h::ReadWindowPixel(window, 155, 105), 0x00FF00);
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
}

TEST_F(Drawing, a_surface_keeps_its_drawing_when_it_grows) {
  FillBox(0, 0, 100, 80, kRed);
  StopDrawing();
  ResizeControl(surface, Ignore, Ignore, 150, 100);
  // Pixel 99,79 is the last one of the old size and must survive, while 120,90 lies in the added
  // area, which must be white.
  EXPECT_EQ(h::ReadSurfacePixel(surface, 99, 79), kRed);
  EXPECT_EQ(h::ReadSurfacePixel(surface, 120, 90), kWhite);
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
  EXPECT_EQ(OutputWidth(), 150);
}

// A surface shows white from the start, but its picture is made only when
// it is first drawn on or read, at the size it has then: sizing it before
// fills nothing.
TEST_F(Drawing, a_surface_sized_before_its_first_use_fills_one_picture_of_its_last_size) {
  StopDrawing();
  // The count runs on across surfaces, so the test compares against its value here instead of
  // against fixed numbers.
  const std::uint64_t before = detail::SurfacePicturesMade();
  const std::int32_t late = CreateSurface(AnyId, window, 0, 90, 800, 600);
  ASSERT_NE(late, 0);
  ResizeControl(late, Ignore, Ignore, 60, 40);
  ResizeControl(late, Ignore, Ignore, 70, 50);
  EXPECT_EQ(detail::SurfacePicturesMade(), before) << "no picture before the first use";
  // The surface starts at y 90, so window row 135 is its row 45, inside the latest size of 70 by
  // 50.
  EXPECT_EQ(h::ReadWindowPixel(window, 65, 135), kWhite) << "the unused surface shows white";
  ASSERT_TRUE(StartDrawing(SurfaceOutput(late)));
  EXPECT_EQ(detail::SurfacePicturesMade(), before + 1);
  EXPECT_EQ(OutputWidth(), 70);
  EXPECT_EQ(OutputHeight(), 50);
  EXPECT_EQ(Point(69, 49), kWhite);
  FillBox(0, 0, 10, 10, kRed);
  StopDrawing();
  EXPECT_EQ(h::ReadWindowPixel(window, 5, 95), kRed);
  EXPECT_EQ(h::ReadSurfacePixel(late, 69, 49), kWhite);
  EXPECT_EQ(detail::SurfacePicturesMade(), before + 1) << "a read at the same size makes none";
  // Once the surface has a picture, a new size makes another one at once. The old content is
  // carried over, and the strip from column 70 to 89 is filled with white.
  ResizeControl(late, Ignore, Ignore, 90, 50);
  EXPECT_EQ(detail::SurfacePicturesMade(), before + 2) << "a used surface follows its size";
  EXPECT_EQ(h::ReadSurfacePixel(late, 5, 5), kRed);
  EXPECT_EQ(h::ReadSurfacePixel(late, 85, 45), kWhite);
  FreeControl(late);
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
}

TEST_F(Drawing, a_grabbed_push_button_is_a_picture_of_its_size_that_is_not_blank) {
  StopDrawing();
  const std::int32_t button = CreateButton(AnyId, window, 110, 10, 80, 30, u"Button");
  const std::int32_t picture = GrabControl(AnyId, button);
  ASSERT_NE(picture, 0);
  EXPECT_EQ(PictureWidth(picture), 80);
  EXPECT_EQ(PictureHeight(picture), 30);
  ASSERT_TRUE(StartDrawing(PictureOutput(picture)));
  // A blank picture would hold a single colour. Asking for more than three needs a visible frame,
  // face or caption without tying the test to one widget style.
  std::set<std::int32_t> colours;
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 80; ++x) colours.insert(Point(x, y));
  EXPECT_GT(colours.size(), 3u);
  StopDrawing();
  const std::int32_t area = GrabWindowArea(AnyId, window, 110, 10, 80, 30);
  EXPECT_EQ(PictureWidth(area), 80);
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
}

}  // namespace
