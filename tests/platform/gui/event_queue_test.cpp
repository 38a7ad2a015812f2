// The event queue: FIFO order, close requests, handlers, programmatic changes
// and shortcuts.

#include "gui_fixture.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/gui/gui_registry.h"

using namespace platform;
namespace h = platform::harness;

namespace {

using EventQueue = GuiTest;

// The first Drain throws away what opening the window raised, so the single event counted
// afterwards can only come from the close request. Closing is left to the program: the window
// exists until CloseWindow is called.
TEST_F(EventQueue, a_close_request_arrives_as_an_event_and_the_window_stays) {
  const std::int32_t window = OpenWindow(AnyId, 0, 0, 200, 100, u"FORM", WindowCloseBox);
  ASSERT_NE(window, 0);
  Drain();
  h::InjectCloseRequest(window);
  const auto events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, CloseWindowEvent);
  EXPECT_EQ(events[0].window, window);
  EXPECT_TRUE(IsWindow(window));
  CloseWindow(window);
  EXPECT_FALSE(IsWindow(window));
}

// No window is opened here, so 7, 2 and 9 are plain numbers that the queue must hand on unchanged.
// The last argument, 42, comes back as the event's data.
TEST_F(EventQueue, posted_custom_events_keep_fifo_order_with_window_and_control) {
  PostEvent(0x10065, 0, 0);
  PostEvent(0x10000, 7, 2);
  PostEvent(0x10001, 7, 9, 0, 42);
  const auto events = Drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, 0x10065);
  EXPECT_EQ(events[1].kind, 0x10000);
  EXPECT_EQ(events[1].window, 7);
  EXPECT_EQ(events[1].control, 2);
  EXPECT_EQ(events[2].control, 9);
  EXPECT_EQ(events[2].data, 42);
}

// The press is injected between two posted events and must come out between them. Separate queues
// for input and posted events would deliver all three but could change their order. The count of 3
// also shows that a press alone raises one event.
TEST_F(EventQueue, input_and_posted_events_share_one_fifo) {
  const std::int32_t window = OpenWindow(1, 0, 0, 200, 100, u"FORM", WindowCloseBox);
  const std::int32_t surface = CreateSurface(3, window, 0, 0, 100, 100);
  Drain();
  PostEvent(0x10000, window, surface);
  h::InjectMousePress(surface, 1, 1);
  PostEvent(0x10001, window, surface);
  const auto events = Drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, 0x10000);
  EXPECT_EQ(events[1].type, LeftButtonDown);
  EXPECT_EQ(events[2].kind, 0x10001);
}

// Nothing is queued when the wait begins, so the harness runs the step instead of blocking, and
// the event posted by that step ends the same wait. No step is left over afterwards.
TEST_F(EventQueue, wait_runs_a_script_step_when_it_would_block) {
  h::AddScriptStep([] { PostEvent(0x10002, 1, 2); });
  const Event e = WaitEvent();
  EXPECT_EQ(e.kind, 0x10002);
  EXPECT_EQ(h::ScriptStepsLeft(), 0u);
}

TEST_F(EventQueue, wait_with_a_timeout_gives_no_event_when_nothing_comes) {
  // While the harness runs, a wait that would block is handed to it, so the timeout could not be
  // seen to elapse. It is started again below so that teardown finds it running as usual.
  h::StopHarness();  // a real blocking wait
  const Event e = WaitEvent(20);
  EXPECT_EQ(e.kind, NoEvent);
  h::StartHarness({20000, [](const std::string& m) { ADD_FAILURE() << m; }});
}

