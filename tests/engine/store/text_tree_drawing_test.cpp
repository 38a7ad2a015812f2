// The drawing of the shared-string tree through a recording drawing
// output: labels, places and lines as the spread arithmetic gives them, the
// depth returned, the count message, the depth from which nothing is drawn,
// and a tree that loops.

#include "engine/store/text_tree_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/store/text_store.h"
#include "platform/core/drawing_hooks.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"
#include "values/utf8.h"

namespace {

using namespace storage_test;

// What the fake output was asked to draw, in order.
struct Recorder {
  std::vector<std::string> drawn;
  static std::string Utf8(std::u16string_view text) { return ToUtf8(text); }
  void Install() {
    platform::DrawingHooks hooks;
    hooks.drawText = [this](int32_t x, int32_t y, std::u16string_view text, int32_t color,
                            int32_t background) {
      drawn.push_back("text " + Utf8(text) + " at " + std::to_string(x) + "," + std::to_string(y) +
                      (color == 0 && background == 0xFFFFFF ? "" : " not black on white"));
    };
    hooks.drawLine = [this](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color) {
      drawn.push_back("line " + std::to_string(x1) + "," + std::to_string(y1) + " to " +
                      std::to_string(x2) + "," + std::to_string(y2) + (color == 0 ? "" : " not black"));
    };
    // Six pixels a character, so that centring is easy to follow.
    hooks.textWidth = [](std::u16string_view text) { return static_cast<int32_t>(text.size()) * 6; };
    platform::SetDrawingHooks(std::move(hooks));
  }
};

// A file of the header alone, laid down by hand, whose tree gets seven
// nodes: the root "MODIFIED" (permanent, -1), then by
// insertion F (twice), T, C, H, R, S:
//            MODIFIED
//         F            T
//       C   H        R
//                      S
struct TextTreeDrawingTest : HandMadeDatabaseTest {
  Recorder recorder;
  int32_t root = 0;
  void SetUp() override {
    OpenHandMade("tree.dbs");
    platform::ResetUiHooks();
    platform::ResetDrawingHooks();
    for (std::u16string_view text : {u"F", u"F", u"T", u"C", u"H", u"R", u"S"}) {
      TextRef ref;
      InternText(*db_, text, ref);
    }
    uint8_t bytes[4];
    ReadAt(*db_, 39, bytes, 4);
    root = ReadI32(bytes);
    ASSERT_GT(root, 0);
    platform::TakeShownMessages();
    recorder.Install();
  }
  void TearDown() override {
    platform::ResetDrawingHooks();
    HandMadeDatabaseTest::TearDown();
  }
};

TEST_F(TextTreeDrawingTest, seven_nodes_drawn_where_the_spread_puts_them) {
  db_->lastError = 0;
  EXPECT_EQ(DrawTextTree(*db_, root, 400, 0, 800.0f, 1), 4) << "the root, T, R and S";
  // Spread 800: children at 400 -/+ 200; then 363.64 / 4 = 90.91 and
  // 165.29 / 4 = 41.32 further, each rounded. Labels are centred: x minus
  // half of six pixels a character.
  const std::vector<std::string> expected = {
      "text MODIFIED/-1 at 367,0",
      "line 400,10 to 200,15",
      "text F/2 at 191,20",
      "line 200,30 to 109,35",
      "text C/1 at 100,40",
      "line 200,30 to 291,35",
      "text H/1 at 282,40",
      "line 400,10 to 600,15",
      "text T/1 at 591,20",
      "line 600,30 to 509,35",
      "text R/1 at 500,40",
      "line 509,50 to 550,55",
      "text S/1 at 541,60",
  };
  EXPECT_EQ(recorder.drawn, expected);
  EXPECT_EQ(db_->lastError, 0);
  const auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"Elemente Im Baum");
  EXPECT_EQ(shown[0].text, u"7");

