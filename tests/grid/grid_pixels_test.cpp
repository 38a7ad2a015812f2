// A grid painted by the windowing layer (offscreen): the colours of frames,
// lines, strips, check boxes, arrows and the selection, read pixel by
// pixel. Text is anti-aliased, so only boxes and the pixels around texts
// are asserted; a picture of a grid with every cell type is saved in the
// build folder for a look.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "grid/grid.h"
#include "grid/grid_backend.h"
#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"
#include "platform/gui/controls.h"
#include "platform/gui/drawing.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/pictures.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"

namespace {

using platform::RGB;
namespace h = platform::harness;

// White is the same with red in the low or the high byte, and so are the greys below, so these
// literals need no RGB().
constexpr std::int32_t kWhite = 0xFFFFFF;

// A 6 x 5 grid in a 420 x 260 view: column 2 holds check boxes, column 3
// combo cells, column 4 buttons, column 5 long texts that wrap.
class GridPixels : public ::testing::Test {
 protected:
  // Redraw is still suspended when this ends, so a test can change the record first and then paint
  // once through Paint().
  void SetUp() override {
    ASSERT_TRUE(platform::InitGui());
    h::HarnessOptions options;
    options.onFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    h::StartHarness(std::move(options));
    window = platform::OpenWindow(1, 0, 0, 440, 280, u"GRID", platform::WindowCloseBox);
    surface = CreateGrid(window, -1, 0, 0, 420, 260, 6, 5, true, true);
    ASSERT_NE(surface, 0);
    SuspendGridRedraw(surface);
    // The style setters act on the style added last, so each AddCellStyle has to come right before
    // the setters meant for it.
    AddCellStyle(surface, kAllDataLines, 2);
    SetStyleCellType(surface, CellCheckBox);
    AddCellStyle(surface, kAllDataLines, 3);
    SetStyleCellType(surface, CellComboList);
    SetStyleItems(surface, u"red|green|blue", u"|");
    AddCellStyle(surface, kAllDataLines, 4);
    SetStyleCellType(surface, CellButton);
    SetStyleBackColor(surface, 0xC0C0C0);
    AddCellStyle(surface, 0, kAllLines);
    SetStyleBackColor(surface, RGB(235, 240, 250));
    grid = FindGrid(surface);
    // styles.back() is the header row's style only because nothing was added after it; another
    // AddCellStyle above this line would move the gradient to the wrong style.
    grid->styles.back().gradient = 1;
    SetCellText(surface, 1, 1, u"Text");
    SetCellText(surface, 1, 2, u"1");
    SetCellText(surface, 2, 2, u"0");
    SetCellText(surface, 1, 3, u"green");
    SetCellText(surface, 1, 4, u"Press");
    SetCellText(surface, 1, 5, u"a long text that wraps");
    // Row 1 gets 44 pixels instead of the 28 of a new row, which gives the long text in column 5
    // room for more than one line.
    StoreRowHeight(*grid, 1, 44);
  }
  // Undone in the reverse order of SetUp: the grid goes while the harness and the GUI are still
  // up.
  void TearDown() override {
    FreeGrid(surface);
    h::StopHarness();
    platform::ShutdownGui();
  }
  // Has to run before Cell() and Pixel(), since the visible lists and the surface hold the result
  // of the last repaint.
  void Paint() { ResumeGridRedraw(surface); }
  std::int32_t Pixel(std::int32_t x, std::int32_t y) { return h::ReadSurfacePixel(surface, x, y); }
  // Cell rectangle from the layout of the last repaint.
  GridRect Cell(std::int32_t row, std::int32_t col) {
    // at() makes a line that is not visible fail the test: a negative position turns into a huge
    // index through the cast and throws instead of reading outside the list.
    const LayoutEntry& r = grid->visibleRows.at(static_cast<std::size_t>(VisibleRowPosition(*grid, row)));
    const LayoutEntry& c = grid->visibleCols.at(static_cast<std::size_t>(VisibleColumnPosition(*grid, col)));
    return {c.pos, r.pos, c.size, r.size};
  }
  std::int32_t window = 0;
  std::int32_t surface = 0;
  // Borrowed from the grid registry; FreeGrid ends the record, so it is not deleted here.
  GridData* grid = nullptr;
};

TEST_F(GridPixels, the_focus_frame_is_two_pixels_of_0000c6_on_the_current_cell) {
  Paint();
  const GridRect c = Cell(1, 1);
  const std::int32_t focus = RGB(0, 0, 0xC6);
  // Two opposite corners, then three points of the second ring: offset 1 from the top left, and
  // width - 2 and height - 2 at the far edges.
  for (const auto& [x, y] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {c.x, c.y}, {c.x + c.width - 1, c.y + c.height - 1}, {c.x + 1, c.y + 1},
           {c.x + c.width - 2, c.y + 10}, {c.x + 20, c.y + c.height - 2}})
    EXPECT_EQ(Pixel(x, y), focus) << x << "," << y;
  EXPECT_EQ(Pixel(c.x + 2, c.y + 2), kWhite) << "the frame is two pixels thick";
  EXPECT_EQ(Pixel(c.x + c.width, c.y + 10), kWhite) << "inside the next cell";
}