// A handler runs before its event is handed to the waiting caller, and it may wait for events
// itself. The event that started it is still queued at that time but must not start the handler a
// second time, or the nested loops would never end.
TEST_F(EventQueue, a_handler_bound_to_a_control_runs_inside_a_nested_wait) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t button = CreateButton(10, window, 0, 0, 80, 25, u"OK");
  const std::int32_t other = CreateButton(11, window, 100, 0, 80, 25, u"Abbruch");
  Drain();
  std::vector<std::string> log;
  BindControlEvent(other, [&](const Event&) { log.push_back("handler of the other button"); });
  // The first button's handler runs its own loop. Its own click is still
  // pending then, so that loop takes it first.
  BindControlEvent(button, [&](const Event&) {
    log.push_back("nested loop starts");
    for (;;) {
      const Event e = WaitEvent();
      if (e.kind == 0x10003) break;
      if (e.kind == ControlEvent)
        log.push_back(e.control == button ? "nested loop took the click" : "nested loop took an event");
    }
    log.push_back("nested loop ends");
  });
  // The steps run in this order, one each time a wait finds nothing to do. The first clicks the
  // other button and the second ends the nested loop.
  h::AddScriptStep([&] { h::InjectClick(other, 5, 5); });
  h::AddScriptStep([&] { PostEvent(0x10003, window, 0); });
  // The nested loop has already consumed the first button's click, so the outer wait comes back to
  // an empty queue and needs this event to return.
  h::AddScriptStep([&] { PostEvent(0x10004, window, 0); });
  h::InjectClick(button, 5, 5);
  const Event outer = WaitEvent();
  EXPECT_EQ(outer.kind, 0x10004);
  // The other button's handler logs before the loop receives that click, and the first button's
  // click is logged without a second start of its handler.
  EXPECT_EQ(log, (std::vector<std::string>{"nested loop starts", "nested loop took the click",
                                           "handler of the other button",
                                           "nested loop took an event", "nested loop ends"}));
}

// The event of the other kind must not reach the handler, so the count goes to 1, not 2. After
// UnbindHandler the same kind is posted again and the count stays there.
TEST_F(EventQueue, handlers_bound_to_an_event_kind_run_for_polls_too) {
  int drops = 0;
  const std::int32_t binding = BindEvent(0x10004, [&](const Event&) { ++drops; });
  PostEvent(0x10004, 0, 0);
  PostEvent(0x10005, 0, 0);
  Drain();
  EXPECT_EQ(drops, 1);
  UnbindHandler(binding);
  PostEvent(0x10004, 0, 0);
  Drain();
  EXPECT_EQ(drops, 1);
}

// Only the oldest event is taken, and only when it is of the kind asked
// for; the handlers due run first, also for an event that stays queued.
TEST_F(EventQueue, taking_the_next_event_of_a_kind_leaves_every_other_event_queued) {
  // Both handlers write to one list, so it shows the order in which events were handled as well as
  // how often.
  std::vector<std::int32_t> handled;
  const std::int32_t b1 = BindEvent(0x10004, [&](const Event& e) { handled.push_back(e.kind); });
  const std::int32_t b2 = BindEvent(0x10005, [&](const Event& e) { handled.push_back(e.kind); });
  EXPECT_EQ(TakeNextEventOfKind(0x10004).kind, NoEvent);  // nothing queued
  PostEvent(0x10004, 0, 0, 0, 1);
  PostEvent(0x10004, 0, 0, 0, 2);
  PostEvent(0x10005, 0, 0);
  PostEvent(0x10004, 0, 0, 0, 3);
  // This first take runs the handlers for all four queued events, although it removes only one.
  // That is why the list is complete before the other events are taken.
  const Event first = TakeNextEventOfKind(0x10004);
  EXPECT_EQ(first.kind, 0x10004);
  EXPECT_EQ(first.data, 1);
  EXPECT_EQ(handled, (std::vector<std::int32_t>{0x10004, 0x10004, 0x10005, 0x10004}));
  EXPECT_EQ(TakeNextEventOfKind(0x10004).data, 2);
  EXPECT_EQ(TakeNextEventOfKind(0x10004).kind, NoEvent);  // 0x10005 stands first
  // What is left is the 0x10005 event and the one with data 3. The latter is of the kind asked for
  // but stands behind another, and the call does not look past the front of the queue.
  EXPECT_EQ(PendingEventCount(), 2u);
  const auto rest = Drain();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].kind, 0x10005);
  EXPECT_EQ(rest[1].data, 3);
  // Events whose handlers ran while they were queued are marked as done in effect: draining them
  // later adds nothing to the four entries.
  EXPECT_EQ(handled.size(), 4u);  // no handler ran twice
  UnbindHandler(b1);
  UnbindHandler(b2);
}