  // The count starts again after its message.
  recorder.drawn.clear();
  EXPECT_EQ(DrawTextTree(*db_, root, 400, 0, 800.0f, 1), 4);
  EXPECT_EQ(recorder.drawn, expected);
  const auto again = platform::TakeShownMessages();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, u"7");
}

TEST_F(TextTreeDrawingTest, from_depth_40_nodes_are_counted_but_not_drawn) {
  EXPECT_EQ(DrawTextTree(*db_, root, 400, 0, 800.0f, 39), 42);
  const std::vector<std::string> expected = {
      "text MODIFIED/-1 at 367,0",
      "line 400,10 to 200,15",
      "line 400,10 to 600,15",
  };
  EXPECT_EQ(recorder.drawn, expected);
  EXPECT_TRUE(platform::TakeShownMessages().empty()) << "the message belongs to depth 1";
  // The count goes on until a drawing from depth 1 shows it.
  EXPECT_EQ(DrawTextTree(*db_, root, 400, 0, 800.0f, 1), 4);
  const auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"14");
}

TEST_F(TextTreeDrawingTest, a_subtree_is_drawn_from_its_own_node) {
  int side = 0;
  const int32_t t = FindTextNode(*db_, u"T", &side, 0, 0);
  ASSERT_GT(t, 0);
  EXPECT_EQ(DrawTextTree(*db_, t, 100, 50, 100.0f, 2), 4);
  const std::vector<std::string> expected = {
      "text T/1 at 91,50",
      "line 100,60 to 75,65",
      "text R/1 at 66,70",
      "line 75,80 to 86,85",   // 100 / 2.2 / 4 = 11.36
      "text S/1 at 77,90",
  };
  EXPECT_EQ(recorder.drawn, expected);
  EXPECT_TRUE(platform::TakeShownMessages().empty());
  EXPECT_EQ(DrawTextTree(*db_, t, 100, 50, 100.0f, 1), 3);
  ASSERT_EQ(platform::TakeShownMessages().size(), 1u);  // takes the count of 3 + 3
}

TEST_F(TextTreeDrawingTest, without_a_drawing_output_nothing_is_drawn_and_it_says_so) {
  platform::ResetDrawingHooks();
  EXPECT_EQ(DrawTextTree(*db_, root, 400, 0, 800.0f, 1), 0);
  EXPECT_EQ(db_->lastError, ErrNoDrawingOutput);
  EXPECT_TRUE(platform::TakeShownMessages().empty());
}

TEST_F(TextTreeDrawingTest, a_node_outside_the_file_is_reported_as_damage) {
  const int32_t pastEnd = static_cast<int32_t>(platform::FileLength(*db_->file.descriptor) + 100);
  for (int32_t node : {0, 100, pastEnd}) {
    db_->lastError = 0;
    EXPECT_EQ(DrawTextTree(*db_, node, 400, 0, 800.0f, 1), 0) << node;
    EXPECT_EQ(db_->lastError, 93) << node;
  }
  EXPECT_TRUE(recorder.drawn.empty());
  EXPECT_TRUE(platform::TakeShownMessages().empty());
}

TEST_F(TextTreeDrawingTest, a_tree_that_loops_back_to_its_root_ends) {
  int side = 0;
  const int32_t s = FindTextNode(*db_, u"S", &side, 0, 0);
  ASSERT_GT(s, 0);
  uint8_t link[4];
  WriteI32(link, root);
  ASSERT_EQ(WriteAt(*db_, s + 11, link, 4), s + 11);  // S's right link to the root
  db_->lastError = 0;
  const int32_t deepest = DrawTextTree(*db_, root, 400, 0, 800.0f, 1);
  EXPECT_GT(deepest, 4);
  EXPECT_LE(deepest, TextSearchLimit);
  EXPECT_EQ(db_->lastError, 93);
  ASSERT_EQ(platform::TakeShownMessages().size(), 1u);
}

}  // namespace
