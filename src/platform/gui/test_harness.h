#pragma once
// The headless test harness: scripted dialog answers, input injected through
// Qt's own event delivery, script steps run whenever `WaitEvent` would
// block, a time limit, and pixel reads. Tests of every subsystem that shows
// windows use it (with QT_QPA_PLATFORM=offscreen).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ui_hooks.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"

namespace platform::harness {

struct HarnessOptions {
  // The whole test may take this long in waits and polls; then it fails and
  // the process ends (a stuck loop cannot hang the suite).
  std::int32_t timeLimitMs = 240000;
  // Receives every failure; by default it is printed and the process aborts.
  // GoogleTest users pass [](const std::string& m) { ADD_FAILURE() << m; }.
  std::function<void(const std::string&)> onFailure;
};

// Installs the scripted dialogs, the drag recorder and the wait hooks.
void StartHarness(HarnessOptions options = {});
// Removes them; answers or steps left unused are a failure.
void StopHarness();

enum class DialogKind { Message, OpenFile, Font, Color };
struct DialogAnswer {
  DialogKind kind = DialogKind::Message;
  std::u16string title;  // the title expected; empty accepts any
  MessageAnswer message = MessageAnswer::Ok;
  std::u16string path;   // open-file: the chosen path, empty cancels
  FontChoice font;
  bool cancel = false;   // font and colour choosers
  std::int32_t color = 0;
};
DialogAnswer AnswerMessage(MessageAnswer answer, std::u16string_view title = {});
DialogAnswer AnswerOpenFile(std::u16string_view path, std::u16string_view title = {});
DialogAnswer AnswerFont(FontChoice font);
DialogAnswer AnswerColor(std::int32_t color);
DialogAnswer CancelDialog(DialogKind kind);

// The next dialogs get these answers, in order. A dialog without a matching
// answer is a failure naming its title and text.
void ScriptDialogs(std::vector<DialogAnswer> answers);
struct ShownDialog {
  DialogKind kind;
  std::u16string title;
  std::u16string text;
};
std::vector<ShownDialog> TakeShownDialogs();

// Each time `WaitEvent` would block, the next step runs. When none is left,
// the blocking wait is a failure and the process ends.
void AddScriptStep(std::function<void()> step);
std::size_t ScriptStepsLeft();

// `DragText` under the harness records the text instead of dragging.
std::u16string LastDraggedText();

// Input as a person produces it, delivered through Qt to the widget under
// the point (coordinates relative to the control, or the window's inner area).
void InjectMousePress(std::int32_t control, std::int32_t x, std::int32_t y,
                      std::int32_t button = LeftButton, std::int32_t modifiers = 0);
void InjectMouseRelease(std::int32_t control, std::int32_t x, std::int32_t y,
                        std::int32_t button = LeftButton, std::int32_t modifiers = 0);
void InjectClick(std::int32_t control, std::int32_t x, std::int32_t y,
                 std::int32_t button = LeftButton, std::int32_t modifiers = 0);
void InjectDoubleClick(std::int32_t control, std::int32_t x, std::int32_t y);
void InjectMouseMove(std::int32_t control, std::int32_t x, std::int32_t y,
                     std::int32_t buttons = 0);
void InjectMouseEnter(std::int32_t control, std::int32_t x, std::int32_t y);
void InjectMouseLeave(std::int32_t control);
void InjectWheel(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t steps);
void InjectWindowClick(std::int32_t window, std::int32_t x, std::int32_t y,
                       std::int32_t button = LeftButton);
// A key (virtual-key code) pressed and released on the control, or, with
// `InjectKeyToWindow`, on whatever widget of the window has the focus.
void InjectKey(std::int32_t control, std::int32_t vk, std::int32_t modifiers = 0);
void InjectKeyToWindow(std::int32_t window, std::int32_t vk, std::int32_t modifiers = 0);
// Types the text, one key per character, into the window's focus widget.
void InjectText(std::int32_t window, std::u16string_view text);
// The user activates the window (the one active before is deactivated).
void InjectActivateWindow(std::int32_t window);
// The close box of the window.
void InjectCloseRequest(std::int32_t window);
// Text dropped at (x, y) of the control.
void InjectDrop(std::int32_t control, std::int32_t x, std::int32_t y, std::u16string_view text);

// The open window with this title (the newest when several have it), 0 when none.
std::int32_t FindWindowByTitle(std::u16string_view title);

// Kinds of controls, for finding them; `Any` matches every kind.
using ControlType = ControlKind;
// The control of the window (0: of any window) of the kind whose text is
// `text`: the caption of labels, buttons and check boxes, the text of edit
// fields and combo boxes, the title of a report list's first column. An
// empty `text` matches every control of the kind. The lowest number when
// several match, 0 when none does.
std::int32_t FindControlByText(std::int32_t window, ControlType kind, std::u16string_view text);

// Clicks the row of a report list or plain list as the user would: scrolled
// into view, pressed and released in its middle, so that the list raises
// what a click there raises (ContentChange when the selection changes, then
// LeftClick) and bound handlers run when those events are taken. False,
// after a failure, for another kind of control or a row outside the list.
bool ChooseListRow(std::int32_t control, std::int32_t row);

// Pixels (0xBBGGRR; -1 outside): a surface's own picture, or a window as
// the screen would show it, its controls included.
std::int32_t ReadSurfacePixel(std::int32_t surface, std::int32_t x, std::int32_t y);
std::int32_t ReadWindowPixel(std::int32_t window, std::int32_t x, std::int32_t y);

}  // namespace platform::harness
