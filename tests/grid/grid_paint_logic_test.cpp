// Painting, call by call on the fake backend (characters 7 x 14 pixels).

#include "fake_grid_backend.h"

#include "grid/grid_layout.h"
#include "grid/grid_paint.h"
#include "grid/grid_record.h"
#include "platform/gui/drawing.h"

namespace {

// Adds two helpers for checking draw calls. Drawn records what a single paint function does
// without a whole repaint, and Words reduces such a record to the visible text.
class Paint : public FakeGrid {
 protected:
  // Runs `f` inside a drawing and gives the calls it made.
  template <typename F>
  std::vector<DrawCall> Drawn(F f) {
    // Calls left from setup or an earlier check are dropped first, so indices such as calls[0]
    // count from the start of `f`. The flag is raised by hand because the paint functions are
    // called directly here, outside a repaint.
    fake.calls.clear();
    fake.drawing = true;
    f();
    fake.drawing = false;
    return fake.calls;
  }
  // Wrapped text can draw the blank between words as a call of its own; leaving those out lets the
  // tests count and index words alone.
  std::vector<DrawCall> Words(const std::vector<DrawCall>& calls) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
      if (c.op == "text" && c.text != u" ") out.push_back(c);
    return out;
  }
};

TEST_F(Paint, a_text_that_fits_is_placed_by_its_alignment_and_centred_vertically) {
  // The text area is inset by 4 pixels left and right and 2 above and below, so a 60 x 28 cell
  // leaves 52 x 24. "abc" is 21 pixels wide: left gives x = 14, centred 14 + 31 / 2 = 29, right
  // 45.
  struct Case {
    std::int32_t align, x;
  } cases[] = {{0, 14}, {1, 14 + (52 - 21) / 2}, {2, 14 + 52 - 21}};
  for (const Case& c : cases) {
    auto calls = Drawn([&] { DrawCellText(fake, u"abc", 10, 20, 60, 28, c.align, 0x123456); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].x, c.x) << "align " << c.align;
    EXPECT_EQ(calls[0].y, 20 + 2 + (24 - 14) / 2);
    EXPECT_EQ(calls[0].color, 0x123456);
  }
  EXPECT_TRUE(Drawn([&] { DrawCellText(fake, u"abc", 0, 0, 60, 17, 0, 0); }).empty())
      << "14 pixels of text in 13 inner pixels";
  // One pixel more than the case above leaves exactly 14 inner pixels, which is enough for a line.
  // A width of 8 is used up by the two side insets, so nothing is drawn.
  EXPECT_EQ(Drawn([&] { DrawCellText(fake, u"abc", 0, 0, 60, 18, 0, 0); }).size(), 1u);
  EXPECT_TRUE(Drawn([&] { DrawCellText(fake, u"abc", 0, 0, 8, 28, 0, 0); }).empty());
  EXPECT_TRUE(Drawn([&] { DrawCellText(fake, u"", 0, 0, 60, 28, 0, 0); }).empty());
}

TEST_F(Paint, two_words_wider_than_the_cell_go_on_two_centred_lines) {
  // 11 characters = 77 pixels in 52: two lines of 14 in 60 - 4 = 56 inner pixels.
  auto words = Words(Drawn([&] { DrawCellText(fake, u"abcde fghij", 0, 0, 60, 60, 0, 0); }));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, u"abcde");
  EXPECT_EQ(words[0].x, 4);
  // The two lines are centred as one block of 28 pixels: the first is at 2 + 14 = 16, the second
  // at 30.
  EXPECT_EQ(words[0].y, 2 + (56 - 28) / 2);
  EXPECT_EQ(words[1].text, u"fghij");
  EXPECT_EQ(words[1].x, 4) << "the blank before it stays at the end of the first line";
  EXPECT_EQ(words[1].y, words[0].y + 14);
}

TEST_F(Paint, a_word_wider_than_the_cell_is_cut_and_continues_on_the_next_line) {
  // 20 characters in 52 pixels: 7 per line, as long as lines fit.
  auto words = Words(Drawn([&] {
    DrawCellText(fake, u"abcdefghijklmnopqrst", 0, 0, 60, 50, 0, 0);
  }));
  // Seven characters take 49 of the 52 pixels; an eighth would need 56. Three lines need 42 of the
  // 46 inner pixels, so all 20 characters are drawn as 7 + 7 + 6.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, u"abcdefg");
  EXPECT_EQ(words[1].text, u"hijklmn");
  EXPECT_EQ(words[2].text, u"opqrst");
  EXPECT_EQ(words[1].y, words[0].y + 14);
  EXPECT_EQ(words[2].y, words[1].y + 14);
  // In a 28-pixel cell only the first line fits above the bottom limit.
  auto one = Words(Drawn([&] { DrawCellText(fake, u"abcdefghijklmnopqrst", 0, 0, 60, 28, 0, 0); }));
  // Of the 24 inner pixels the first line takes 14; a second would need 28, so the rest of the
  // text is dropped.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, u"abcdefg");
}

