// A test program over the engine fills the engine's notice hook at start,
// as the program does, with the platform's headless message box: it logs
// every notice as the message a user would have seen (`TakeShownMessages`)
// and answers questions from the test's script (`ScriptMessageAnswers`).

#include "engine/upward_calls.h"
#include "platform/core/ui_hooks.h"

namespace {

NoticeAnswer ShowInHeadlessBox(std::u16string_view title, std::u16string_view text, NoticeKind kind) {
  if (kind == NoticeKind::Message) {
    platform::ShowMessage(title, text, platform::MessageButtons::Ok);
    return NoticeAnswer::Seen;
  }
  return platform::ShowMessage(title, text, platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes
             ? NoticeAnswer::Yes
             : NoticeAnswer::No;
}

// Filled while the program's static objects are built, before any test or
// any child process started from one runs.
const bool noticesFilled = [] {
  RegisterNoticeCalls(NoticeCalls{&ShowInHeadlessBox});
  return true;
}();

}  // namespace
