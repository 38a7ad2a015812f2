#pragma once
// The few things the storage engine and the program need from a user
// interface below the windowing layer: a message box (in which the program
// shows the engine's notices), and a pump for pending window events while the
// engine waits. The engine links no GUI; the program replaces the headless
// default with the real windows at start. Message boxes are shown only from
// the user-interface thread.
//
// Headless default: answers come from a script (`ScriptMessageAnswers`); a
// message for which no answer is scripted is answered with `Ok` for an OK box
// and `No` for a Yes/No question, and every message shown is logged so that
// tests can check what a user would have seen.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct ShownMessage {
  std::u16string title;
  std::u16string text;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer answer = MessageAnswer::Ok;
};

// The progress window of long operations: a title, two text lines, a
// counter line and, when cancelling is allowed, the button "ABBRUCH".
enum class ProgressLine { Line1, Line2, Counter, Button };
struct ProgressWindowTexts {
  std::u16string title;
  std::u16string line1;
  std::u16string line2;
  std::u16string counter;
  bool cancelAllowed = false;
};

struct UiHooks {
  std::function<MessageAnswer(std::u16string_view title, std::u16string_view text,
                              MessageButtons buttons)>
      showMessage;
  std::function<void()> pumpPendingEvents;
  std::function<std::int32_t(const ProgressWindowTexts& texts)> openProgressWindow = {};
  std::function<void(std::int32_t window, ProgressLine line, std::u16string_view text)>
      setProgressText = {};
  std::function<bool(std::int32_t window)> pumpProgressWindow = {};
  std::function<void(std::int32_t window)> closeProgressWindow = {};
  std::function<void(std::u16string_view title, std::int32_t width, std::int32_t height,
                     const std::vector<std::int32_t>& pixels)>
      showPictureWindow = {};
};

// Replaces the hooks; an empty member keeps the headless behaviour for it.
void SetUiHooks(UiHooks hooks);
// Back to the headless default, with an empty script and log.
void ResetUiHooks();

MessageAnswer ShowMessage(std::u16string_view title, std::u16string_view text,
                          MessageButtons buttons = MessageButtons::Ok);
void PumpPendingEvents();

// Headless, no progress window is shown: opening gives 0, the other calls do
// nothing and nothing is ever cancelled.
// Result: the window's number, 0 when none is shown.
std::int32_t OpenProgressWindow(const ProgressWindowTexts& texts);
void SetProgressText(std::int32_t window, ProgressLine line, std::u16string_view text);
// Takes the pending events (those of other windows are dropped); true when
// the button was pressed, after which the window is closed.
bool PumpProgressWindow(std::int32_t window);
void CloseProgressWindow(std::int32_t window);

// Shows a picture of width x height pixels (row by row from the top, each
// 0xBBGGRR) in a window at (0, 0) and returns when the user has closed it.
// Headless it returns at once.
void ShowPictureWindow(std::u16string_view title, std::int32_t width, std::int32_t height,
                       const std::vector<std::int32_t>& pixels);

// Headless script: the next messages get these answers, in order.
void ScriptMessageAnswers(std::vector<MessageAnswer> answers);
// The messages shown through the headless default since the last call.
std::vector<ShownMessage> TakeShownMessages();

}  // namespace platform
