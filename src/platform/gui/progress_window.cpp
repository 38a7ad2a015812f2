// The progress window that the storage engine opens through its UI hooks:
// a centred tool window of 300 x 300 that stays on top, without close box,
// with two text lines, a centred counter line and an optional button
// "ABBRUCH". Pressing the button cancels: the window closes and stays
// closed, and the engine learns of it from the next pump.
//
// What must stay true:
// 1. A window is in `Open()` from its opening here until it is closed,
//    cancelled or found gone; nothing else is ever in it.
// 2. A pump reports the cancel once, on the pump that takes the button's
//    event; every later pump of that window, and any pump of a window not
//    open, reports none.
// 3. A pump takes every pending event; those of other windows are dropped
//    (their bound handlers ran when the event was raised).
// 4. Used on the user-interface thread only (the UI hooks see to that).

#include <cassert>
#include <chrono>
#include <map>
#include <thread>

#include "platform/gui/progress_window.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/windows.h"

namespace platform {
namespace {

struct ProgressControls {
  std::int32_t line1 = 0;
  std::int32_t line2 = 0;
  std::int32_t counter = 0;
  std::int32_t button = 0;
};

std::map<std::int32_t, ProgressControls>& Open() {
  static std::map<std::int32_t, ProgressControls> open;
  return open;
}

void Pause10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

std::int32_t OpenGuiProgressWindow(const ProgressWindowTexts& texts) {
  const std::int32_t window = OpenWindow(AnyId, 0, 0, 300, 300, texts.title,
                                         WindowTitleBar | WindowTool | WindowCentered |
                                             WindowStayOnTop);
  if (window == 0) return 0;
  ProgressControls c;
  if (texts.cancelAllowed) c.button = CreateButton(AnyId, window, 110, 260, 80, 20, u"ABBRUCH");
  c.line1 = CreateLabel(AnyId, window, 10, 20, 280, 20, texts.line1);
  c.line2 = CreateLabel(AnyId, window, 10, 60, 280, 20, texts.line2);
  c.counter = CreateLabel(AnyId, window, 10, 80, 280, 20, texts.counter, AlignCenter);
  assert(Open().count(window) == 0 && "a window just opened is not open already");
  Open()[window] = c;
  // Let the window show before the work starts.
  Pause10ms();
  while (PollEvent().kind != NoEvent) Pause10ms();
  return window;
}

void SetGuiProgressText(std::int32_t window, ProgressLine line, std::u16string_view text) {
  auto it = Open().find(window);
  if (it == Open().end()) return;
  switch (line) {
    case ProgressLine::Line1: SetControlText(it->second.line1, text); break;
    case ProgressLine::Line2: SetControlText(it->second.line2, text); break;
    case ProgressLine::Counter: SetControlText(it->second.counter, text); break;
    case ProgressLine::Button:
      if (it->second.button != 0) SetControlText(it->second.button, text);
      break;
  }
}

void CloseGuiProgressWindow(std::int32_t window) {
  if (Open().erase(window) != 0) CloseWindow(window);
}

bool PumpGuiProgressWindow(std::int32_t window) {
  for (;;) {
    auto it = Open().find(window);
    if (it == Open().end()) return false;
    if (!IsWindow(window)) {
      Open().erase(it);
      return false;
    }
    const Event e = PollEvent();
    if (e.kind == NoEvent) return false;
    if (e.kind == ControlEvent && e.window == window && e.control != 0 &&
        e.control == it->second.button) {
      while (PollEvent().kind != NoEvent) {
      }
      CloseGuiProgressWindow(window);
      return true;
    }
    // Events of other windows are dropped; their bound handlers have run.
  }
}

}  // namespace platform
