// The storage engine's progress window record drawn by the windowing layer:
// the engine's InfoWindow calls reach the real window through the UI hooks.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/table/info_window.h"
#include "gui_fixture.h"
#include "platform/gui/gui_registry.h"

using namespace platform;
namespace h = platform::harness;

namespace {

// Runs each test with the engine's UI hooks installed on top of the running windowing layer. The
// hooks go in after the base set-up and come out before the base tear-down, so they are in place
// only while the layer runs.
class InfoWindowGui : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    InstallGuiUiHooks();
  }
  void TearDown() override {
    ResetUiHooks();
    GuiTest::TearDown();
  }
  // The texts of the window's controls.
  static std::vector<std::u16string> TextsOf(std::int32_t window) {
    std::vector<std::u16string> texts;
    // The registry holds the controls of all windows, so those of other windows are filtered out.
    for (const auto& [number, control] : detail::Gui().controls) {
      if (control->window == window) texts.push_back(GetControlText(number));
    }
    return texts;
  }
  // Compares whole texts: "50" matches only a control whose entire text is "50".
  static bool Shows(std::int32_t window, std::u16string_view text) {
    const std::vector<std::u16string> texts = TextsOf(window);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

TEST_F(InfoWindowGui, opens_a_tool_window_with_its_texts_and_shows_the_counter_it_is_updated_with) {
  InfoWindow info;
  info.title = u"Spalten einfügen";
  info.line1 = u"Füge N ein";
  info.line2 = u"% fertig";
  ASSERT_EQ(OpenInfoWindow(info), 0);
  ASSERT_NE(info.window, 0);
  EXPECT_EQ(GetWindowTitle(info.window), u"Spalten einfügen");
  EXPECT_EQ(WindowWidth(info.window), 300);
  EXPECT_EQ(WindowHeight(info.window), 300);
  EXPECT_TRUE(Shows(info.window, u"Füge N ein"));
  EXPECT_TRUE(Shows(info.window, u"% fertig"));
  EXPECT_FALSE(Shows(info.window, u"ABBRUCH")) << "no button without cancelling";

  info.counter = 50;
  info.line1 = u"PreLoading Records";
  EXPECT_EQ(UpdateInfoWindow(info), 0);
  EXPECT_TRUE(Shows(info.window, u"50"));
  EXPECT_TRUE(Shows(info.window, u"PreLoading Records"));
  // Going from 50 back to 0 has to remove the number already on display.
  info.counter = 0;
  UpdateInfoWindow(info);
  EXPECT_FALSE(Shows(info.window, u"50")) << "0 shows nothing";
  EXPECT_TRUE(TakeInfoWindowNotes().empty()) << "a shown window leaves no notes";

  // Keeps the window number, so the check after closing does not depend on what the record holds
  // by then.
  const std::int32_t window = info.window;
  EXPECT_EQ(CloseInfoWindow(info), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CloseInfoWindow(info), 0) << "closing again does nothing";
}

// Opening shows the default button text, and the first update replaces it with the record's own. A
// click only takes effect in the next UpdateInfoWindow, which sets both flags in the record and
// closes the window.
TEST_F(InfoWindowGui, the_button_cancels_and_closes_the_window_at_the_next_update) {
  InfoWindow info;
  info.title = u"Abfrage läuft";
  info.line1 = u"Abfrage wird ausgeführt SELECT * FROM T";
  info.cancelAllowed = 1;
  info.buttonText = u"Halt";
  OpenInfoWindow(info);
  ASSERT_NE(info.window, 0);
  EXPECT_TRUE(Shows(info.window, u"ABBRUCH"));
  UpdateInfoWindow(info);
  EXPECT_TRUE(Shows(info.window, u"Halt")) << "the button text of the record";
  const std::int32_t window = info.window;
  // Hits the middle of the button: 110 + 80 / 2 = 150 and 260 + 20 / 2 = 270.
  h::InjectWindowClick(window, 150, 270);  // the button at (110, 260), 80 x 20
  UpdateInfoWindow(info);
  EXPECT_EQ(info.cancelled, 1);
  EXPECT_EQ(info.closed, 1);
  EXPECT_FALSE(IsWindow(window));
  // A changed counter gives the update something to show, yet the call must return 0 without a
  // window.
  info.counter = 7;
  EXPECT_EQ(UpdateInfoWindow(info), 0) << "a closed window takes no updates";
  CloseInfoWindow(info);
}

}  // namespace
