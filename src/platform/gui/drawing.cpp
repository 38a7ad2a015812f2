// The open drawing: its target picture and font, and the drawing
// primitives. Boxes, lines, pixels, gradients and blends are written pixel
// by pixel into the target, so their coverage is exact; only text and
// pictures go through QPainter. At most one drawing is open; it ends with
// `StopDrawing`, which lets the target show the result.
//
// What must stay true:
// 1. `image` names the target's picture exactly while `open`; the program
//    frees no target while a drawing on it is open.
// 2. A target is a 32-bit image: every primitive writes its pixels as QRgb
//    words, clipped to the target first.
// 3. `font` is the open drawing's font (the application's until DrawingFont
//    sets one); `lastSet` stays across drawings and measures text outside
//    one once `fontSet`.
// 4. StopDrawing tells a surface or a window that its picture changed, once
//    per drawing; a picture target shows nothing by itself.
// 5. One drawing for the process, on the user-interface thread.

#include "platform/gui/drawing.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/gui/gui_registry.h"

namespace platform {
namespace {

struct Drawing {
  bool open = false;
  DrawTarget target{DrawTargetKind::Surface, 0};
  QImage* image = nullptr;
  QFont font;
  QFont lastSet;         // the font `DrawingFont` set last, in a drawing or not
  bool fontSet = false;  // `lastSet` holds a font
};


Drawing& D() {
  static Drawing drawing;
  return drawing;
}

// The font measurements use: the drawing's, or outside a drawing the one
// set last (the application's until a font is set).
QFont MeasuringFont() {
  if (D().open) return D().font;
  return D().fontSet ? D().lastSet : QApplication::font();
}

QRgb ToRgb(std::int32_t color) {
  return qRgb(color & 255, (color >> 8) & 255, (color >> 16) & 255);
}

// The box clipped to the target; false when nothing of it remains.
bool Clip(std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) {
  if (!D().open || w <= 0 || h <= 0) return false;
  assert(D().image != nullptr && "an open drawing has its target");
  const std::int64_t x2 = std::min<std::int64_t>(std::int64_t{x} + w, D().image->width());
  const std::int64_t y2 = std::min<std::int64_t>(std::int64_t{y} + h, D().image->height());
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (x2 <= x || y2 <= y) return false;
  w = static_cast<std::int32_t>(x2 - x);
  h = static_cast<std::int32_t>(y2 - y);
  return true;
}

// The target's rows. Made once per drawing operation, which makes the
// target its own (detached) once, not once per row.
struct TargetRows {
  uchar* bits = D().image->bits();
  qsizetype stride = D().image->bytesPerLine();
  QRgb* operator[](std::int32_t row) const { return reinterpret_cast<QRgb*>(bits + stride * row); }
};

void Fill(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, QRgb rgb) {
  if (!Clip(x, y, w, h)) return;
  const TargetRows rows;
  for (std::int32_t row = y; row < y + h; ++row) {
    QRgb* line = rows[row];
    std::fill(line + x, line + x + w, rgb);
  }
}

void PutPixel(std::int32_t x, std::int32_t y, QRgb rgb) {
  if (!D().open || x < 0 || y < 0 || x >= D().image->width() || y >= D().image->height()) return;
  reinterpret_cast<QRgb*>(D().image->scanLine(y))[x] = rgb;
}

int Mix(int a, int b, int alpha) { return (a * alpha + b * (255 - alpha) + 127) / 255; }

}  // namespace

bool StartDrawing(DrawTarget target) {
  if (D().open) return false;
  QImage* image = nullptr;
  switch (target.kind) {
    case DrawTargetKind::Surface: image = detail::SurfaceImage(target.id); break;
    case DrawTargetKind::Picture: image = detail::PictureImage(target.id); break;
    case DrawTargetKind::Window: image = detail::WindowImage(target.id); break;
  }
  if (image == nullptr || image->isNull()) return false;
  assert(image->depth() == 32 && "a drawing's target is a 32-bit image");
  D().open = true;
  D().target = target;
  D().image = image;
  D().font = QApplication::font();
  return true;
}

void StopDrawing() {
  if (!D().open) return;
  D().open = false;
  D().image = nullptr;
  if (D().target.kind == DrawTargetKind::Surface) detail::SurfaceChanged(D().target.id);
  if (D().target.kind == DrawTargetKind::Window) detail::WindowImageChanged(D().target.id);
}

bool IsDrawing() { return D().open; }
std::int32_t OutputWidth() { return D().open ? D().image->width() : 0; }
std::int32_t OutputHeight() { return D().open ? D().image->height() : 0; }

void FillBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t color) {
  Fill(x, y, w, h, ToRgb(color));
}

void OutlineBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                std::int32_t color) {
  if (w <= 0 || h <= 0) return;
  const QRgb rgb = ToRgb(color);
  Fill(x, y, w, 1, rgb);
  Fill(x, y + h - 1, w, 1, rgb);
  Fill(x, y, 1, h, rgb);
  Fill(x + w - 1, y, 1, h, rgb);
}

void BlendBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t rgba) {
  if (!Clip(x, y, w, h)) return;
  const int a = Alpha(rgba);
  const TargetRows rows;
  for (std::int32_t row = y; row < y + h; ++row) {
    QRgb* line = rows[row];
    for (std::int32_t col = x; col < x + w; ++col) {
      const QRgb old = line[col];
      line[col] = qRgb(Mix(Red(rgba), qRed(old), a), Mix(Green(rgba), qGreen(old), a),
                       Mix(Blue(rgba), qBlue(old), a));
    }
  }
}

void GradientBox(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t y1,
                 std::int32_t color1, std::int32_t y2, std::int32_t color2) {
  if (!Clip(x, y, w, h)) return;
  const TargetRows rows;
  for (std::int32_t row = y; row < y + h; ++row) {
    double t = 0.0;
    if (y2 != y1) t = std::clamp(static_cast<double>(row - y1) / (y2 - y1), 0.0, 1.0);
    if (y2 == y1) t = row < y1 ? 0.0 : 1.0;
    const auto channel = [&](int c1, int c2) {
      return static_cast<int>(std::lround(c1 + (c2 - c1) * t));
    };
    const QRgb rgb = qRgb(channel(Red(color1), Red(color2)), channel(Green(color1), Green(color2)),
                          channel(Blue(color1), Blue(color2)));
    QRgb* line = rows[row];
    std::fill(line + x, line + x + w, rgb);
  }
}

void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::int32_t color) {
  if (!D().open) return;
  const QRgb rgb = ToRgb(color);
  // Bresenham, both end points included.
  std::int64_t x = x1, y = y1;
  const std::int64_t dx = std::abs(std::int64_t{x2} - x1), dy = -std::abs(std::int64_t{y2} - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  std::int64_t err = dx + dy;
  for (;;) {
    PutPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), rgb);
    if (x == x2 && y == y2) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Plot(std::int32_t x, std::int32_t y, std::int32_t color) { PutPixel(x, y, ToRgb(color)); }

std::int32_t Point(std::int32_t x, std::int32_t y) {
  if (!D().open || x < 0 || y < 0 || x >= D().image->width() || y >= D().image->height()) return -1;
  return detail::FromQRgb(D().image->pixel(x, y));
}

void DrawingFont(std::int32_t font) {
  if (const QFont* f = detail::FontOf(font)) {
    D().font = *f;
    D().lastSet = *f;
    D().fontSet = true;
  }
}

void DrawText(std::int32_t x, std::int32_t y, std::u16string_view text, std::int32_t color,
              std::int32_t background) {
  if (!D().open || text.empty()) return;
  const QString t = detail::ToQString(text);
  const QFontMetrics metrics(D().font);
  if (background != -1) FillBox(x, y, metrics.horizontalAdvance(t), metrics.height(), background);
  QPainter p(D().image);
  p.setFont(D().font);
  p.setPen(detail::ToQColor(color));
  p.drawText(x, y + metrics.ascent(), t);
}

std::int32_t TextWidth(std::u16string_view text) {
  return QFontMetrics(MeasuringFont()).horizontalAdvance(detail::ToQString(text));
}

std::int32_t TextHeight(std::u16string_view) { return QFontMetrics(MeasuringFont()).height(); }

void DrawPicture(std::int32_t picture, std::int32_t x, std::int32_t y, std::int32_t w,
                 std::int32_t h) {
  const QImage* image = detail::PictureImage(picture);
  if (!D().open || image == nullptr || image == D().image) return;
  QPainter p(D().image);
  if (w > 0 && h > 0)
    p.drawImage(QRect(x, y, w, h), *image);
  else
    p.drawImage(x, y, *image);
}

}  // namespace platform
