// The drawing hooks of the process and the picture the headless picture
// window keeps for a test.
//
// What must stay true:
// 1. The hooks and the kept picture are one state for the process, read and
//    written only while its mutex is held.
// 2. A hook runs outside the mutex, on a copy taken under it: a picture
//    window waits for the user, and a hook may set the hooks itself.
// 3. Only the headless picture window keeps a picture, the last one shown;
//    TakeShownPicture hands it out once, ResetDrawingHooks drops it.

#include "platform/core/drawing_hooks.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

struct DrawingState {
  std::mutex mutex;
  DrawingHooks hooks;
  std::optional<ShownPicture> shown;
};

DrawingState& State() {
  static DrawingState state;
  return state;
}

// A copy of one hook, so that it runs without the lock held (a picture
// window waits for the user, and a hook may set the hooks itself).
template <typename Member>
Member HookOf(Member DrawingHooks::*member) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().hooks.*member;
}

}  // namespace

void SetDrawingHooks(DrawingHooks hooks) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().hooks = std::move(hooks);
}

void ResetDrawingHooks() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().hooks = DrawingHooks{};
  State().shown.reset();
}

void ShowPictureUntilClosed(std::u16string_view title, std::int32_t x, std::int32_t y,
                            PlainPicture picture) {
  if (auto hook = HookOf(&DrawingHooks::showPicture)) {
    hook(title, x, y, picture);
    return;
  }
  std::lock_guard<std::mutex> lock(State().mutex);
  State().shown = ShownPicture{std::u16string(title), x, y, std::move(picture)};
}

std::optional<ShownPicture> TakeShownPicture() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return std::exchange(State().shown, std::nullopt);
}

bool HasDrawingOutput() {
  std::lock_guard<std::mutex> lock(State().mutex);
  const DrawingHooks& h = State().hooks;
  return h.drawText && h.drawLine && h.textWidth;
}

void DrawOutputText(std::int32_t x, std::int32_t y, std::u16string_view text, std::int32_t color,
                    std::int32_t background) {
  if (auto hook = HookOf(&DrawingHooks::drawText)) hook(x, y, text, color, background);
}

void DrawOutputLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    std::int32_t color) {
  if (auto hook = HookOf(&DrawingHooks::drawLine)) hook(x1, y1, x2, y2, color);
}

std::int32_t OutputTextWidth(std::u16string_view text) {
  auto hook = HookOf(&DrawingHooks::textWidth);
  return hook ? hook(text) : 0;
}

}  // namespace platform