TEST_F(Paint, fit_text_length_counts_the_leading_characters_within_the_limit) {
  // The limit is inclusive: 8 characters need 56 pixels, so 56 gives 8 and 55 gives 7. A negative
  // limit gives 0 rather than a negative length.
  struct Case {
    std::u16string text;
    std::int32_t limit, fit;
  } cases[] = {{u"abcdefgh", 30, 4}, {u"abcdefgh", 56, 8}, {u"abcdefgh", 55, 7},
               {u"abcdefgh", 6, 0},  {u"abcdefgh", 7, 1},  {u"", 10, 0},
               {u"abcdefgh", -5, 0}, {u"a", 1000, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(FitTextLength(fake, c.text, c.limit), c.fit) << c.limit;
}

TEST_F(Paint, a_check_box_has_its_frame_rings_and_tick_points) {
  auto calls = Drawn([&] { DrawCheckBox(fake, 0, 0, 60, 28, 14, true, 0x00AA66); });
  // Corner (23, 7): 60 - 14 = 46 / 2 and 28 - 14 = 14 / 2.
  ASSERT_GE(calls.size(), 3u + 6u);
  EXPECT_EQ(calls[0].op, "fill");
  EXPECT_EQ((std::vector<std::int32_t>{calls[0].x, calls[0].y, calls[0].w, calls[0].h}),
            (std::vector<std::int32_t>{23, 7, 14, 14}));
  EXPECT_EQ(calls[0].color, 0x00AA66);
  // Each later fill is inset by one more pixel on every side, 14, 12, then 10 wide, which leaves
  // the earlier colours showing as one-pixel rings.
  EXPECT_EQ(calls[1].x, 24);
  EXPECT_EQ(calls[1].w, 12);
  EXPECT_EQ(calls[1].color, 0xD4D4D4);
  EXPECT_EQ(calls[2].x, 25);
  EXPECT_EQ(calls[2].w, 10);
  EXPECT_EQ(calls[2].color, 0xFFFFFF);
  // Strokes (bx + 4, by + 7) - (bx + 6, by + 9) - (bx + 10, by + 5), three times up.
  EXPECT_EQ((std::vector<std::int32_t>{calls[3].x, calls[3].y, calls[3].w, calls[3].h}),
            (std::vector<std::int32_t>{27, 14, 29, 16}));
  EXPECT_EQ((std::vector<std::int32_t>{calls[4].x, calls[4].y, calls[4].w, calls[4].h}),
            (std::vector<std::int32_t>{29, 16, 33, 12}));
  // The tick is drawn as three pairs of strokes, each pair one pixel higher. The pairs start at
  // calls 3, 5 and 7, so the third starts at 14 - 2 = 12. Three fills and six lines make nine
  // calls.
  EXPECT_EQ(calls[7].y, 12);
  EXPECT_EQ(calls[3].color, platform::RGB(58, 164, 18));
  EXPECT_EQ(calls.size(), 9u);
  EXPECT_EQ(Drawn([&] { DrawCheckBox(fake, 0, 0, 60, 28, 14, false, 0); }).size(), 3u);
  // A box of 14 does not fit a height of 13, and then even the frame is left out.
  EXPECT_TRUE(Drawn([&] { DrawCheckBox(fake, 0, 0, 60, 13, 14, true, 0); }).empty());
}

TEST_F(Paint, check_box_cells_tick_for_texts_that_read_as_non_zero_integers) {
  const std::int32_t s = Make(8, 1);
  AddCellStyle(s, kAllDataLines, 1);
  SetStyleCellType(s, CellCheckBox);
  // Reading skips leading blanks and stops at the first character that is not a digit, so " 7x"
  // counts as 7. Text without a leading number counts as 0, and negative numbers tick as well.
  const std::u16string texts[] = {u"1", u"2", u"-1", u"0", u"", u"yes", u" 7x"};
  const bool ticked[] = {true, true, true, false, false, false, true};
  GridData& g = *FindGrid(s);
  BuildVisibleLayout(g);
  for (std::size_t i = 0; i < 7; ++i) {
    SetCellText(s, 1, 1, texts[i]);
    auto calls = Drawn([&] { DrawCell(g, 1, 1); });
    std::size_t lines = 0;
    // A ticked box is told apart by its strokes alone, since its three fills are drawn in both
    // states; a tick is six lines.
    for (const DrawCall& c : calls) lines += c.op == "line";
    EXPECT_EQ(lines, ticked[i] ? 6u : 0u) << "\"" << std::string(texts[i].begin(), texts[i].end()) << "\"";
  }
}

TEST_F(Paint, a_combo_cell_draws_its_text_16_pixels_narrower_and_an_arrow) {
  const std::int32_t s = Make(3, 2);
  AddCellStyle(s, 1, 1);
  SetStyleCellType(s, CellComboList);
  GridData& g = *FindGrid(s);
  SetCellText(s, 1, 1, u"abcde");  // 35 pixels: fits 52 but not 36
  BuildVisibleLayout(g);
  auto calls = Drawn([&] { DrawCell(g, 1, 1); });
  auto lines = std::vector<DrawCall>();
  for (const DrawCall& c : calls)
    if (c.op == "line") lines.push_back(c);
  // The arrow is a stack of shrinking horizontal lines, from 109..113 at y = 40 down to the single
  // point 111 at y = 42.
  ASSERT_EQ(lines.size(), 3u);
  // Cell at (59, 27) 60 x 28: y0 = 27 + 3 + 10.
  EXPECT_EQ((std::vector<std::int32_t>{lines[0].x, lines[0].y, lines[0].w, lines[0].h}),
            (std::vector<std::int32_t>{109, 40, 113, 40}));
  EXPECT_EQ((std::vector<std::int32_t>{lines[2].x, lines[2].y, lines[2].w, lines[2].h}),
            (std::vector<std::int32_t>{111, 42, 111, 42}));
  EXPECT_EQ(Words(calls).size(), 1u) << "35 pixels wrap in 36 - 8 but the word still fits a line";
  EXPECT_TRUE(Drawn([&] { DrawComboArrow(fake, 0, 0, 16, 28); }).empty());
  // The arrow's 16 pixels use up the whole column, so no width is left for text.
  StoreColumnWidth(g, 1, 16);
  BuildVisibleLayout(g);
  auto narrow = Drawn([&] { DrawCell(g, 1, 1); });
  EXPECT_TRUE(Words(narrow).empty()) << "text laid out in 0 pixels";
}

TEST_F(Paint, blend_colors_mixes_each_channel_by_the_percentage) {
  // The percentage is the share of the first colour: 255 * 0.7 + 192 * 0.3 = 236.1, which is 0xEC
  // in each channel.
  EXPECT_EQ(BlendColors(0xFFFFFF, 0xC0C0C0, 70), 0xECECEC);
  // The last channel gives 100 * 0.25 + 50 * 0.75 = 62.5 and is expected as 63, so results are
  // rounded, not cut off.
  EXPECT_EQ(BlendColors(platform::RGB(200, 0, 100), platform::RGB(0, 200, 50), 25),
            platform::RGB(50, 150, 63));
  EXPECT_EQ(BlendColors(0x123456, 0xABCDEF, 100), 0x123456);
  EXPECT_EQ(BlendColors(0x123456, 0xABCDEF, 0), 0xABCDEF);
}

TEST_F(Paint, a_whole_repaint_goes_background_cells_selection_strips_frame) {
  const std::int32_t s = Make(2, 2, 300, 200);
  GridData& g = *FindGrid(s);
  // Only the far corner is moved; the selection still starts at cell (1, 1), so it covers all four
  // data cells.
  g.selEndRow = 2;
  g.selEndCol = 2;
  fake.calls.clear();
  RedrawGrid(g);
  const auto& calls = fake.calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].op, "fill");
  EXPECT_EQ((std::vector<std::int32_t>{calls[0].x, calls[0].y, calls[0].w, calls[0].h}),
            (std::vector<std::int32_t>{0, 0, 300, 200}));
  std::vector<std::string> order;
  // Runs of the same call are folded into one entry and texts are skipped, so the two strips show
  // as one "fill" and the two frame boxes as one "outline". The background at index 0 is checked
  // separately above.
  for (std::size_t i = 1; i < calls.size(); ++i)
    if (calls[i].op != "text" && (order.empty() || order.back() != calls[i].op))
      order.push_back(calls[i].op);
  EXPECT_EQ(order, (std::vector<std::string>{"fill", "outline", "fill", "outline", "fill",
                                              "outline", "fill", "outline", "fill", "outline",
                                              "fill", "outline", "fill", "outline", "fill",
                                              "outline", "fill", "outline", "blend", "fill",
                                              "outline"}));
  // Nine cells, the selection over (1,1)-(2,2), two strips, the two frame boxes.
  const auto blends = fake.Calls("blend");
  ASSERT_EQ(blends.size(), 1u);
  EXPECT_EQ((std::vector<std::int32_t>{blends[0].x, blends[0].y, blends[0].w, blends[0].h}),
            (std::vector<std::int32_t>{59, 27, 119, 55}));
  const auto fills = fake.Calls("fill");
  // The strips are the last two fills. The cells end at x = 118 + 60 = 178 and y = 54 + 28 = 82,
  // which leaves 122 pixels on the right and 118 below.
  const DrawCall right = fills[fills.size() - 2], below = fills.back();
  EXPECT_EQ((std::vector<std::int32_t>{right.x, right.y, right.w, right.h}),
            (std::vector<std::int32_t>{178, 0, 122, 200}));
  EXPECT_EQ((std::vector<std::int32_t>{below.x, below.y, below.w, below.h}),
            (std::vector<std::int32_t>{0, 82, 300, 118}));
  EXPECT_EQ(below.color, 0xF2F2F2);
  const auto outlines = fake.Calls("outline");
  // The frame comes last so that neither the blend nor the strips cover it. Its second box is
  // inset by one pixel per side, making the line two pixels thick.
  const DrawCall outer = outlines[outlines.size() - 2], inner = outlines.back();
  EXPECT_EQ((std::vector<std::int32_t>{outer.x, outer.y, outer.w, outer.h}),
            (std::vector<std::int32_t>{59, 27, 119, 55})) << "the frame surrounds the selection";
  EXPECT_EQ((std::vector<std::int32_t>{inner.x, inner.y, inner.w, inner.h}),
            (std::vector<std::int32_t>{60, 28, 117, 53}));
  EXPECT_EQ(outer.color, 0xC60000);
  const auto texts = fake.Texts();
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Col 1", u"Col 2", u"1", u"2"}));
}

