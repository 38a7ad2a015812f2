#include "engine/upward_calls.h"

namespace {
QueryCalls queryCalls;
FormulaCalls formulaCalls;
// Constant-initialised, so that a registration made while the program's
// static objects are built is never overwritten by this one's start.
constinit NoticeCalls noticeCalls;
}  // namespace

void RegisterQueryCalls(const QueryCalls& calls) { queryCalls = calls; }
void RegisterFormulaCalls(const FormulaCalls& calls) { formulaCalls = calls; }
const QueryCalls& RegisteredQueryCalls() { return queryCalls; }
const FormulaCalls& RegisteredFormulaCalls() { return formulaCalls; }
void RegisterNoticeCalls(const NoticeCalls& calls) { noticeCalls = calls; }
const NoticeCalls& RegisteredNoticeCalls() { return noticeCalls; }

NoticeAnswer NotifyUser(std::u16string_view title, std::u16string_view text, NoticeKind kind) {
  if (noticeCalls.notify == nullptr) return NoticeAnswer::NotShown;
  return noticeCalls.notify(title, text, kind);
}

bool AskUser(std::u16string_view title, std::u16string_view text) {
  return NotifyUser(title, text, NoticeKind::Question) == NoticeAnswer::Yes;
}