// A program that fills its own form must not see those changes as user input, or a change handler
// that sets a control could trigger itself. The test changes each kind of control and fails for
// any event that follows.
TEST_F(EventQueue, changes_made_by_the_program_raise_no_events) {
  const std::int32_t window = OpenWindow(1, 0, 0, 400, 300, u"FORM", WindowCloseBox);
  const std::int32_t edit = CreateEdit(AnyId, window, 0, 0, 100, 20, u"");
  const std::int32_t list = CreatePlainList(AnyId, window, 0, 30, 100, 100);
  const std::int32_t report = CreateReportList(AnyId, window, 110, 30, 100, 100, u"Name", 90);
  const std::int32_t bar = CreateScrollBar(AnyId, window, 0, 150, 200, 16, 1, 319, 20, false);
  const std::int32_t check = CreateCheckBox(AnyId, window, 0, 180, 100, 20, u"Box");
  const std::int32_t combo = CreateComboBox(AnyId, window, 0, 210, 100, 22, Editable);
  for (auto* text : {u"eins", u"zwei", u"drei"}) {
    AddItem(list, -1, text);
    AddItem(report, -1, text);
    AddItem(combo, -1, text);
  }
  // Events from opening the window and filling the lists are dropped here, so only the changes
  // below are judged.
  Drain();
  SetControlText(edit, u"neu");
  SetControlText(list, u"ZWEI");
  SetControlState(report, 2);
  SetControlState(bar, 50);
  // With a range of 1 to 20 and a page of 20 the highest position is 20 - 20 + 1 = 1, so the 50
  // set before is pulled down to 1, again without an event.
  SetScrollBarRange(bar, 1, 20, 20);  // clamps the position
  SetControlState(check, 1);
  SetControlText(combo, u"x");
  SetControlState(combo, 1);
  for (const Event& e : Drain()) ADD_FAILURE() << "event kind " << e.kind << " type " << e.type;
  EXPECT_EQ(GetControlText(edit), u"neu");
  EXPECT_EQ(GetControlState(list), 1);
  EXPECT_EQ(GetControlText(report), u"drei");
  EXPECT_EQ(GetControlState(bar), 1);
}

TEST_F(EventQueue, the_users_changes_raise_content_change) {
  const std::int32_t window = OpenWindow(1, 0, 0, 400, 300, u"FORM", WindowCloseBox);
  const std::int32_t edit = CreateEdit(4, window, 0, 0, 100, 20, u"");
  // Typed text goes to the control with the focus, so the field needs it before the text is
  // injected.
  SetActiveControl(edit);
  Drain();
  h::InjectText(window, u"Ab");
  const auto events = Drain();
  // Two characters typed give two changes, one for each, not one for the whole text.
  EXPECT_EQ(TypesOf(events, edit), (std::vector<std::int32_t>{ContentChange, ContentChange}));
  EXPECT_EQ(GetControlText(edit), u"Ab");
}

TEST_F(EventQueue, setting_a_plain_lists_text_selects_the_first_equal_item_ignoring_case) {
  const std::int32_t window = OpenWindow(1, 0, 0, 200, 200, u"FORM", WindowCloseBox);
  const std::int32_t list = CreatePlainList(AnyId, window, 0, 0, 100, 100);
  for (auto* text : {u"Links", u"Mitte", u"mitte", u"Rechts"}) AddItem(list, -1, text);
  // Both item 1 and item 2 match when case is ignored, and the first one wins. Reading the text
  // back gives the item's own spelling, not the one asked for.
  SetControlText(list, u"MITTE");
  EXPECT_EQ(GetControlState(list), 1);
  EXPECT_EQ(GetControlText(list), u"Mitte");
  // Without a match the old selection is cleared, so the state is -1 and the text is empty instead
  // of keeping item 1.
  SetControlText(list, u"nichts");
  EXPECT_EQ(GetControlState(list), -1);
  EXPECT_EQ(GetControlText(list), u"");
}

TEST_F(EventQueue, a_double_click_in_a_plain_list_is_reported) {
  const std::int32_t window = OpenWindow(1, 0, 0, 200, 200, u"FORM", WindowCloseBox);
  const std::int32_t list = CreatePlainList(AnyId, window, 0, 0, 100, 100);
  AddItem(list, -1, u"eins");
  Drain();
  h::InjectDoubleClick(list, 10, 5);
  const auto types = TypesOf(Drain(), list);
  // A double click also brings other events for the list, so the test searches for the one it
  // needs and does not fix the whole sequence.
  EXPECT_NE(std::find(types.begin(), types.end(), LeftDoubleClick), types.end());
  EXPECT_EQ(GetControlText(list), u"eins");
}

