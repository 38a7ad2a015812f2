// A grid's record: creation and reset values, cells, attributes, size rules,
// styles and their lookup, item splitting, automatic sizing.

#include "fake_grid_backend.h"

#include "grid/grid_layout.h"
#include "grid/grid_record.h"

namespace {

using Record = FakeGrid;

// The second argument of GetGridAttribute picks the value; the third is the line, which matters
// for 4 (row heights) and 5 (column widths). An unknown number or a line out of range answers -1.
TEST_F(Record, a_new_300_by_3_grid_has_its_reset_values_and_attributes) {
  const std::int32_t s = Make(300, 3);
  ASSERT_NE(s, 0);
  EXPECT_EQ(GetGridAttribute(s, 0, 0), 1);
  EXPECT_EQ(GetGridAttribute(s, 1, 0), 1);
  EXPECT_EQ(GetGridAttribute(s, 2, 0), 300);
  EXPECT_EQ(GetGridAttribute(s, 3, 0), 3);
  EXPECT_EQ(GetGridAttribute(s, 4, 0), 28) << "header row";
  EXPECT_EQ(GetGridAttribute(s, 4, 300), 28);
  EXPECT_EQ(GetGridAttribute(s, 4, 301), -1);
  EXPECT_EQ(GetGridAttribute(s, 5, 3), 60);
  EXPECT_EQ(GetGridAttribute(s, 5, 0), 60);
  EXPECT_EQ(GetGridAttribute(s, 5, -1), -1);
  EXPECT_EQ(GetGridAttribute(s, 6, 0), 1);
  EXPECT_EQ(GetGridAttribute(s, 12, 0), 300);
  EXPECT_EQ(GetGridAttribute(s, 13, 0), 3);
  EXPECT_EQ(GetGridAttribute(s, 18, 0), -1) << "no scroll bars";
  EXPECT_EQ(GetGridAttribute(s, 99, 0), -1);
  EXPECT_EQ(GetGridAttribute(s, 20, 0), -1);
  EXPECT_EQ(GetCellText(s, 0, 2), u"Col 2");
  EXPECT_EQ(GetCellText(s, 7, 0), u"7");
  EXPECT_EQ(GetCellText(s, 0, 0), u"");
  EXPECT_EQ(GetCellText(s, 1, 1), u"");
  const GridData& g = *FindGrid(s);
  EXPECT_EQ(g.gridLineColor, 0xE6E6E6);
  EXPECT_EQ(g.emptyAreaColor, 0xF2F2F2);
  EXPECT_EQ(g.focusColor, 0xC60000) << "RGB(0, 0, 198), red in the low byte";
  // The high byte 0x8B makes the stored 32-bit value negative, so it is compared as unsigned.
  EXPECT_EQ(static_cast<std::uint32_t>(g.selectionColor), 0x8BDCDCDCu);
  ASSERT_EQ(g.styles.size(), 1u);
  EXPECT_EQ(fake.fonts.at(g.styles[0].font), u"Arial");
  // The default style 0 sits in the last slot, for -30:-30, so a lookup that finds nothing
  // narrower still ends at a style; -1 marks a range without a binding.
  EXPECT_EQ(g.styleSlots, (std::array<std::int32_t, 4>{-1, -1, -1, 0}));
}

TEST_F(Record, cell_texts_are_stored_in_range_only) {
  const std::int32_t s = Make(4, 2);
  SetCellText(s, 4, 2, u"corner");
  // Writes outside the grid are dropped without a sign, and the reads further down answer an empty
  // text for the same places.
  SetCellText(s, 5, 1, u"x");
  SetCellText(s, 1, 3, u"x");
  SetCellText(s, -1, 0, u"x");
  EXPECT_EQ(GetCellText(s, 4, 2), u"corner");
  // The header column counts as an entry of each row: with 2 columns a row takes 3 entries, so 4:2
  // is at 2 + 4 x 3 = 14, the last of 15.
  EXPECT_EQ(FindGrid(s)->cellTexts[2 + 4 * 3], u"corner") << "entry col + row x (colCount + 1)";
  EXPECT_EQ(GetCellText(s, 5, 1), u"");
  EXPECT_EQ(GetCellText(s, 1, 3), u"");
  EXPECT_EQ(GetCellText(12345, 1, 1), u"") << "no such grid";
}

TEST_F(Record, column_widths_follow_the_size_rules) {
  const std::int32_t s = Make(3, 4);
  struct Case {
    // A width below 4 is stored as 0, except -1, which is kept because it marks a hidden column.
    // So 3 and -7 become 0, while 4 stays.
    std::int32_t width, stored;
  } cases[] = {{1, 0}, {3, 0}, {4, 4}, {-1, -1}, {-7, 0}, {-5, 0}, {0, 0}, {100, 100}};
  for (const Case& c : cases) {
    SetColumnWidth(s, 2, c.width);
    EXPECT_EQ(GetGridAttribute(s, 5, 2), c.stored) << "width " << c.width;
  }
  GridData& g = *FindGrid(s);
  // The store functions answer 1 for a line they refuse and 0 when a size was taken.
  EXPECT_EQ(StoreColumnWidth(g, 5, 10), 1) << "out of range";
  EXPECT_EQ(StoreColumnWidth(g, -2, 10), 1);
  EXPECT_EQ(StoreRowHeight(g, 1, 3), 0);
  EXPECT_EQ(GetGridAttribute(s, 4, 1), 3) << "rows keep sizes from 2 on";
  StoreRowHeight(g, 1, 1);
  EXPECT_EQ(GetGridAttribute(s, 4, 1), 0);
  SetColumnWidth(s, kAllDataLines, 100);
  EXPECT_EQ(GetGridAttribute(s, 5, 0), 60) << "-20 leaves the header column";
  EXPECT_EQ(GetGridAttribute(s, 5, 4), 100);
  SetColumnWidth(s, kAllLines, 90);
  EXPECT_EQ(GetGridAttribute(s, 5, 0), 90);
}

TEST_F(Record, hidden_lines_do_not_count_and_collapsed_ones_do) {
  const std::int32_t s = Make(5, 3);
  GridData& g = *FindGrid(s);
  // A size of 0 collapses a line, which still counts; -1 hides it. Of 5 rows only row 3 drops out,
  // leaving 4, and of 3 columns only column 1, leaving 2.
  StoreRowHeight(g, 2, 0);
  StoreRowHeight(g, 3, -1);
  StoreColumnWidth(g, 1, -1);
  EXPECT_EQ(GetGridAttribute(s, 12, 0), 4);
  EXPECT_EQ(GetGridAttribute(s, 13, 0), 2);
}

// The style that applies to each cell, with styles bound to 3:-20 (A),
// -20:-30 (B) and 3:2 (C) and the default (D).
TEST_F(Record, the_style_lookup_takes_the_first_binding_that_covers_the_cell) {
  // The default style is number 0, so the added ones are 1, 2 and 3.
  const std::int32_t s = Make(5, 3);
  const std::int32_t a = AddCellStyle(s, 3, kAllDataLines);
  const std::int32_t b = AddCellStyle(s, kAllDataLines, kAllLines);
  const std::int32_t c = AddCellStyle(s, 3, 2);
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  ASSERT_EQ(c, 3);
  GridData& g = *FindGrid(s);
  struct Case {
    std::int32_t row, col, style;
    const char* why;
  } cases[] = {
      {3, 1, a, "row 3 in data columns"},
      {3, 3, a, "row 3 in data columns"},
      {3, 0, b, "3:-20 does not reach the header column"},
      {3, 2, c, "the cell's own key wins"},
      {1, 0, b, "-20:-30 covers the header column of data rows"},
      {4, 2, b, "-20:-30 covers data cells"},
      {0, 1, 0, "-20:-30 does not reach the header row"},
      {0, 0, 0, "corner"},
  };
  // Cell 3:1 shows that age does not decide: B was added after A and covers the cell too, yet A
  // wins because a row's own key comes before the range slots.
  for (const Case& k : cases)
    EXPECT_EQ(SelectCellStyle(g, k.row, k.col), k.style) << k.row << ":" << k.col << " " << k.why;

  // The range slots and the line keys in their order.
  const std::int32_t s2 = Make(5, 3);
  GridData& h = *FindGrid(s2);
  // From here the bindings go from broad to narrow, and each takes over the cells it covers from
  // the one before. An older, broader binding must therefore never win over a narrower one.
  const std::int32_t allAll = AddCellStyle(s2, kAllLines, kAllLines);
  EXPECT_EQ(h.styleSlots[3], allAll);
  EXPECT_EQ(SelectCellStyle(h, 0, 0), allAll);
  const std::int32_t allData = AddCellStyle(s2, kAllLines, kAllDataLines);
  EXPECT_EQ(SelectCellStyle(h, 0, 1), allData);
  EXPECT_EQ(SelectCellStyle(h, 1, 0), allAll);
  const std::int32_t dataData = AddCellStyle(s2, kAllDataLines, kAllDataLines);
  EXPECT_EQ(SelectCellStyle(h, 1, 1), dataData);
  // -20 does not take in row 0, so the header row stays with the -30:-20 style.
  EXPECT_EQ(SelectCellStyle(h, 0, 1), allData);
  const std::int32_t col2 = AddCellStyle(s2, kAllLines, 2);
  EXPECT_EQ(SelectCellStyle(h, 0, 2), col2) << "-30:2 in the header row";
  EXPECT_EQ(SelectCellStyle(h, 4, 2), col2) << "-30:2 before the slots";
  const std::int32_t row4 = AddCellStyle(s2, 4, kAllLines);
  EXPECT_EQ(SelectCellStyle(h, 4, 2), row4) << "row:-30 before -30:col";
  // Six bindings now cover 4:2. The order is -20:col, row:-30, -30:col, and then the slots from
  // the first to the last.
  const std::int32_t data2 = AddCellStyle(s2, kAllDataLines, 2);
  EXPECT_EQ(SelectCellStyle(h, 4, 2), data2) << "-20:col before row:-30";
  EXPECT_EQ(SelectCellStyle(h, 0, 2), col2) << "-20:col leaves the header row";
  // Bindings that name a row or a column do not use the slots. The one still at -1 belongs to
  // -20:-30, which this grid never bound.
  EXPECT_EQ(h.styleSlots, (std::array<std::int32_t, 4>{dataData, -1, allData, allAll}));
}

TEST_F(Record, a_style_added_with_row_minus_1_is_unbound_and_setters_change_the_last_style) {
  const std::int32_t s = Make(3, 3);
  const std::int32_t first = AddCellStyle(s, 1, 1);
  SetStyleBackColor(s, 0x123456);
  // A row of -1 appends the style without a key. No cell finds it by lookup, but it has a number
  // and the setters below still reach it.
  const std::int32_t loose = AddCellStyle(s, -1, 2);
  SetStyleFrontColor(s, 0x00FF00);
  SetStyleCellType(s, CellComboList);
  SetStyleEditable(s, 1);
  SetStyleItems(s, u"a|b||c", u"|");
  GridData& g = *FindGrid(s);
  EXPECT_EQ(loose, 2);
  EXPECT_EQ(g.styleMap.size(), 2u) << "-30:-30 and 1:1 only";
  EXPECT_EQ(g.styles[static_cast<std::size_t>(first)].backColor, 0x123456);
  // The new style starts from style 0 and not from the one added before, whose back colour is
  // 0x123456.
  EXPECT_EQ(g.styles[2].backColor, 0xFFFFFF) << "a copy of the default style";
  EXPECT_EQ(g.styles[2].textColor, 0x00FF00);
  EXPECT_EQ(g.styles[2].cellType, CellComboList);
  EXPECT_EQ(g.styles[2].editable, 1);
  EXPECT_EQ(g.styles[2].items, (std::vector<std::u16string>{u"a", u"b", u"", u"c"}));
  // SplitString leaves its parts alone when the text is empty, so the old items have to be cleared
  // apart from the split.
  SetStyleItems(s, u"", u"|");
  EXPECT_TRUE(g.styles[2].items.empty()) << "an empty text leaves no items";
  EXPECT_EQ(AddCellStyle(4242, 1, 1), -1);
}

// A separator closes a part, and the end of the text closes one only if something follows the last
// separator. So "a|b|" gives 2 parts and "|" gives one empty part.
TEST(SplitString, splits_at_every_separator_without_an_empty_last_part) {
  struct Case {
    std::u16string text, separator;
    std::vector<std::u16string> parts;
    std::int32_t count;
  } cases[] = {
      {u"abc", u"|", {u"abc"}, 1},
      {u"a|b", u"|", {u"a", u"b"}, 2},
      {u"a||b", u"|", {u"a", u"", u"b"}, 3},
      {u"a|b|", u"|", {u"a", u"b"}, 2},
      {u"|a", u"|", {u"", u"a"}, 2},
      {u"|", u"|", {u""}, 1},
      {u"one, two, three", u", ", {u"one", u"two", u"three"}, 3},
      {u"a b  c", u" ", {u"a", u"b", u"", u"c"}, 4},
  };
  for (const Case& c : cases) {
    // The old entry shows that a split replaces the content of the list instead of adding to it.
    std::vector<std::u16string> parts{u"old"};
    EXPECT_EQ(SplitString(c.text, c.separator, parts), c.count);
    EXPECT_EQ(parts, c.parts);
  }
  std::vector<std::u16string> kept{u"kept"};
  EXPECT_EQ(SplitString(u"", u"|", kept), 0);
  EXPECT_EQ(kept, std::vector<std::u16string>{u"kept"}) << "an empty text leaves the parts";
}

TEST_F(Record, automatic_sizing_takes_the_widest_text_plus_8_within_nine_tenths_of_the_view) {
  const std::int32_t s = Make(3, 3, 400, 200);
  // A new grid puts "Col 1" in the header, and the header is measured too; left in place, its 5 x
  // 7 + 8 = 43 would be the result.
  SetCellText(s, 0, 1, u"");
  AutoSizeColumn(s, 1);
  EXPECT_EQ(GetGridAttribute(s, 5, 1), 8) << "a column without text";
  SetCellText(s, 2, 2, u"abcdefghij");  // 70 pixels
  AutoSizeColumn(s, 2);
  EXPECT_EQ(GetGridAttribute(s, 5, 2), 78);
  // 100 characters of 7 pixels plus 8 would be 708, so the limit of the view decides.
  SetCellText(s, 1, 3, std::u16string(100, u'x'));
  AutoSizeColumn(s, 3);
  EXPECT_EQ(GetGridAttribute(s, 5, 3), 360) << "0.9 x 400";
  // Automatic sizing also shrinks: the row had 28 before.
  AutoSizeRow(s, 2);
  EXPECT_EQ(GetGridAttribute(s, 4, 2), 18) << "14 + 4";
  GridData& g = *FindGrid(s);
  // -1 is the mark of a hidden column; a measured width written over it would show the column
  // again.
  StoreColumnWidth(g, 2, -1);
  AutoSizeColumn(s, kAllDataLines);
  EXPECT_EQ(GetGridAttribute(s, 5, 2), -1) << "hidden columns are skipped";
  EXPECT_EQ(GetGridAttribute(s, 5, 0), 60) << "-20 leaves the header column";
  AutoSizeColumn(s, kAllLines);
  EXPECT_EQ(GetGridAttribute(s, 5, 0), 15) << "\"3\" is 7 pixels";
}

// A cell whose style has no valid font is measured in the grid's own font,
// not in whatever font the cell measured before it left.
TEST_F(Record, a_text_in_a_style_without_a_valid_font_is_measured_in_the_grids_font) {
  const std::int32_t s = Make(2, 1);
  // The fake measures this font at 10 pixels a character, the grid's own at 7.
  const std::int32_t wide = fake.LoadFont(u"Wide", 12, 0);
  AddCellStyle(s, 1, 1);
  SetStyleFont(s, wide);
  AddCellStyle(s, 2, 1);
  SetStyleFont(s, 987654);  // no such font
  SetCellText(s, 0, 1, u"");
  SetCellText(s, 1, 1, u"ab");          // 20 pixels wide
  SetCellText(s, 2, 1, u"abcdefghij");  // 70 pixels in the grid's font
  // The rows are told apart by the result: row 2 in the grid's font gives 70 + 8 = 78, but in the
  // wide font left over from row 1 it would give 100 + 8 = 108.
  AutoSizeColumn(s, 1);
  EXPECT_EQ(GetGridAttribute(s, 5, 1), 78);
}

TEST_F(Record, set_grid_row_count_keeps_texts_and_lowers_positions) {
  const std::int32_t s = Make(5, 2);
  GridData& g = *FindGrid(s);
  SetCellText(s, 3, 2, u"kept");
  g.curRow = 5;
  // With the column count unchanged, an entry's index col + row x (colCount + 1) stays the same,
  // so 3:2 is at 2 + 3 x 3 = 11 before and after. The new rows get their number and the height of
  // 28.
  ASSERT_TRUE(SetGridRowCount(g, 8));
  EXPECT_EQ(GetCellText(s, 3, 2), u"kept");
  EXPECT_EQ(GetCellText(s, 8, 0), u"8");
  EXPECT_EQ(GetGridAttribute(s, 4, 8), 28);
  ASSERT_TRUE(SetGridRowCount(g, 2));
  // The current row was 5 and must not point past the last row.
  EXPECT_EQ(g.curRow, 2);
  EXPECT_EQ(GetGridAttribute(s, 2, 0), 2);
  // A refused count has to leave the record as it was, so the limit is checked before anything
  // changes.
  EXPECT_FALSE(SetGridRowCount(g, 0x7FFFFFFF)) << "beyond the cell limit";
  EXPECT_EQ(GetGridAttribute(s, 2, 0), 2) << "nothing changed";
}

TEST_F(Record, resize_grid_with_minus_65535_keeps_everything) {
  const std::int32_t s = CreateGrid(1, -1, 10, 20, 300, 200, 10, 3, true, false);
  made.push_back(s);
  // -65535 means keep this value. The sizes are those of the whole grid: 300 x 200 less 16 for
  // each scroll bar leaves 284 x 184, and the call must not take the bars off a second time.
  ResizeGrid(s, -65535, -65535, -65535, -65535);
  const GridData& g = *FindGrid(s);
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, 20);
  EXPECT_EQ(g.viewWidth, 284);
  EXPECT_EQ(g.viewHeight, 184);
  EXPECT_EQ(fake.controls.at(g.hScrollBar).y, 20 + 184);
  EXPECT_EQ(fake.controls.at(g.vScrollBar).x, 10 + 284);
  // The new width again includes the vertical bar: 416 - 16 = 400 for the view and its surface.
  ResizeGrid(s, -65535, -65535, 416, -65535);
  EXPECT_EQ(g.viewWidth, 400);
  EXPECT_EQ(fake.controls.at(s).w, 400);
}

