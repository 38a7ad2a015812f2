// Moves and selection drags on the fake backend: the scroll thresholds of
// a dragged selection and the three modes of a move.

#include "fake_grid_backend.h"

#include "grid/grid_events.h"
#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"

namespace {

using GridMoves = FakeGrid;

TEST_F(GridMoves, a_dragged_selection_left_or_right_of_the_view_moves_ten_beyond_forty_pixels) {
  // 295 pixels wide: the last column entry ends at 296, so every x beyond
  // it hits no column and only the scrolling moves the selection end.
  const std::int32_t s = Make(3, 100, 295, 200);
  GridData& g = *FindGrid(s);
  struct Case {
    std::int32_t x;
    std::int32_t selEndCol;
  };
  for (const Case c : {Case{295 + 41, 60}, Case{295 + 40, 51}, Case{297, 51}, Case{-41, 40},
                       Case{-40, 49}}) {
    ASSERT_EQ(FocusCell(g, 1, 50, true), 1);
    RedrawGrid(g);
    SetGridSelection(g, -1, -1, -1, -1);
    ExtendSelectionToPoint(g, c.x, 40);
    ASSERT_EQ(g.visibleCols.back().pos + g.visibleCols.back().size, 296);
    EXPECT_EQ(g.selEndCol, c.selEndCol) << "x " << c.x;
    ClearSelection(g);
  }
}

TEST_F(GridMoves, the_three_modes_move_the_current_cell_the_top_row_or_the_selection_end) {
  const std::int32_t s = Make(50, 2, 300, 200);
  GridData& g = *FindGrid(s);
  RedrawGrid(g);
  EXPECT_EQ(MoveDown(g, 3, kMoveScroll), 1);
  EXPECT_EQ(g.topRow, 4);
  EXPECT_EQ(g.curRow, 1) << "scrolling leaves the current cell";
  EXPECT_EQ(MoveUp(g, 10, kMoveScroll), 1);
  EXPECT_EQ(g.topRow, 1);
  EXPECT_EQ(MoveUp(g, 1, kMoveScroll), 0) << "already at the first scroll row";
  EXPECT_EQ(MoveDown(g, 2, kMoveSelectionEnd), 1);
  EXPECT_EQ(g.selEndRow, 3);
  EXPECT_EQ(g.curRow, 1);
  ClearSelection(g);
  EXPECT_EQ(MoveDown(g, 1, kMoveCurrent), 0) << "no scrolling: the two cells are repainted";
  EXPECT_EQ(g.curRow, 2);
  EXPECT_EQ(MoveDown(g, 20, kMoveCurrent), 1);
  EXPECT_EQ(g.curRow, 22);
  EXPECT_EQ(MoveDown(g, 100, kMoveCurrent), 1);
  EXPECT_EQ(g.curRow, 50);
  EXPECT_EQ(MoveDown(g, 1, kMoveCurrent), 0);
}

}  // namespace
