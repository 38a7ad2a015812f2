// Layout, hit tests, scroll limits and the scroll bars' mapping to lines.

#include "fake_grid_backend.h"

#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"

namespace {

using Layout = FakeGrid;

TEST_F(Layout, rows_overlap_by_one_pixel_and_hits_take_pos_lt_y_le_pos_plus_size) {
  const std::int32_t s = Make(300, 3);
  GridData& g = *FindGrid(s);
  BuildVisibleLayout(g);
  ASSERT_GE(g.visibleRows.size(), 3u);
  EXPECT_EQ(g.visibleRows[0].pos, 0);
  EXPECT_EQ(g.visibleRows[1].pos, 27);
  EXPECT_EQ(g.visibleRows[2].pos, 54);
  // Neighbouring rows share a pixel: y = 28 meets both 0 < y <= 28 and 27 < y <= 55, and the
  // earlier entry wins. y = 0 hits nothing because the lower bound is exclusive.
  struct Case {
    std::int32_t y, entry;
  } cases[] = {{0, -1}, {28, 0}, {29, 1}, {55, 1}, {56, 2}, {-3, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindVisibleRowAtY(g, c.y), c.entry) << "y = " << c.y;
    EXPECT_EQ(RowAtY(g, c.y), c.entry) << "y = " << c.y << " (top row 1)";
  }
  EXPECT_EQ(ColumnAtX(g, 60), 0);
  EXPECT_EQ(ColumnAtX(g, 61), 1);
  // Rows are laid out while they start inside the 200-pixel view.
  const LayoutEntry& last = g.visibleRows.back();
  // Row 7 starts at 7 * 27 = 189 and is laid out although it runs past 200; the next would start
  // at 216 and is left out.
  EXPECT_LT(last.pos, 200);
  EXPECT_GE(last.pos + last.size - 1, 200 - 1);
  EXPECT_EQ(g.rowEntryOf.at(last.number), static_cast<std::int32_t>(g.visibleRows.size() - 1));
}

TEST_F(Layout, max_top_row_is_295_without_scroll_bars_and_296_with_them) {
  // Passing true leaves the bars out. Rows 295..300 and the header need 7 * 27 + 1 = 190 of 200
  // pixels. A bar takes 16, and the remaining 184 hold only five data rows, so the last top row
  // becomes 296.
  const std::int32_t plain = Make(300, 3, 300, 200, true);
  const std::int32_t barred = Make(300, 3, 300, 200, false);
  EXPECT_EQ(FindGrid(plain)->maxTopRow, 295);
  EXPECT_EQ(FindGrid(barred)->maxTopRow, 296);
  GridData& g = *FindGrid(plain);
  EXPECT_EQ(g.firstScrollRow, 1);
  g.topRow = 299;
  ComputeScrollLimits(g);
  EXPECT_EQ(g.topRow, 295) << "pulled back";
  // The unscaled bar: positions are rows.
  GridData& b = *FindGrid(barred);
  const FakeControl& bar = fake.controls.at(b.vScrollBar);
  EXPECT_EQ(bar.min, 1);
  // The thumb stops at max - page + 1, so max must be 315 for 315 - 20 + 1 = 296 to be the last
  // reachable position.
  EXPECT_EQ(bar.max, 296 + 19);
  EXPECT_EQ(bar.page, 20);
  fake.MoveScrollBar(b.vScrollBar, 150);
  EXPECT_EQ(b.topRow, 150);
  EXPECT_EQ(fake.drawingsStarted, 1) << "a changed top row repaints";
  fake.MoveScrollBar(b.vScrollBar, 150);
  EXPECT_EQ(fake.drawingsStarted, 1) << "an unchanged one does not";
}

TEST_F(Layout, every_row_collapsed_leaves_only_the_header) {
  const std::int32_t s = Make(5, 2);
  GridData& g = *FindGrid(s);
  // Both row numbers are checked before any layout is built, so storing the heights must itself
  // refresh them; 0 means that no data row can be shown.
  StoreRowHeight(g, kAllDataLines, 0);
  EXPECT_EQ(g.topRow, 0);
  EXPECT_EQ(g.firstVisibleRow, 0);
  BuildVisibleLayout(g);
  EXPECT_EQ(g.visibleRows.size(), 1u);
}

// Above 10,000 top rows the bar is scaled onto positions 1..10,000.
TEST_F(Layout, a_scaled_bar_maps_positions_1_5000_10000_onto_rows_1_9998_19995) {
  const std::int32_t s = Make(20000, 3, 300, 216, false);
  GridData& g = *FindGrid(s);
  ASSERT_EQ(g.viewHeight, 200);
  ASSERT_EQ(g.maxTopRow, 19995);
  const FakeControl& bar = fake.controls.at(g.vScrollBar);
  EXPECT_EQ(bar.min, 1);
  EXPECT_EQ(bar.max, 10019);
  EXPECT_EQ(bar.page, 20);
  // The expected rows fit 1 + position * 19994 / 10000, rounded: 5000 gives 9998 and 2 gives 5.
  // Position 1 is the exception: it gives the first row itself, not 3, so the top stays reachable.
  struct Case {
    std::int32_t position, top;
  } cases[] = {{5000, 9998}, {10000, 19995}, {1, 1}, {2, 5}, {9999, 19993}};
  for (const Case& c : cases) {
    fake.MoveScrollBar(g.vScrollBar, c.position);
    EXPECT_EQ(g.topRow, c.top) << "position " << c.position;
    SyncScrollBars(g);
    EXPECT_EQ(fake.controls.at(g.vScrollBar).position, c.position)
        << "the bar follows the top row back to the same position";
  }
}

// Hidden leading rows put the first scroll row at or past 10,000; the bar
// still runs from the first scroll row to the last top row, in order.
TEST_F(Layout, a_scaled_bar_stays_in_order_when_the_first_scroll_row_is_10000_or_more) {
  for (std::int32_t first : {10000, 10001, 15000}) {
    const std::int32_t s = Make(30000, 2, 300, 216, false);
    GridData& g = *FindGrid(s);
    // Heights written straight into the record recalculate nothing, so UpdateScrollRanges has to
    // follow before the limits are read.
    for (std::int32_t r = 1; r < first; ++r) g.rowHeights[static_cast<std::size_t>(r)] = -1;
    UpdateScrollRanges(g);
    ASSERT_EQ(g.firstScrollRow, first);
    ASSERT_EQ(g.maxTopRow, 29995);
    const FakeControl& bar = fake.controls.at(g.vScrollBar);
    EXPECT_EQ(bar.min, 1) << first;
    EXPECT_EQ(bar.max, 10019) << first;
    std::int32_t previous = 0;
    for (std::int32_t p : {1, 2, 2500, 5000, 7500, 9999, 10000}) {
      fake.MoveScrollBar(g.vScrollBar, p);
      EXPECT_GE(g.topRow, first) << first << " at " << p;
      EXPECT_LE(g.topRow, 29995) << first << " at " << p;
      // Even the shortest range, 15000 to 29995, has more rows than the bar has positions, so no
      // two positions need to share a row.
      EXPECT_GT(g.topRow, previous) << "positions keep their order: " << first << " at " << p;
      previous = g.topRow;
    }
    fake.MoveScrollBar(g.vScrollBar, 5000);
    EXPECT_NEAR(g.topRow, first + (29995 - first) / 2, 1) << first;
    SyncScrollBars(g);
    EXPECT_EQ(fake.controls.at(g.vScrollBar).position, 5000) << first;
    FreeGrid(s);
    // This round's grid is already freed, so its entry at the back of the list has to go with it.
    made.pop_back();
  }
}

TEST_F(Layout, block_rectangles_cover_the_on_screen_part_of_the_block) {
  const std::int32_t s = Make(300, 3);
  GridData& g = *FindGrid(s);
  BuildVisibleLayout(g);
  GridRect r;
  // The rectangle is x, y, width, height. Two 60-pixel columns sharing a pixel are 119 wide, two
  // 28-pixel rows 55 high.
  ASSERT_EQ(GetBlockRect(g, 1, 1, 2, 2, r), 1);
  EXPECT_EQ(r, (GridRect{59, 27, 119, 55}));
  ASSERT_EQ(GetBlockRect(g, 2, 2, 1, 1, r), 1) << "corners in any order";
  EXPECT_EQ(r, (GridRect{59, 27, 119, 55}));
  g.topRow = 10;
  // The new top row counts only after the layout is rebuilt; row 10 then sits at 27, right below
  // the header.
  BuildVisibleLayout(g);
  GridRect untouched{1, 2, 3, 4};
  EXPECT_EQ(GetBlockRect(g, 1, 1, 5, 2, untouched), 0) << "entirely above the top row";
  EXPECT_EQ(untouched, (GridRect{1, 2, 3, 4}));
  ASSERT_EQ(GetBlockRect(g, 5, 1, 10, 1, r), 1) << "partly on screen";
  EXPECT_EQ(r, (GridRect{59, 27, 60, 28}));
}

TEST_F(Layout, the_top_row_that_brings_a_row_into_view) {
  const std::int32_t s = Make(300, 3);
  GridData& g = *FindGrid(s);
  BuildVisibleLayout(g);
  // Rows 1..7 start inside the view, row 7 (pos 162) reaches past 200.
  EXPECT_EQ(TopRowForRow(g, 3), 1);
  EXPECT_EQ(TopRowForRow(g, 7), 2);
  // Row 50 below: the rows above it that fit with the header: 50, 49 .. 45.
  EXPECT_EQ(TopRowForRow(g, 50), 45);
  // Six data rows still fit below the header, now 50, 49, 46, 45, 44 and 43.
  StoreRowHeight(g, 47, 0);
  StoreRowHeight(g, 48, -1);
  EXPECT_EQ(TopRowForRow(g, 50), 43) << "lines without size are passed over";
  g.topRow = 100;
  BuildVisibleLayout(g);
  // A row above the view becomes the top row itself, while a column already wholly in view keeps
  // the current left column.
  EXPECT_EQ(TopRowForRow(g, 20), 20);
  EXPECT_EQ(LeftColumnForColumn(g, 2), 1);
}

TEST_F(Layout, borders_are_found_within_6_pixels_inside_the_headers_only) {
  const std::int32_t s = Make(10, 3);
  GridData& g = *FindGrid(s);
  BuildVisibleLayout(g);
  // Column 1: pos 59, size 60, far border at 119.
  EXPECT_EQ(FindColumnBorderAt(g, 119, 10), 1);
  EXPECT_EQ(FindColumnBorderAt(g, 125, 10), 1);
  EXPECT_EQ(FindColumnBorderAt(g, 126, 10), -1) << "7 pixels away";
  EXPECT_EQ(FindColumnBorderAt(g, 119, 28), 1) << "the header row's last pixel";
  EXPECT_EQ(FindColumnBorderAt(g, 119, 29), -1) << "below the header row";
  EXPECT_EQ(FindColumnBorderAt(g, 62, 5), 0) << "the header column's border";
  EXPECT_EQ(FindRowBorderAt(g, 10, 55), 1);
  EXPECT_EQ(FindRowBorderAt(g, 61, 55), -1) << "right of the header column";
}

TEST_F(Layout, the_first_block_that_contains_a_cell_is_its_block) {
  const std::int32_t s = Make(10, 5);
  GridData& g = *FindGrid(s);
  // Both blocks contain (3, 3), so list order decides and index 0 is returned.
  g.mergedBlocks = {{2, 2, 3, 3}, {3, 3, 4, 4}};
  EXPECT_EQ(FindMergedBlock(g, 3, 3), 0);
  EXPECT_EQ(FindMergedBlock(g, 4, 4), 1);
  EXPECT_EQ(FindMergedBlock(g, 1, 1), -1);
}

}  // namespace