TEST_F(Record, create_grid_needs_the_owner_window_and_free_grid_frees_everything) {
  EXPECT_EQ(CreateGrid(7, -1, 0, 0, 100, 100, 3, 3, true, false), 0);
  EXPECT_TRUE(fake.controls.empty());
  // A given id becomes the grid's number, while -1 lets the backend choose one.
  const std::int32_t s = CreateGrid(1, 77, 0, 0, 100, 100, 3, 3, true, false);
  EXPECT_EQ(s, 77);
  EXPECT_EQ(fake.controls.size(), 5u) << "surface, two bars, edit field, list";
  // The surface's data value holds the address of the record that FindGrid returns.
  EXPECT_EQ(fake.controls.at(77).data, reinterpret_cast<std::intptr_t>(FindGrid(77)));
  EXPECT_EQ(fake.fonts.size(), 1u);
  FreeGrid(s);
  EXPECT_TRUE(fake.controls.empty());
  EXPECT_TRUE(fake.fonts.empty()) << "the grid's own font";
  EXPECT_EQ(FindGrid(s), nullptr);
}

// A grid whose cells cannot be allocated is not made at all: no half-built
// record without a default style, no controls left behind.
TEST_F(Record, create_grid_fails_cleanly_when_the_cells_cannot_be_allocated) {
  // The first three sizes pass 32 bits when multiplied. The last makes only 4097 x 4097 = 16785409
  // entries, which fits, so there the cell limit itself must refuse.
  struct Case {
    std::int32_t rows, cols;
  } cases[] = {{0x7FFFFFFF, 2}, {100000, 100000}, {0x7FFFFFFF, 0x7FFFFFFF}, {4096, 4096}};
  for (const Case& c : cases) {
    EXPECT_EQ(CreateGrid(1, -1, 0, 0, 100, 100, c.rows, c.cols, false, false), 0)
        << c.rows << " x " << c.cols;
    EXPECT_TRUE(fake.controls.empty());
    EXPECT_TRUE(fake.fonts.empty());
    EXPECT_EQ(fake.drawingsStarted, 0);
  }
  GridData g;
  EXPECT_EQ(ResetGrid(g, 0x7FFFFFFF, 7), -1);
  EXPECT_EQ(g.rowCount, 0);
  EXPECT_TRUE(g.cellTexts.empty());
  // The result is the index of the last cell: no data lines still leave the corner, index 0, and 2
  // rows by 3 columns make 3 x 4 = 12 cells, index 11.
  EXPECT_EQ(ResetGrid(g, 0, 0), 0) << "one cell";
  EXPECT_EQ(ResetGrid(g, 2, 3), 11);
  // This record was never registered as a grid, so FreeGrid does not release its font.
  fake.FreeFont(g.ownFont);
}

}  // namespace
