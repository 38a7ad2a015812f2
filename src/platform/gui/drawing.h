#pragma once
// Drawing on a drawing surface, a picture or a window.
//
// One drawing is open at a time: `StartDrawing` opens it on a target,
// `StopDrawing` ends it and shows the result. Colours are 0xBBGGRR (red in
// the low byte); blended boxes take 0xAABBGGRR. Boxes cover exactly w x h
// pixels from (x, y) and draw nothing for w or h <= 0; lines include both
// ends; text is placed with its top-left corner at the point.

#include <cstdint>
#include <string_view>

namespace platform {

constexpr std::int32_t RGB(std::int32_t r, std::int32_t g, std::int32_t b) {
  return (r & 255) | ((g & 255) << 8) | ((b & 255) << 16);
}
constexpr std::int32_t RGBA(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(RGB(r, g, b)) |
                                   (static_cast<std::uint32_t>(a & 255) << 24));
}
constexpr std::int32_t Red(std::int32_t c) { return c & 255; }
constexpr std::int32_t Green(std::int32_t c) { return (c >> 8) & 255; }
constexpr std::int32_t Blue(std::int32_t c) { return (c >> 16) & 255; }
constexpr std::int32_t Alpha(std::int32_t c) { return (c >> 24) & 255; }

enum class DrawTargetKind { Surface, Picture, Window };
struct DrawTarget {
  DrawTargetKind kind;
  std::int32_t id;
};
inline DrawTarget SurfaceOutput(std::int32_t surface) { return {DrawTargetKind::Surface, surface}; }
inline DrawTarget PictureOutput(std::int32_t picture) { return {DrawTargetKind::Picture, picture}; }
inline DrawTarget WindowOutput(std::int32_t window) { return {DrawTargetKind::Window, window}; }

// False when the target does not exist or a drawing is already open.
bool StartDrawing(DrawTarget target);
void StopDrawing();
bool IsDrawing();
std::int32_t OutputWidth();
std::int32_t OutputHeight();

void FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t color);
// One-pixel frame on the rectangle's outermost pixels.
void OutlineBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                std::int32_t color);
// Blends 0xAABBGGRR over what is there: out = (c * a + old * (255 - a)) / 255, rounded.
void BlendBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t rgba);
// Fills the box with a vertical gradient from color1 at row y1 to color2 at
// row y2; rows before y1 and after y2 keep the end colours.
void GradientBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t y1,
                 std::int32_t color1, std::int32_t y2, std::int32_t color2);
void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::int32_t color);
void Plot(std::int32_t x, std::int32_t y, std::int32_t color);
// The pixel's colour; -1 outside the target.
std::int32_t Point(std::int32_t x, std::int32_t y);

// The font of the following texts and measurements; an invalid font number
// keeps the current one.
void DrawingFont(std::int32_t font);
// Text on a transparent background, or on a box of `background` when it is not -1.
void DrawText(std::int32_t x, std::int32_t y, std::u16string_view text, std::int32_t color,
              std::int32_t background = -1);
// Measured in the drawing's font; outside a drawing in the font set last
// (the application's font until one is set).
std::int32_t TextWidth(std::u16string_view text);
std::int32_t TextHeight(std::u16string_view text);

// The picture at (x, y), or scaled to w x h when both are above 0.
void DrawPicture(std::int32_t picture, std::int32_t x, std::int32_t y, std::int32_t w = 0,
                 std::int32_t h = 0);

}  // namespace platform
