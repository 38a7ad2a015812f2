// The harness itself: scripted dialogs, unexpected dialogs and the time limit.

#include "gui_fixture.h"

#include "platform/gui/dialogs.h"
#include "platform/gui/fonts.h"

#include <thread>

using namespace platform;
namespace h = platform::harness;

namespace {

// Five answers are queued and five dialogs are asked for in the same order, each taking the next
// answer from the script. Any complaint of the harness goes through the callback and fails the
// test.
TEST(Harness, scripted_dialogs_answer_in_order_and_are_recorded) {
  ASSERT_TRUE(InitGui());
  h::StartHarness({5000, [](const std::string& m) { ADD_FAILURE() << m; }});
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Element entfernen"),
                    h::AnswerOpenFile(u"/tmp/a.dbs"), h::AnswerColor(0x00FF00),
                    h::AnswerFont({u"Arial", 12, FontBold}), h::CancelDialog(h::DialogKind::Color)});
  EXPECT_EQ(MessageRequester(u"Element entfernen", u"Soll das Element wirklich gelöscht werden",
                             MessageButtons::YesNo),
            MessageAnswer::Yes);
  EXPECT_EQ(OpenFileRequester(u"Datenbank Öffnen", u"*.dbs", u"Kestrum|*.dbs|Alle Dateien|*.*"),
            u"/tmp/a.dbs");
  EXPECT_EQ(ColorRequester(0), 0x00FF00);
  // Starts as another face and style, so the checks below prove that the scripted choice was
  // written back into the caller's variable.
  FontChoice font{u"Courier", 8, 0};
  EXPECT_TRUE(FontRequester(font));
  EXPECT_EQ(font.face, u"Arial");
  EXPECT_EQ(font.style, FontBold);
  // The cancelled colour dialog gives -1, which differs from the 0 passed in.
  EXPECT_EQ(ColorRequester(0), -1);
  // The record includes the cancelled dialog, hence five entries.
  const auto shown = h::TakeShownDialogs();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].text, u"Soll das Element wirklich gelöscht werden");
  EXPECT_EQ(shown[1].title, u"Datenbank Öffnen");
  h::StopHarness();
  ShutdownGui();
}

TEST(Harness, the_engines_message_boxes_go_through_the_harness) {
  ASSERT_TRUE(InitGui());
  InstallGuiUiHooks();
  h::StartHarness({5000, [](const std::string& m) { ADD_FAILURE() << m; }});
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::No, u"Achtung")});
  EXPECT_EQ(ShowMessage(u"Achtung", u"Datei ist zu groß", MessageButtons::YesNo), MessageAnswer::No);
  // The posted event has to be gone after the pump, which shows that the pump takes events off the
  // queue.
  PostEvent(0x10000, 0, 0);
  PumpPendingEvents();
  EXPECT_EQ(PendingEventCount(), 0u);
  h::StopHarness();
  // Undoes InstallGuiUiHooks before the layer goes down, so the next test starts without hooks.
  ResetUiHooks();
  ShutdownGui();
}

// Expects three failures: a dialog with no script at all, which is answered Ok; a message box
// while an open-file answer is next; and that same answer, still unused when the harness stops.
// The count is therefore checked only after StopHarness.
TEST(Harness, an_unexpected_dialog_fails_naming_its_title_and_text) {
  ASSERT_TRUE(InitGui());
  std::vector<std::string> failures;
  h::StartHarness({5000, [&](const std::string& m) { failures.push_back(m); }});
  EXPECT_EQ(MessageRequester(u"Fehler", u"Unerwartete Parameteranzahl"), MessageAnswer::Ok);
  h::ScriptDialogs({h::AnswerOpenFile(u"x")});
  MessageRequester(u"!!", u"Datenbank nicht gefunden");  // the wrong kind of dialog is next
  h::StopHarness();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[0].find("\"Fehler\""), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("Unerwartete Parameteranzahl"), std::string::npos) << failures[0];
  EXPECT_NE(failures[1].find("Datenbank nicht gefunden"), std::string::npos) << failures[1];
  EXPECT_NE(failures[2].find("not used"), std::string::npos) << failures[2];
  ShutdownGui();
}

// PollEvent does not wait, so this loop ends only when the 50 ms limit stops the process.
void SpinUntilTheLimit() {
  ASSERT_TRUE(InitGui());
  h::StartHarness({50, {}});
  for (;;) PollEvent();
}

// The limit of 5000 ms is long, so the missing script step is what ends the wait.
void BlockWithoutSteps() {
  ASSERT_TRUE(InitGui());
  h::StartHarness({5000, {}});
  WaitEvent();
}

TEST(HarnessDeathTest, a_loop_past_the_time_limit_stops_with_a_failure) {
  // This style runs the test binary anew for the child process instead of only forking it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SpinUntilTheLimit(), ::testing::ExitedWithCode(1), "time limit of 50 ms exceeded");
}

TEST(HarnessDeathTest, a_wait_that_would_block_without_a_step_stops_with_a_failure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message tells this exit apart from the time limit, which also exits with code 1.
  EXPECT_EXIT(BlockWithoutSteps(), ::testing::ExitedWithCode(1), "no script step is left");
}

}  // namespace

namespace {

TEST(Harness, hooks_reached_from_a_worker_thread_show_nothing) {
  ASSERT_TRUE(InitGui());
  InstallGuiUiHooks();
  h::StartHarness({5000, [](const std::string& m) { ADD_FAILURE() << m; }});
  // Both results start with values other than the expected ones, so the worker must have assigned
  // them.
  MessageAnswer answer = MessageAnswer::Yes;
  std::int32_t progress = -1;
  std::thread worker([&] {
    answer = ShowMessage(u"Achtung", u"Frage?", MessageButtons::YesNo);
    progress = OpenProgressWindow({u"t", u"", u"", u"", false});
    PumpPendingEvents();
  });
  // The worker writes to the locals by reference; they may be read only after the join.
  worker.join();
  EXPECT_EQ(answer, MessageAnswer::No);
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(h::TakeShownDialogs().empty());
  h::StopHarness();
  ResetUiHooks();
  ShutdownGui();
}

}  // namespace