TEST_F(GridPixels, grid_lines_are_e6e6e6_and_the_empty_strips_f2f2f2) {
  Paint();
  // Cell 3:1 is neither current nor selected, so no focus frame covers its lines.
  const GridRect c = Cell(3, 1);
  EXPECT_EQ(Pixel(c.x, c.y + 5), 0xE6E6E6);
  EXPECT_EQ(Pixel(c.x + 5, c.y + c.height - 1), 0xE6E6E6);
  EXPECT_EQ(Pixel(c.x + 5, c.y + 5), kWhite);
  const LayoutEntry& lastCol = grid->visibleCols.back();
  const LayoutEntry& lastRow = grid->visibleRows.back();
  // The strips exist only if the lines end before the view does. Six columns of 60 make 360 of
  // 420, and the rows 28 + 44 + 5 x 28 = 212 of 260.
  ASSERT_LT(lastCol.pos + lastCol.size, 420);
  ASSERT_LT(lastRow.pos + lastRow.size, 260);
  EXPECT_EQ(Pixel(lastCol.pos + lastCol.size - 1, 40), 0xE6E6E6) << "the last column's outline";
  EXPECT_EQ(Pixel(lastCol.pos + lastCol.size, 40), 0xF2F2F2);
  EXPECT_EQ(Pixel(419, 259), 0xF2F2F2);
  EXPECT_EQ(Pixel(10, lastRow.pos + lastRow.size), 0xF2F2F2);
}

TEST_F(GridPixels, a_check_box_has_its_frame_ring_and_tick_colours) {
  Paint();
  const GridRect c = Cell(1, 2);
  // The box is 14 pixels square and centred; an odd spare pixel falls to the right or bottom. In a
  // cell 60 wide it starts at (60 - 14) / 2 = 23.
  const std::int32_t bx = c.x + (c.width - 14) / 2, by = c.y + (c.height - 14) / 2;
  EXPECT_EQ(Pixel(bx, by), RGB(102, 205, 170));
  EXPECT_EQ(Pixel(bx + 13, by + 13), RGB(102, 205, 170));
  EXPECT_EQ(Pixel(bx + 1, by + 1), RGB(212, 212, 212));
  EXPECT_EQ(Pixel(bx + 2, by + 2), kWhite);
  EXPECT_EQ(Pixel(bx - 1, by), kWhite) << "the cell's background around it";
  const std::int32_t tick = RGB(58, 164, 18);
  // Columns 4 and 6 are each read at two heights, two rows apart, so a tick drawn as a thin line
  // would not pass.
  for (const auto& [x, y] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {bx + 6, by + 9}, {bx + 4, by + 7}, {bx + 10, by + 5}, {bx + 6, by + 7}, {bx + 4, by + 5}})
    EXPECT_EQ(Pixel(x, y), tick) << x - bx << "," << y - by;
  const GridRect u = Cell(2, 2);
  const std::int32_t ux = u.x + (u.width - 14) / 2, uy = u.y + (u.height - 14) / 2;
  EXPECT_EQ(Pixel(ux, uy), RGB(102, 205, 170));
  // The same offset as the first tick point above, so a tick drawn here by mistake would be seen.
  EXPECT_EQ(Pixel(ux + 6, uy + 9), kWhite) << "\"0\" is not ticked";
}

TEST_F(GridPixels, the_combo_arrow_is_rows_of_5_3_and_1_pixels_of_575757) {
  Paint();
  const GridRect c = Cell(1, 3);
  // The top row of the arrow. For a cell 44 high it is c.y + 3 + 36 / 2 = c.y + 21.
  const std::int32_t y0 = c.y + 3 + (c.height - 8) / 2;
  const std::int32_t right = c.x + c.width;
  const std::int32_t arrow = RGB(0x57, 0x57, 0x57);
  struct Row {
    std::int32_t y, from, to;
  } rows[] = {{y0, right - 10, right - 6}, {y0 + 1, right - 9, right - 7}, {y0 + 2, right - 8, right - 8}};
  for (const Row& r : rows) {
    for (std::int32_t x = r.from; x <= r.to; ++x) EXPECT_EQ(Pixel(x, r.y), arrow) << x << "," << r.y;
    // The neighbours on both sides must differ, or a wider arrow would pass as well.
    EXPECT_NE(Pixel(r.from - 1, r.y), arrow) << r.y;
    EXPECT_NE(Pixel(r.to + 1, r.y), arrow) << r.y;
  }
  EXPECT_NE(Pixel(right - 8, y0 + 3), arrow);
  // The arrow's box, 11 wide from right - 13: a gradient from (224, 226, 226)
  // at the cell's top to (201, 201, 201) at its middle, then the end colour.
  const std::int32_t boxTop = Pixel(right - 13, c.y + 3);
  // Three pixels below the cell's top the gradient has already left 224 but not yet reached 201,
  // hence the strict bounds on both sides.
  EXPECT_LT(platform::Red(boxTop), 224);
  EXPECT_GT(platform::Red(boxTop), 201);
  EXPECT_EQ(Pixel(right - 3, c.y + c.height - 3), RGB(201, 201, 201));
  // The box covers right - 13 to right - 3, which is 11 columns; this pixel and the next one
  // checked lie just outside it.
  EXPECT_EQ(Pixel(right - 14, c.y + 3), kWhite);
  EXPECT_EQ(Pixel(right - 2, c.y + 3), kWhite);
}

