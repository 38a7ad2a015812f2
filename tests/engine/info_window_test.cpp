// The progress window without a user interface: nothing is shown, nothing
// is cancelled, and what the window was told is noted for the tests.

#include <gtest/gtest.h>

#include "engine/table/info_window.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

// Drives the progress window with no user interface attached and compares the notes it leaves with
// the calls that were made. The first test calls the window directly; the second reaches it
// through a query opened with progress. Notes gather outside the window object, and taking them
// also empties them, so the tests take them once to start clean and again to see what their own
// steps added.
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
  // The field stays 0 even after a close, so it does not tell that CloseInfoWindow was called.
  EXPECT_EQ(info.closed, 0);
  const std::vector<InfoWindowNote> notes = TakeInfoWindowNotes();
  ASSERT_EQ(notes.size(), 3u) << "a second close notes nothing";
  EXPECT_EQ(notes[0].call, InfoWindowCall::Open);
  EXPECT_EQ(notes[0].title, u"Spalte löschen");
  EXPECT_EQ(notes[1].call, InfoWindowCall::Update);
  EXPECT_EQ(notes[1].counter, 12);
  EXPECT_EQ(notes[2].call, InfoWindowCall::Close);
}

struct QueryProgressTest : RecordTestBase {};

TEST_F(QueryProgressTest, a_query_run_with_progress_opens_and_closes_its_window_without_updates) {
  MakeTable(u"T", u"A,5");
  // Drops what came before, so that the count of two below belongs to the query alone.
  TakeInfoWindowNotes();
  Recordset* rs = OpenQuery(*db, u"T", u"", 0, 0, true);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  std::vector<InfoWindowNote> notes = TakeInfoWindowNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].call, InfoWindowCall::Open);
  EXPECT_EQ(notes[0].title, u"Abfrage läuft");
  EXPECT_EQ(notes[0].line1, u"Abfrage wird ausgeführt ");
  EXPECT_EQ(notes[1].call, InfoWindowCall::Close);

  // Progress is still asked for; the 1 in place of the 0 before it is what keeps the window away.
  rs = OpenQuery(*db, u"T", u"", 0, 1, true);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  EXPECT_TRUE(TakeInfoWindowNotes().empty()) << "a structure-only open shows no window";
  rs = OpenQuery(*db, u"T", u"", 0, 0, false);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  EXPECT_TRUE(TakeInfoWindowNotes().empty());
}

}  // namespace
