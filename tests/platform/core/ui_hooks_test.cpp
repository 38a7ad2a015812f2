/*
 * Checks message boxes and event pumping without a real window, first with scripted answers and
 * defaults, then with installed hooks. Each test begins with ResetUiHooks, because the script, the
 * recorded messages and the hooks outlive a test.
 */
#include "platform/core/ui_hooks.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(HeadlessMessages, scripted_answers_are_used_in_order_then_defaults) {
  ResetUiHooks();
  ScriptMessageAnswers({MessageAnswer::Yes});
  EXPECT_EQ(ShowMessage(u"Achtung", u"Frage?", MessageButtons::YesNo), MessageAnswer::Yes);
  // The one scripted answer is used up, so a yes-or-no question falls back to No.
  EXPECT_EQ(ShowMessage(u"Achtung", u"Noch eine?", MessageButtons::YesNo), MessageAnswer::No);
  EXPECT_EQ(ShowMessage(u"Fehler", u"Text"), MessageAnswer::Ok);
  auto shown = TakeShownMessages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, u"Frage?");
  EXPECT_EQ(shown[2].title, u"Fehler");
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST(HeadlessMessages, an_installed_hook_replaces_the_default) {
  ResetUiHooks();
  int calls = 0;
  SetUiHooks({[&](std::u16string_view, std::u16string_view, MessageButtons) {
                ++calls;
                return MessageAnswer::Yes;
              },
              [&] { ++calls; }});
  EXPECT_EQ(ShowMessage(u"t", u"x", MessageButtons::YesNo), MessageAnswer::Yes);
  PumpPendingEvents();
  // One call from ShowMessage and one from PumpPendingEvents.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(TakeShownMessages().empty());
  ResetUiHooks();
}