TEST_F(Paint, a_suspended_grid_does_not_repaint_or_lay_out) {
  const std::int32_t s = Make(5, 2);
  GridData& g = *FindGrid(s);
  // While suspended, the width change leaves both the screen and the layout alone; resuming then
  // catches up with a single repaint.
  SuspendGridRedraw(s);
  g.topRow = 3;
  SetColumnWidth(s, 1, 100);
  EXPECT_EQ(fake.drawingsStarted, 0);
  EXPECT_TRUE(g.visibleRows.empty()) << "not even the layout";
  ResumeGridRedraw(s);
  EXPECT_EQ(fake.drawingsStarted, 1);
  EXPECT_FALSE(g.visibleRows.empty());
}

TEST_F(Paint, moving_the_focus_repaints_the_old_cell_then_frames_the_new_one) {
  const std::int32_t s = Make(5, 3);
  GridData& g = *FindGrid(s);
  // A full repaint first gives the grid a layout to place cells by; its calls are cleared so that
  // only the focus move is counted.
  RedrawGrid(g);
  fake.calls.clear();
  MoveFocusTo(g, 2, 3);
  EXPECT_EQ(g.curRow, 2);
  EXPECT_EQ(g.curCol, 3);
  // The empty old cell takes a fill and an outline, the new frame two outlines. More calls would
  // mean that more than the two cells had been repainted.
  ASSERT_EQ(fake.calls.size(), 4u);
  EXPECT_EQ(fake.calls[0].op, "fill");
  EXPECT_EQ(fake.calls[0].x, 59) << "cell (1, 1)";
  EXPECT_EQ(fake.calls[2].op, "outline");
  EXPECT_EQ(fake.calls[2].x, 177) << "frame at (2, 3)";
  EXPECT_EQ(fake.calls[2].y, 54);
  EXPECT_EQ(fake.calls[3].x, 178);
}

