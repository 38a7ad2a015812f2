// The event queue, the handlers bound to events, and the waits that take
// events from the queue.
//
// What must stay true:
// 1. Events leave the queue in the order they entered it, whether raised by
//    Qt input or posted by the program.
// 2. An event is taken exactly once, by `WaitEvent` or `PollEvent`.
// 3. Its handlers run once, while it is still pending: at the first wait or
//    poll after the layer raised it (or the program posted it), before that
//    wait or poll takes anything. So a handler that polls finds its own event
//    (or an older one) still queued, and a loop running then gets the event
//    afterwards. They run there, not inside Qt's delivery of the input, so
//    that a handler may free the control whose input raised the event.
// 4. A re-posted event (`PostEvent(const Event&)`) runs no handlers again.
// 5. At most one `RepaintEvent` per window waits in the queue.

#include "platform/gui/events.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "platform/gui/gui_registry.h"

namespace platform {
namespace {

struct Binding {
  std::int32_t id = 0;
  bool forControl = false;
  std::int32_t kind = 0;     // event kind (forControl false)
  std::int32_t window = 0;   // 0 any
  std::int32_t control = 0;  // forControl true
  std::int32_t type = -1;    // -1 any
  std::shared_ptr<EventHandler> handler;
};

struct Pending {
  Event event;
  bool handlersDue = false;
};

struct Queue {
  std::deque<Pending> events;
  Event current;
  std::vector<Binding> bindings;
  std::int32_t nextBinding = 1;
  std::uint64_t taken = 0;  // events taken so far
  std::uint64_t sleeps = 0;  // times a wait slept until Qt woke it
  detail::WaitHooks hooks;
};

Queue& Q() {
  static Queue queue;
  return queue;
}

// The mouse position of the window and the input state of the surface as of
// this event, for its handlers and for the loop that takes it.
void NoteInput(const Event& e) {
  if (e.window != 0 && e.windowX != NoPosition) {
    if (auto* w = detail::FindWindow(e.window)) {
      w->mouseX = e.windowX;
      w->mouseY = e.windowY;
    }
  }
  if (e.kind == ControlEvent && e.control != 0) {
    auto* c = detail::FindControl(e.control);
    if (c != nullptr && c->kind == detail::ControlKind::Surface) {
      if (e.x != NoPosition) {
        c->input.mouseX = e.x;
        c->input.mouseY = e.y;
      }
      c->input.buttons = e.buttons;
      c->input.modifiers = e.modifiers;
      if (e.type == KeyDown || e.type == KeyUp) c->input.key = e.key;
      if (e.type == MouseWheel) c->input.wheelSteps = e.wheelSteps;
      if (e.type == Input) c->input.character = e.character;
    }
  }
}

void RunHandlers(const Event& e) {
  // Copy first: a handler may bind or unbind, or wait and take further events.
  std::vector<std::shared_ptr<EventHandler>> toRun;
  for (const Binding& b : Q().bindings) {
    if (b.forControl) {
      if (e.kind == ControlEvent && e.control == b.control && (b.type == -1 || b.type == e.type))
        toRun.push_back(b.handler);
    } else if (b.kind == e.kind && (b.window == 0 || b.window == e.window)) {
      toRun.push_back(b.handler);
    }
  }
  for (const auto& h : toRun) (*h)(e);
}

// Runs the handlers of every pending event whose handlers have not run, the
// oldest first. A handler may wait or poll and so take events (and run
// handlers) itself; the search starts again from the front after each one.
void RunDueHandlers() {
  for (;;) {
    auto due = std::find_if(Q().events.begin(), Q().events.end(),
                            [](const Pending& p) { return p.handlersDue; });
    if (due == Q().events.end()) return;
    due->handlersDue = false;
    const Event e = due->event;
    const Event before = Q().current;
    const std::uint64_t takenBefore = Q().taken;
    NoteInput(e);
    Q().current = e;
    RunHandlers(e);
    // Afterwards the current event is again the one taken last.
    if (Q().taken == takenBefore) Q().current = before;
  }
}

Event Take() {
  assert(!Q().events.empty() && "an event is taken only from a queue that holds one");
  Event e = std::move(Q().events.front().event);
  Q().events.pop_front();
  NoteInput(e);
  if (e.kind == RepaintEvent) {
    if (auto* w = detail::FindWindow(e.window)) w->repaintQueued = false;
  }
  Q().current = e;
  ++Q().taken;
  return e;
}

void Tick() {
  if (Q().hooks.tick) Q().hooks.tick();
}

void DeliverQtEvents() {
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

namespace detail {

void SetWaitHooks(WaitHooks hooks) { Q().hooks = std::move(hooks); }

std::uint64_t WaitSleepCount() { return Q().sleeps; }

void RaiseEvent(Event event) {
  if (Gui().programmaticChange > 0) return;
  if (event.window != 0) {
    WindowRecord* w = FindWindow(event.window);
    if (w != nullptr) {
      if (w->opening) return;
      if (event.kind == RepaintEvent) {
        if (w->repaintQueued) return;
        w->repaintQueued = true;
      }
      if (event.windowX != NoPosition) {
        w->mouseX = event.windowX;
        w->mouseY = event.windowY;
      }
    }
  }
  Q().events.push_back({std::move(event), true});
}

void RaiseControlEvent(const ControlRecord& control, std::int32_t type) {
  Event e;
  e.kind = ControlEvent;
  e.window = control.window;
  e.control = control.id;
  e.type = type;
  RaiseEvent(std::move(e));
}

}  // namespace detail

Event WaitEvent(std::int32_t timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    Tick();
    RunDueHandlers();
    if (!Q().events.empty()) return Take();
    DeliverQtEvents();
    if (!Q().events.empty()) continue;
    if (timeoutMs >= 0) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      if (waited >= timeoutMs) return Event{};
    }
    if (Q().hooks.idle) {
      // Under the harness a blocking wait runs the next script step instead;
      // when no step is left, wait in short slices so that the time limit holds.
      if (!Q().hooks.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (QCoreApplication::instance() == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Sleeps until Qt has input or a timer of its own is due; only a wait
    // with a timeout sets a timer of its own, for the time that is left.
    QTimer wake;
    if (timeoutMs >= 0) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      wake.setSingleShot(true);
      wake.start(static_cast<int>(std::max<std::int64_t>(timeoutMs - waited, 0)));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ++Q().sleeps;
  }
}

Event PollEvent() {
  Tick();
  RunDueHandlers();
  if (Q().events.empty()) {
    DeliverQtEvents();
    RunDueHandlers();
  }
  if (Q().events.empty()) return Event{};
  return Take();
}

Event TakeNextEventOfKind(std::int32_t kind) {
  RunDueHandlers();
  if (Q().events.empty() || Q().events.front().event.kind != kind) return Event{};
  return Take();
}

void PostEvent(std::int32_t kind, std::int32_t window, std::int32_t control, std::int32_t type,
               std::int64_t data) {
  Event e;
  e.kind = kind;
  e.window = window;
  e.control = control;
  e.type = type;
  e.data = data;
  Q().events.push_back({std::move(e), true});
}

void PostEvent(const Event& event) { Q().events.push_back({event, false}); }

const Event& CurrentEvent() { return Q().current; }

std::size_t PendingEventCount() { return Q().events.size(); }

std::int32_t BindEvent(std::int32_t kind, EventHandler handler, std::int32_t window) {
  Binding b;
  b.id = Q().nextBinding++;
  b.kind = kind;
  b.window = window;
  b.handler = std::make_shared<EventHandler>(std::move(handler));
  Q().bindings.push_back(std::move(b));
  return Q().bindings.back().id;
}

std::int32_t BindControlEvent(std::int32_t control, EventHandler handler, std::int32_t type) {
  Binding b;
  b.id = Q().nextBinding++;
  b.forControl = true;
  b.control = control;
  b.type = type;
  b.handler = std::make_shared<EventHandler>(std::move(handler));
  Q().bindings.push_back(std::move(b));
  return Q().bindings.back().id;
}

void UnbindHandler(std::int32_t binding) {
  std::erase_if(Q().bindings, [&](const Binding& b) { return b.id == binding; });
}

void UnbindControlHandlers(std::int32_t control) {
  std::erase_if(Q().bindings,
                [&](const Binding& b) { return b.forControl && b.control == control; });
}

namespace detail {
// Empties the queue and drops all bindings (ShutdownGui).
void ResetEventQueue() {
  Q().events.clear();
  Q().bindings.clear();
  Q().current = Event{};
}
}  // namespace detail

}  // namespace platform
