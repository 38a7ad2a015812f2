// Font faces and text measurement: the faces forms name resolve to fonts
// with their metrics, and a measurement uses the font set last, inside a
// drawing or not.

#include <QFontDatabase>
#include <QFontInfo>

#include "gui_fixture.h"

#include "platform/gui/fonts.h"
#include "platform/gui/gui_registry.h"

using namespace platform;

namespace {

class FontMetrics : public GuiTest {};

TEST_F(FontMetrics, arial_resolves_to_a_face_with_arials_metrics) {
  const std::int32_t font = LoadFont(AnyId, u"Arial", 12);
  ASSERT_NE(font, 0);
  EXPECT_EQ(FontFace(font), u"Arial") << "the name the caller gave is kept";
  const QFont* qt = detail::FontOf(font);
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(QFontInfo(*qt).family(), QString("Liberation Sans"));
  // Arial's advance widths at 16 pixels: "0" and "W" (1139 and 1933 units of 2048).
  DrawingFont(font);
  EXPECT_EQ(TextWidth(u"0000000000"), 89);
  EXPECT_EQ(TextWidth(u"WWWWWWWWWW"), 151);
}

// A face that is not installed is asked for by its substitute's family, in
// whatever case it was spelled, so that Qt goes straight to the installed
// font and draws what it drew through its fallback search; a face that is
// installed or has no substitute is asked for as named.
TEST_F(FontMetrics, a_missing_face_is_asked_for_by_the_installed_family_that_draws_it) {
  struct Case {
    std::u16string_view face;
    const char* substitute;  // drawn with where the face is missing
  };
  const Case cases[] = {{u"Arial", "Liberation Sans"},        {u"arial", "Liberation Sans"},
                        {u"ARIAL", "Liberation Sans"},        {u"Times New Roman", "Liberation Serif"},
                        {u"courier new", "Liberation Mono"},  {u"DejaVu Sans", nullptr},
                        {u"Keine Solche Schrift", nullptr}};
  for (const Case& c : cases) {
    const QString named = detail::ToQString(c.face);
    const std::int32_t font = LoadFont(AnyId, c.face, 12, FontBold);
    ASSERT_NE(font, 0);
    EXPECT_EQ(FontFace(font), c.face) << "the name the caller gave is kept";
    const QFont* qt = detail::FontOf(font);
    ASSERT_NE(qt, nullptr);
    const bool substituted = c.substitute != nullptr && !QFontDatabase::hasFamily(named) &&
                             QFontDatabase::hasFamily(QString::fromLatin1(c.substitute));
    EXPECT_EQ(qt->family(), substituted ? QString::fromLatin1(c.substitute) : named)
        << named.toStdString();
    EXPECT_TRUE(qt->bold());
    // What is drawn is what the named face resolves to without the shortcut.
    QFont asNamed(named);
    asNamed.setPixelSize(qt->pixelSize());
    asNamed.setBold(true);
    EXPECT_EQ(QFontInfo(*qt).family(), QFontInfo(asNamed).family()) << named.toStdString();
    FreeFont(font);
  }
}

TEST_F(FontMetrics, a_measurement_outside_a_drawing_uses_the_font_set_last) {
  const std::int32_t window = OpenWindow(1, 0, 0, 200, 100, u"FONTS", WindowCloseBox);
  const std::int32_t surface = CreateSurface(2, window, 0, 0, 100, 50);
  const std::int32_t big = LoadFont(AnyId, u"Arial", 30, FontBold);
  ASSERT_NE(big, 0);
  ASSERT_TRUE(StartDrawing(SurfaceOutput(surface)));
  DrawingFont(big);
  const std::int32_t inside = TextWidth(u"Measure me");
  const std::int32_t insideHeight = TextHeight(u"Measure me");
  StopDrawing();
  EXPECT_EQ(TextWidth(u"Measure me"), inside) << "after the drawing ended";
  const std::int32_t small = LoadFont(AnyId, u"Arial", 8);
  DrawingFont(small);
  EXPECT_LT(TextWidth(u"Measure me"), inside) << "set outside a drawing";
  DrawingFont(big);
  EXPECT_EQ(TextWidth(u"Measure me"), inside);
  EXPECT_EQ(TextHeight(u"Measure me"), insideHeight);
  DrawingFont(0);
  EXPECT_EQ(TextWidth(u"Measure me"), inside) << "no font keeps the current one";
}

}  // namespace
