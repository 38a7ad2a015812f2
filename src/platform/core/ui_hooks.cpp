// The hooks through which the storage engine reaches a window system, and
// the headless answers given while none is set.
//
// What must stay true:
// 1. The hooks, the script of answers and the list of shown messages are one
//    state for the process, read and written only while its mutex is held.
// 2. A hook is called outside the mutex, on a copy taken under it, so that a
//    hook may set hooks or show a message itself.
// 3. Without a hook a message is answered from the front of the script, or
//    with Ok (an Ok box) or No, and is noted among the shown messages.

#include "platform/core/ui_hooks.h"

#include <deque>
#include <mutex>

namespace platform {
namespace {

struct HeadlessState {
  std::mutex mutex;
  UiHooks hooks;
  std::deque<MessageAnswer> script;
  std::vector<ShownMessage> shown;
};

HeadlessState& State() {
  static HeadlessState state;
  return state;
}

MessageAnswer HeadlessMessage(std::u16string_view title, std::u16string_view text,
                              MessageButtons buttons) {
  HeadlessState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  MessageAnswer answer = buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
  if (!s.script.empty()) {
    answer = s.script.front();
    s.script.pop_front();
  }
  s.shown.push_back({std::u16string(title), std::u16string(text), buttons, answer});
  return answer;
}

}  // namespace

void SetUiHooks(UiHooks hooks) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().hooks = std::move(hooks);
}

void ResetUiHooks() {
  HeadlessState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hooks = UiHooks{};
  s.script.clear();
  s.shown.clear();
}

MessageAnswer ShowMessage(std::u16string_view title, std::u16string_view text,
                          MessageButtons buttons) {
  std::function<MessageAnswer(std::u16string_view, std::u16string_view, MessageButtons)> hook;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    hook = State().hooks.showMessage;
  }
  if (hook) return hook(title, text, buttons);
  return HeadlessMessage(title, text, buttons);
}

void PumpPendingEvents() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    hook = State().hooks.pumpPendingEvents;
  }
  if (hook) hook();
}

namespace {

template <typename Member>
Member HookOf(Member UiHooks::*member) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().hooks.*member;
}

}  // namespace

std::int32_t OpenProgressWindow(const ProgressWindowTexts& texts) {
  auto hook = HookOf(&UiHooks::openProgressWindow);
  return hook ? hook(texts) : 0;
}

void SetProgressText(std::int32_t window, ProgressLine line, std::u16string_view text) {
  auto hook = HookOf(&UiHooks::setProgressText);
  if (hook) hook(window, line, text);
}

bool PumpProgressWindow(std::int32_t window) {
  auto hook = HookOf(&UiHooks::pumpProgressWindow);
  return hook ? hook(window) : false;
}

void CloseProgressWindow(std::int32_t window) {
  auto hook = HookOf(&UiHooks::closeProgressWindow);
  if (hook) hook(window);
}

void ShowPictureWindow(std::u16string_view title, std::int32_t width, std::int32_t height,
                       const std::vector<std::int32_t>& pixels) {
  auto hook = HookOf(&UiHooks::showPictureWindow);
  if (hook) hook(title, width, height, pixels);
}

void ScriptMessageAnswers(std::vector<MessageAnswer> answers) {
  HeadlessState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.script.assign(answers.begin(), answers.end());
}

std::vector<ShownMessage> TakeShownMessages() {
  HeadlessState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<ShownMessage> out;
  out.swap(s.shown);
  return out;
}

}  // namespace platform