// Shortcuts belong to the window and are looked at before the focused control gets the key. The
// field must therefore keep its text while they fire, and get the key again once no shortcut
// matches.
TEST_F(EventQueue, shortcuts_fire_while_an_edit_field_of_the_window_has_the_focus) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t edit = CreateEdit(AnyId, window, 0, 0, 100, 20, u"abc", Borderless);
  SetActiveControl(edit);
  AddKeyboardShortcut(window, 27, 10000);
  AddKeyboardShortcut(window, 13, 10003);
  AddKeyboardShortcut(window, 37, 10002);
  AddKeyboardShortcut(window, 'V' | ShortcutControl, 77);
  Drain();
  // The key is widened to int because all tuples in the braces need the same type; a plain 'V'
  // would make one with a char. Ctrl is a flag within the key when the shortcut is added, but a
  // separate argument when the key is injected.
  for (auto [vk, mods, command] : {std::tuple{27, 0, 10000}, std::tuple{13, 0, 10003},
                                   std::tuple{37, 0, 10002}, std::tuple{int{'V'}, int{ModifierControl}, 77}}) {
    h::InjectKeyToWindow(window, vk, mods);
    const auto events = Drain();
    ASSERT_EQ(events.size(), 1u) << "key " << vk;
    EXPECT_EQ(events[0].kind, ShortcutEvent);
    EXPECT_EQ(events[0].window, window);
    EXPECT_EQ(events[0].command, command);
  }
  EXPECT_EQ(GetControlText(edit), u"abc") << "a shortcut key does not reach the field";
  // Removal goes by window and key, so the same key then raises no shortcut event.
  RemoveKeyboardShortcut(window, 27);
  h::InjectKeyToWindow(window, 27, 0);
  for (const Event& e : Drain()) EXPECT_NE(e.kind, ShortcutEvent);
  h::InjectKeyToWindow(window, 'V', 0);  // V without Ctrl is typed
  Drain();
  // The letter arrives behind the old text, which shows that the earlier Ctrl+V neither changed
  // the field nor blocked the plain key.
  EXPECT_EQ(GetControlText(edit), u"abcv");
}

TEST_F(EventQueue, a_window_resize_raises_a_size_event_with_the_new_inner_size) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox | WindowSizeable);
  Drain();
  // Ignore keeps the window's position, so only the size changes. Other events may come along,
  // hence the search for one size event of this window.
  ResizeWindow(window, Ignore, Ignore, 640, 480);
  bool sized = false;
  for (const Event& e : Drain()) sized = sized || (e.kind == SizeWindowEvent && e.window == window);
  EXPECT_TRUE(sized);
  EXPECT_EQ(WindowWidth(window), 640);
  EXPECT_EQ(WindowHeight(window), 480);
}

TEST_F(EventQueue, maximise_and_restore_raise_their_events) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 200, u"FORM",
                                         WindowCloseBox | WindowSizeable | WindowMaximized);
  EXPECT_EQ(GetWindowState(window), WindowMaximize);
  // The window opens maximised, and what that raised is dropped here so that it cannot be taken
  // for the result of the later calls.
  Drain();
  SetWindowState(window, WindowNormal);
  bool restored = false;
  for (const Event& e : Drain()) restored = restored || e.kind == RestoreWindowEvent;
  EXPECT_TRUE(restored);
  SetWindowState(window, WindowMaximize);
  bool maximised = false;
  for (const Event& e : Drain()) maximised = maximised || e.kind == MaximizeWindowEvent;
  EXPECT_TRUE(maximised);
}

TEST_F(EventQueue, freeing_a_container_frees_its_controls) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox);
  const std::int32_t box = CreateContainer(AnyId, window, 0, 0, 100, 50, BorderRaised);
  // Parent joins the window and a container into one parent value, so the label belongs to the box
  // and goes with it when the box is freed.
  const std::int32_t label = CreateLabel(AnyId, Parent(window, box), 0, 0, 100, 20, u"[a] - [b]");
  ASSERT_NE(label, 0);
  // A label cannot hold other controls, so the creation gives 0 and makes nothing.
  EXPECT_EQ(CreateLabel(AnyId, Parent(window, label), 0, 0, 10, 10, u"x"), 0)
      << "only containers take controls";
  FreeControl(box);
  EXPECT_FALSE(IsControl(label));
  EXPECT_FALSE(IsControl(box));
}

TEST_F(EventQueue, closing_an_owner_closes_its_tool_windows) {
  const std::int32_t form = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox);
  // The last argument makes the form the owner of the tool window. Any number kept for the tool
  // window or its button is stale once the form has been closed.
  const std::int32_t tool = OpenWindow(2, 0, 0, 100, 100, u"Elemente", WindowTool, form);
  CreateButton(AnyId, tool, 0, 0, 50, 20, u"x");
  CloseWindow(form);
  EXPECT_FALSE(IsWindow(tool));
}

