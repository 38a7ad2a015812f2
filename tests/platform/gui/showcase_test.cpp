// One window with one of each control, saved as a PNG under the build
// folder so that a person can look at what the layer shows.

#include <filesystem>
#include <fstream>

#include "gui_fixture.h"
#include "platform/gui/fonts.h"
#include "platform/gui/pictures.h"

using namespace platform;
namespace h = platform::harness;

namespace {

using Showcase = GuiTest;

// Fills one window with controls, draws on a picture and a surface, then grabs the window, encodes
// it as PNG and writes it to the build folder. The checks cover little of the look itself: that a
// PNG was made and written, and that one pixel has the surface's fill. A second test follows a
// date picker's value through being empty, set and emptied again. Drawing calls name no target, so
// they must stand between StartDrawing on an output and StopDrawing.
TEST_F(Showcase, a_window_with_one_of_each_control_is_saved_as_png) {
  const std::int32_t window = OpenWindow(1, 0, 0, 640, 480, u"Alle Steuerelemente", WindowCloseBox);
  const std::int32_t font = LoadFont(AnyId, u"DejaVu Sans", 10, FontBold);
  const std::int32_t label = CreateLabel(AnyId, window, 10, 10, 150, 24, u"Bezeichnungsfeld", BorderSunken);
  SetControlColor(label, FrontColor, RGB(0, 0, 160));
  SetControlColor(label, BackColor, RGB(255, 255, 200));
  SetControlFont(label, font);
  CreateButton(AnyId, window, 170, 10, 100, 26, u"Button");
  const std::int32_t toggle = CreateToggleButton(AnyId, window, 280, 10, 110, 26, u"ButtonToggle");
  SetControlState(toggle, 1);
  const std::int32_t check = CreateCheckBox(AnyId, window, 400, 10, 120, 24, u"CheckBox");
  SetControlState(check, 1);
  CreateEdit(AnyId, window, 10, 50, 150, 24, u"[RFIELD]");
  const std::int32_t report = CreateReportList(AnyId, window, 10, 90, 250, 120, u"Name", 100, FullRowSelect);
  AddColumn(report, -1, u"ElementTyp", 130);
  AddItem(report, -1, u"Label1\nBezeichnungsfeld");
  AddItem(report, -1, u"Edit1\nEditfeld");
  // Rows count from 0 and -1 appends, so state 1 is the second row, "Edit1".
  SetControlState(report, 1);
  const std::int32_t list = CreatePlainList(AnyId, window, 270, 90, 120, 120);
  for (auto* t : {u"Links", u"Mitte", u"Rechts"}) AddItem(list, -1, t);
  SetControlText(list, u"mitte");
  const std::int32_t combo = CreateComboBox(AnyId, window, 170, 50, 150, 24, Editable);
  AddItem(combo, -1, u"eins");
  SetControlText(combo, u"[RFIELD]");
  const std::int32_t date = CreateDatePicker(AnyId, window, 330, 50, 190, 24, u"%dd.%mm.%yyyy %hh:%ii");
  SetDateValue(date, 1700000000);
  const std::int32_t picture = CreatePicture(AnyId, 60, 40, RGB(200, 230, 255));
  ASSERT_TRUE(StartDrawing(PictureOutput(picture)));
  GradientBox(0, 0, 60, 40, 0, RGB(255, 255, 255), 40, RGB(0, 90, 200));
  StopDrawing();
  CreatePictureView(AnyId, window, 400, 90, 64, 44, picture, BorderSunken);
  const std::int32_t box = CreateContainer(AnyId, window, 400, 150, 200, 60, BorderRaised);
  CreateLabel(AnyId, Parent(window, box), 0, 0, 200, 20, u"[Sub] - [Formular]");
  CreateScrollBar(AnyId, window, 10, 220, 380, 16, 1, 319, 20, false);
  CreateScrollBar(AnyId, window, 610, 10, 16, 220, 1, 319, 20, true);
  const std::int32_t surface = CreateSurface(AnyId, window, 10, 250, 620, 220, TakesKeyboard);
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
  FillBox(0, 0, 620, 220, RGB(242, 242, 242));
  // The boxes are 60 wide but step by 59, so neighbours share one border column: box 0 covers x 0
  // to 59 and box 1 starts at 59.
  for (int col = 0; col < 4; ++col) {
    OutlineBox(col * 59, 0, 60, 28, RGB(230, 230, 230));
    DrawText(col * 59 + 4, 6, u"Col", 0);
  }
  // Covers the second and third columns with their borders: x runs from 59 for 119 pixels, up to
  // 177, where the third box (118 + 60) ends.
  BlendBox(59, 27, 119, 55, RGBA(220, 220, 220, 139));
  DrawLine(300, 20, 600, 200, RGB(255, 0, 0));
  DrawText(300, 150, u"[Name] SQL:select", RGB(255, 255, 0), 0);
  StopDrawing();
  Drain();

  const std::int32_t shot = GrabWindowArea(AnyId, window, 0, 0, 640, 480);
  ASSERT_NE(shot, 0);
  const std::vector<std::uint8_t> png = EncodePicturePng(shot);
  ASSERT_FALSE(png.empty());
  const auto file = std::filesystem::path(VARNIO_TEST_BINARY_DIR) / "platform_gui_controls.png";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is looked for.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  EXPECT_TRUE(std::filesystem::exists(file));
  // The surface starts at (10, 250), so this is its point (310, 10). The boxes end at x 236, and
  // the line and the text begin lower down, so only the plain fill can show here.
  EXPECT_EQ(h::ReadWindowPixel(window, 320, 260), RGB(242, 242, 242)) << "the surface shows";
}

TEST_F(Showcase, a_date_picker_keeps_its_value_and_can_be_empty) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t date = CreateDatePicker(AnyId, window, 0, 0, 200, 24, u"%dd.%mm.%yyyy", DateCheckBox);
  EXPECT_EQ(GetDateValue(date), -1) << "with a check box it starts empty";
  SetDateValue(date, 86400 * 3);  // 4 January 1970
  EXPECT_EQ(GetDateValue(date), 86400 * 3);
  // The value is midnight exactly, so a shift of even one hour back would show 03.01.1970.
  EXPECT_EQ(GetControlText(date), u"04.01.1970");
  // -1 stands for no date in both directions: setting it empties the text, and an empty picker
  // returns it.
  SetDateValue(date, -1);
  EXPECT_EQ(GetDateValue(date), -1);
  EXPECT_EQ(GetControlText(date), u"");
  const std::int32_t plain = CreateDatePicker(AnyId, window, 0, 30, 200, 24, u"%hh:%ii:%ss");
  EXPECT_GT(GetDateValue(plain), 0) << "without a check box it starts on the current date";
}

}  // namespace
