// Handlers bound to events run when the layer raises the event, inside the
// wait or poll running then, while the event is still pending; afterwards
// the event is delivered to the loop that takes it.

#include "gui_fixture.h"

using namespace platform;
namespace h = platform::harness;

namespace {

using BoundHandlers = GuiTest;

constexpr std::int32_t kRedraw = 0x10065;
constexpr std::int32_t kStart = 0x10070;
constexpr std::int32_t kOlder = 0x10071;
constexpr std::int32_t kEnd = 0x10072;

TEST_F(BoundHandlers, a_poll_inside_a_size_handler_takes_the_size_event_and_the_redraw_reaches_the_loop) {
  const std::int32_t window =
      OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox | WindowSizeable);
  Drain();
  std::vector<std::int32_t> takenByHandler;
  BindEvent(SizeWindowEvent, [&](const Event&) { takenByHandler.push_back(PollEvent().kind); });
  ResizeWindow(window, Ignore, Ignore, 640, 480);
  PostEvent(kRedraw, 0, 0);
  std::vector<std::int32_t> loop;
  for (const Event& e : Drain()) loop.push_back(e.kind);
  ASSERT_FALSE(takenByHandler.empty());
  EXPECT_EQ(takenByHandler.front(), SizeWindowEvent);
  EXPECT_EQ(std::count(takenByHandler.begin(), takenByHandler.end(), kRedraw), 0);
  EXPECT_EQ(std::count(loop.begin(), loop.end(), kRedraw), 1) << "the posted redraw is lost";
}

TEST_F(BoundHandlers, inside_a_nested_wait_the_handler_runs_before_older_events_are_taken) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t bar = CreateScrollBar(AnyId, window, 0, 50, 200, 16, 1, 119, 20, false);
  Drain();
  std::vector<std::string> log;
  BindControlEvent(bar, [&](const Event& e) {
    log.push_back("handler sees position " + std::to_string(GetControlState(bar)) +
                  (e.control == bar ? "" : " of another control"));
  });
  PostEvent(kStart, window, 0);
  // A step of the nested loop below: an older event is pending when the
  // user moves the bar.
  h::AddScriptStep([&] {
    PostEvent(kOlder, window, 0);
    h::InjectKey(bar, 34);  // Page Down moves the bar
  });
  h::AddScriptStep([&] { PostEvent(kEnd, window, 0); });
  // The owner's loop takes an event and runs a loop of its own, as the
  // grid's editor does.
  const Event outer = WaitEvent();
  ASSERT_EQ(outer.kind, kStart);
  for (;;) {
    const Event e = WaitEvent();
    if (e.kind == kEnd) break;
    if (e.kind == kOlder) log.push_back("loop takes the older event");
    if (e.kind == ControlEvent && e.control == bar) log.push_back("loop takes the bar's event");
  }
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "handler sees position 21");
  EXPECT_EQ(log[1], "loop takes the older event");
  EXPECT_EQ(log[2], "loop takes the bar's event");
}

TEST_F(BoundHandlers, a_reposted_event_reaches_the_loop_without_running_its_handlers_again) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t button = CreateButton(10, window, 0, 0, 80, 25, u"OK");
  Drain();
  int runs = 0;
  BindControlEvent(button, [&](const Event&) { ++runs; });
  h::InjectClick(button, 5, 5);
  std::vector<Event> first = Drain();
  ASSERT_EQ(TypesOf(first, button), (std::vector<std::int32_t>{LeftClick}));
  EXPECT_EQ(runs, 1);
  for (const Event& e : first) PostEvent(e);
  EXPECT_EQ(TypesOf(Drain(), button), (std::vector<std::int32_t>{LeftClick}));
  EXPECT_EQ(runs, 1);
}

TEST_F(BoundHandlers, a_handler_reads_the_surface_input_of_its_own_event) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox);
  const std::int32_t surface = CreateSurface(3, window, 10, 10, 200, 100, TakesKeyboard);
  Drain();
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  BindControlEvent(surface, [&](const Event& e) {
    if (e.type == MouseMove) seen.emplace_back(GetSurfaceInput(surface).mouseX, CurrentEvent().x);
  });
  h::InjectMouseMove(surface, 20, 30);
  h::InjectMouseMove(surface, 40, 30);
  Drain();
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{20, 20}, {40, 40}}));
}

}  // namespace