TEST_F(EventQueue, an_id_in_use_replaces_the_control) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox);
  CreateLabel(5, window, 0, 0, 50, 20, u"alt");
  // Creating a control under number 5 again removes the label and returns the same number. Code
  // that holds the 5 then reaches the edit field, as the text read back shows.
  EXPECT_EQ(CreateEdit(5, window, 0, 0, 50, 20, u"neu"), 5);
  EXPECT_EQ(GetControlText(5), u"neu");
  EXPECT_EQ(CreateLabel(6, 99, 0, 0, 50, 20, u"x"), 0) << "no such window";
}

}  // namespace

namespace {

TEST_F(EventQueue, a_pop_up_is_deactivated_when_another_window_is_activated) {
  const std::int32_t form = OpenWindow(1, 0, 0, 300, 200, u"FORM", WindowCloseBox);
  const std::int32_t popup = OpenWindow(AnyId, 50, 50, 102, 52, u"", WindowBorderless);
  h::InjectActivateWindow(popup);
  std::vector<Event> all;
  // Emptying the queue here drops the events of opening and activating the pop-up, so a
  // deactivation found later was caused by activating the form.
  for (Event e = PollEvent(); e.kind != NoEvent; e = PollEvent()) all.push_back(e);
  h::InjectActivateWindow(form);
  bool deactivated = false;
  for (Event e = PollEvent(); e.kind != NoEvent; e = PollEvent())
    deactivated = deactivated || (e.kind == DeactivateWindowEvent && e.window == popup);
  EXPECT_TRUE(deactivated);
}

// The result depends on the order: Home puts the caret before the old text, so x lands in front,
// and End moves it behind, so y lands last. Draining after each key lets it take effect before the
// next letter is typed.
TEST_F(EventQueue, a_key_sent_to_the_focus_puts_the_caret_at_the_end) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t edit = CreateEdit(AnyId, window, 0, 0, 100, 20, u"Wert", Borderless);
  SetActiveControl(edit);
  SendKeyToFocus(36);  // Home
  Drain();
  h::InjectText(window, u"x");
  SendKeyToFocus(35);  // End
  Drain();
  h::InjectText(window, u"y");
  Drain();
  EXPECT_EQ(GetControlText(edit), u"xWerty");
}

}  // namespace

namespace {

// The surface can take the focus because it was created with TakesKeyboard. Moving the focus to
// the edit field afterwards shows that the answer follows the latest call.
TEST_F(EventQueue, the_active_control_is_the_one_given_the_focus) {
  const std::int32_t window = OpenWindow(1, 0, 0, 300, 100, u"FORM", WindowCloseBox);
  const std::int32_t edit = CreateEdit(4, window, 0, 0, 100, 20, u"");
  const std::int32_t surface = CreateSurface(3, window, 0, 30, 100, 50, TakesKeyboard);
  SetActiveControl(surface);
  EXPECT_EQ(GetActiveControl(window), surface);
  SetActiveControl(edit);
  EXPECT_EQ(GetActiveControl(window), edit);
}

}  // namespace

namespace {

// An idle wait sleeps until something happens: one timer of the program's
// own, 300 ms away, wakes it once (a wait that woke itself every 50 ms
// would count six or more).
TEST(IdleWait, a_wait_without_timeout_sleeps_until_something_happens) {
  // This test uses no fixture, since the harness would step in where the wait must really sleep.
  // It therefore starts and shuts down the GUI itself.
  ASSERT_TRUE(platform::InitGui());
  // Events left from the start are worked off first; otherwise they could end or wake the wait
  // before the timer does.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  while (platform::PollEvent().kind != platform::NoEvent) {
  }
  QTimer::singleShot(300, [] { platform::PostEvent(0x10065, 0, 0); });
  const std::uint64_t before = platform::detail::WaitSleepCount();
  const platform::Event e = platform::WaitEvent();
  const std::uint64_t sleeps = platform::detail::WaitSleepCount() - before;
  EXPECT_EQ(e.kind, 0x10065);
  EXPECT_GE(sleeps, 1u);
  // One wake-up besides the timer's is tolerated, as the platform may have work of its own, but
  // regular polling would exceed this limit.
  EXPECT_LE(sleeps, 2u);
  // A wait with a timeout still ends on time without any event.
  EXPECT_EQ(platform::WaitEvent(30).kind, platform::NoEvent);
  platform::ShutdownGui();
}

}  // namespace
