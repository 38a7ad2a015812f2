// The storage engine's progress window, reached through the UI hooks.

#include "gui_fixture.h"

using namespace platform;
namespace h = platform::harness;

namespace {

// Drives the progress window and the picture window from opening to closing, with the harness
// playing the user. The fixture installs the GUI hooks after the base set-up and resets them
// before the base tear-down, while the headless test works without them. The number from
// OpenProgressWindow goes into the later calls, and the pump's result says whether the user
// cancelled.
class ProgressWindow : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InstallGuiUiHooks();
  }
  void TearDown() override {
    ResetUiHooks();
    GuiTest::TearDown();
  }
};

TEST(ProgressWindowHeadless, shows_nothing_and_is_never_cancelled) {
  ResetUiHooks();
  EXPECT_EQ(OpenProgressWindow({u"Spalten einfügen", u"Füge X ein", u"% fertig", u"", true}), 0);
  SetProgressText(0, ProgressLine::Counter, u"50");
  EXPECT_FALSE(PumpProgressWindow(0));
  CloseProgressWindow(0);
}

TEST_F(ProgressWindow, shows_its_texts_in_a_window_that_stays_on_top) {
  const std::int32_t window =
      OpenProgressWindow({u"Spalten einfügen", u"Füge NAME ein", u"% fertig", u"", false});
  ASSERT_NE(window, 0);
  EXPECT_EQ(GetWindowTitle(window), u"Spalten einfügen");
  EXPECT_EQ(WindowWidth(window), 300);
  EXPECT_EQ(WindowHeight(window), 300);
  SetProgressText(window, ProgressLine::Counter, u"50");
  PostEvent(0x10000, 99, 1);  // an event of another window is dropped
  EXPECT_FALSE(PumpProgressWindow(window));
  EXPECT_EQ(PendingEventCount(), 0u);
  CloseProgressWindow(window);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(ProgressWindow, the_cancel_button_cancels_and_closes_the_window) {
  const std::int32_t window = OpenProgressWindow({u"Abfrage", u"", u"", u"", true});
  ASSERT_NE(window, 0);
  h::InjectWindowClick(window, 150, 270);  // the button "ABBRUCH" at (110, 260), 80 x 20
  // The pump that handles the click returns true and closes the window, so the second pump finds
  // no window and returns false.
  EXPECT_TRUE(PumpProgressWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PumpProgressWindow(window));
  CloseProgressWindow(window);  // closing again does nothing
}

}  // namespace

namespace {

TEST_F(ProgressWindow, a_picture_window_shows_the_pixels_until_it_is_closed) {
  const std::vector<std::int32_t> pixels = {0x0000FF, 0x000000, 0x00FF00, 0xFFFFFF};
  std::int32_t seen = 0;
  std::int32_t window = 0;
  // The step is queued first because ShowPictureWindow returns only after the close that the step
  // requests. Pixel (0, 1) is entry 1 * 2 + 0 = 2 of the row-wise pixels, 0x00FF00.
  h::AddScriptStep([&] {
    window = h::FindWindowByTitle(u"Übersicht");
    seen = h::ReadWindowPixel(window, 0, 1);
    h::InjectCloseRequest(window);
  });
  ShowPictureWindow(u"Übersicht", 2, 2, pixels);
  EXPECT_EQ(seen, 0x00FF00);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
