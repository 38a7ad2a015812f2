// The progress window without a user interface: nothing is shown, nothing
// is cancelled, and what the window was told is noted for the tests.

#include <gtest/gtest.h>

#include "engine/table/info_window.h"
#include "platform/core/ui_hooks.h"

namespace {

TEST(InfoWindowHeadless, notes_what_it_was_told_and_never_cancels) {
  platform::ResetUiHooks();
  TakeInfoWindowNotes();
  InfoWindow info;
  info.title = u"Spalte löschen";
  info.line1 = u"Lösche X";
  info.line2 = u"% fertig";
  info.cancelAllowed = 1;
  OpenInfoWindow(info);
  EXPECT_EQ(info.window, 0);
  info.counter = 12;
  UpdateInfoWindow(info);
  CloseInfoWindow(info);
  CloseInfoWindow(info);
  EXPECT_EQ(info.cancelled, 0);
  EXPECT_EQ(info.closed, 0);
  const std::vector<InfoWindowNote> notes = TakeInfoWindowNotes();
  ASSERT_EQ(notes.size(), 3u) << "a second close notes nothing";
  EXPECT_EQ(notes[0].call, InfoWindowCall::Open);
  EXPECT_EQ(notes[0].title, u"Spalte löschen");
  EXPECT_EQ(notes[1].call, InfoWindowCall::Update);
  EXPECT_EQ(notes[1].counter, 12);
  EXPECT_EQ(notes[2].call, InfoWindowCall::Close);
}

}  // namespace
