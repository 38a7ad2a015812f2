// Plain pictures and the drawing hooks' headless default.

#include "platform/core/drawing_hooks.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PlainPicture, pixels_are_set_and_read_as_bbggrr_and_nothing_outside) {
  PlainPicture p;
  ASSERT_TRUE(CreatePlainPicture(p, 3, 2, 0x123456));
  // Three bytes a pixel and no padding at the end of a row: 3 * 2 * 3 = 18.
  EXPECT_EQ(p.pixels.size(), 18u);
  // A colour is 0xBBGGRR, so 0x123456 means blue 0x12, green 0x34 and red 0x56; the lowest byte is
  // stored first.
  EXPECT_EQ(p.pixels[0], 0x56) << "red comes first";
  EXPECT_EQ(PlainPixel(p, 2, 1), 0x123456);
  SetPlainPixel(p, 2, 1, 0x0000FF);
  SetPlainPixel(p, 3, 0, 0);   // outside: nothing
  SetPlainPixel(p, -1, 0, 0);
  EXPECT_EQ(PlainPixel(p, 2, 1), 0x0000FF);
  EXPECT_EQ(PlainPixel(p, 1, 1), 0x123456);
  // No 24-bit colour is negative, so -1 tells a position outside the picture from black, which is
  // 0.
  EXPECT_EQ(PlainPixel(p, 3, 0), -1);
  EXPECT_EQ(PlainPixel(p, 0, 2), -1);
}

TEST(PlainPicture, sizes_beyond_what_a_window_can_show_are_refused) {
  struct Case {
    int32_t width, height;
    bool allowed;
  };
  // The rows pin two limits. A side may reach 32767 but not 32768, and 8192 x 8193 is refused
  // although both sides are well within that, so the area counts as well.
  const Case cases[] = {{1, 1, true},      {0, 5, false},          {5, -1, false},
                        {32767, 1, true},  {32768, 1, false},      {1620, 30999, true},
                        {8192, 8192, true}, {8192, 8193, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlainPictureSizeAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
  }
  PlainPicture p;
  EXPECT_FALSE(CreatePlainPicture(p, 32768, 1));
  // A refused size leaves the picture as it was constructed, with no width and no pixels.
  EXPECT_EQ(p.width, 0);
  EXPECT_TRUE(p.pixels.empty());
}

TEST(DrawingHooksHeadless, the_picture_window_keeps_the_last_picture_and_there_is_no_output) {
  ResetDrawingHooks();
  PlainPicture first, second;
  CreatePlainPicture(first, 2, 2, 0);
  CreatePlainPicture(second, 1, 1, 0x00FF00);
  // With no hook filled in, this returns at once instead of waiting for a window to close. The
  // second call replaces the picture kept by the first.
  ShowPictureUntilClosed(u"eins", 0, 0, first);
  ShowPictureUntilClosed(u"Übersicht", 5, 7, second);
  auto shown = TakeShownPicture();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, u"Übersicht");
  EXPECT_EQ(shown->x, 5);
  EXPECT_EQ(shown->y, 7);
  EXPECT_EQ(PlainPixel(shown->picture, 0, 0), 0x00FF00);
  // Taking the picture also empties the place it was kept in.
  EXPECT_FALSE(TakeShownPicture().has_value());
  EXPECT_FALSE(HasDrawingOutput());
  EXPECT_EQ(OutputTextWidth(u"abc"), 0);
  DrawOutputText(0, 0, u"x", 0);
  DrawOutputLine(0, 0, 1, 1, 0);
}

TEST(DrawingHooksHeadless, filled_hooks_take_the_calls) {
  ResetDrawingHooks();
  int texts = 0, lines = 0, pictures = 0;
  DrawingHooks hooks;
  hooks.drawText = [&](int32_t, int32_t, std::u16string_view, int32_t, int32_t) { ++texts; };
  hooks.drawLine = [&](int32_t, int32_t, int32_t, int32_t, int32_t) { ++lines; };
  hooks.textWidth = [](std::u16string_view t) { return static_cast<int32_t>(t.size()); };
  hooks.showPicture = [&](std::u16string_view, int32_t, int32_t, const PlainPicture&) { ++pictures; };
  SetDrawingHooks(hooks);
  EXPECT_TRUE(HasDrawingOutput());
  DrawOutputText(0, 0, u"x", 0);
  DrawOutputLine(0, 0, 1, 1, 0);
  EXPECT_EQ(OutputTextWidth(u"abc"), 3);
  PlainPicture p;
  CreatePlainPicture(p, 1, 1);
  ShowPictureUntilClosed(u"t", 0, 0, p);
  // One call each for text, line and picture; textWidth counts nothing.
  EXPECT_EQ(texts + lines + pictures, 3);
  EXPECT_FALSE(TakeShownPicture().has_value()) << "a filled window keeps nothing";
  // The hooks refer to this test's local counters, so they must be gone before the counters are.
  ResetDrawingHooks();
}