TEST_F(GridPixels, a_selected_white_cell_blends_to_236_and_the_frame_surrounds_the_block) {
  // The selection runs from the current cell 1:1 to this end cell, so the block is rows 1 to 3 and
  // columns 1 to 4.
  grid->selEndRow = 3;
  grid->selEndCol = 4;
  Paint();
  const GridRect inside = Cell(3, 1);
  const std::int32_t p = Pixel(inside.x + 10, inside.y + 10);
  // The reset selection colour 0x8BDCDCDC, taken as grey 220 with a weight of 139 / 255, gives 255
  // - 35 x 139 / 255 = 235.9. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(platform::Red(p), 236, 1);
  EXPECT_NEAR(platform::Green(p), 236, 1);
  EXPECT_NEAR(platform::Blue(p), 236, 1);
  const GridRect first = Cell(1, 1), last = Cell(3, 4);
  EXPECT_EQ(Pixel(first.x, first.y), RGB(0, 0, 198));
  EXPECT_EQ(Pixel(last.x + last.width - 1, last.y + last.height - 1), RGB(0, 0, 198));
  EXPECT_NE(Pixel(first.x + first.width - 1, first.y + 10), RGB(0, 0, 198))
      << "no frame around the current cell alone";
  const GridRect outside = Cell(4, 1);
  EXPECT_EQ(Pixel(outside.x + 10, outside.y + 10), kWhite);
}

TEST_F(GridPixels, a_button_face_starts_from_the_70_percent_blend_inside_a_white_border) {
  Paint();
  // The first colour has the 70 percent: 255 x 0.7 + 192 x 0.3 = 236.1, which is 0xEC.
  EXPECT_EQ(BlendColors(0xFFFFFF, 0xC0C0C0, 70), 0xECECEC);
  const GridRect c = Cell(1, 4);
  EXPECT_EQ(Pixel(c.x + 1, c.y + 1), kWhite) << "the white border";
  const std::int32_t top = Pixel(c.x + 2, c.y + 2);
  EXPECT_NEAR(platform::Red(top), 0xEC, 2);
  // The face runs from the blend at the top to the style's own back colour at the bottom; height -
  // 3 mirrors the offset 2 of the top reading.
  const std::int32_t bottom = Pixel(c.x + 2, c.y + c.height - 3);
  EXPECT_NEAR(platform::Red(bottom), 0xC0, 2);
  EXPECT_EQ(Pixel(c.x, c.y + 5), 0xE6E6E6);
}

TEST_F(GridPixels, texts_stay_inside_their_cells_margins) {
  Paint();
  const GridRect c = Cell(1, 1);
  bool inked = false;
  // The scan starts 2 pixels in because 1:1 is the current cell and its focus frame would count as
  // ink.
  for (std::int32_t y = c.y + 2; y < c.y + c.height - 2; ++y)
    for (std::int32_t x = c.x + 2; x < c.x + c.width - 2; ++x) {
      const bool ink = Pixel(x, y) != kWhite;
      const bool margin = x < c.x + 4 || x >= c.x + c.width - 4;
      if (ink && margin) ADD_FAILURE() << "ink in the margin at " << x << "," << y;
      inked = inked || ink;
    }
  // Without this an empty cell would pass the margin check.
  EXPECT_TRUE(inked);
  // The measured width of the text decides its wrapping: it fits 52 pixels.
  platform::DrawingFont(grid->styles[0].font);
  // 52 is the column width of 60 less a margin of 4 on each side.
  EXPECT_LE(platform::TextWidth(u"Text"), 52);
  EXPECT_GT(platform::TextWidth(u"a long text that wraps"), 52);
}

TEST_F(GridPixels, a_picture_of_every_cell_type_is_saved_in_the_build_folder) {
  grid->selEndRow = 4;
  grid->selEndCol = 2;
  // The current cell moves to 3:1, so the selected block is 3:1 to 4:2 and takes in the check box
  // ticked below.
  grid->curRow = 3;
  grid->curCol = 1;
  SetCellText(surface, 3, 2, u"1");
  Paint();
  const std::int32_t picture = platform::GrabControl(platform::AnyId, surface);
  ASSERT_NE(picture, 0);
  const std::vector<std::uint8_t> png = platform::EncodePicturePng(picture);
  ASSERT_FALSE(png.empty());
  const std::string path = std::string(VARNIO_TEST_BINARY_DIR) + "/grid_cell_types.png";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  EXPECT_TRUE(out.good()) << path;
  platform::FreePicture(picture);
}

}  // namespace
