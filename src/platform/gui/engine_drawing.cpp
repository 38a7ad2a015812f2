/*
 * Fills a table of callbacks that forward to the window and drawing functions; a call made off the
 * user-interface thread is dropped, not queued for later.
 */
#include "platform/gui/engine_drawing.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/core/drawing_hooks.h"
#include "platform/gui/drawing.h"
#include "platform/gui/picture_window.h"

namespace platform {
namespace {

// Windows and drawings belong to the user-interface thread; elsewhere
// nothing is shown or drawn.
bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  // The null test must come first: with no application object there is no thread to compare, and
  // the hooks do nothing.
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

// The thread is tested at each call, not during installation.
void InstallGuiDrawingHooks() {
  DrawingHooks hooks;
  hooks.showPicture = [](std::u16string_view title, std::int32_t x, std::int32_t y,
                         const PlainPicture& picture) {
    if (OnUiThread()) ShowGuiPlainPicture(title, x, y, picture);
  };
  hooks.drawText = [](std::int32_t x, std::int32_t y, std::u16string_view text, std::int32_t color,
                      std::int32_t background) {
    if (OnUiThread()) DrawText(x, y, text, color, background);
  };
  hooks.drawLine = [](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t color) {
    if (OnUiThread()) DrawLine(x1, y1, x2, y2, color);
  };
  // Off the thread the width is 0, so 0 does not prove that the text is empty.
  hooks.textWidth = [](std::u16string_view text) { return OnUiThread() ? TextWidth(text) : 0; };
  SetDrawingHooks(std::move(hooks));
}

}  // namespace platform