TEST_F(Paint, a_gradient_style_and_a_button_paint_their_faces) {
  const std::int32_t s = Make(3, 2);
  GridData& g = *FindGrid(s);
  AddCellStyle(s, 1, 1);
  // The newest style is at the back of the list, so this has to run before the next AddCellStyle.
  g.styles.back().gradient = 1;
  AddCellStyle(s, 1, 2);
  SetStyleCellType(s, CellButton);
  SetStyleBackColor(s, 0xC0C0C0);
  BuildVisibleLayout(g);
  auto calls = Drawn([&] { DrawCell(g, 1, 1); });
  EXPECT_EQ(calls[0].op, "gradient");
  auto button = Drawn([&] { DrawCell(g, 1, 2); });
  ASSERT_GE(button.size(), 4u);
  EXPECT_EQ(button[2].op, "fill") << "white under the face";
  // Column 2 starts at 118. The white lies one pixel inside it at 119, and the face two pixels
  // inside at 120, with 60 - 2 * 2 = 56 pixels of width.
  EXPECT_EQ(button[2].x, 119);
  EXPECT_EQ(button[2].color, 0xFFFFFF);
  EXPECT_EQ(button[3].op, "gradient");
  EXPECT_EQ(button[3].x, 120);
  EXPECT_EQ(button[3].w, 56);
}

}  // namespace
