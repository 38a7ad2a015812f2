// The progress window a query may be run with: opened and closed around
// the run without updates, never for a structure-only open, and not at all
// for a plain OpenQuery.

#include <gtest/gtest.h>

#include "engine/table/info_window.h"
#include "query/statements/open_query.h"
#include "query_fixture.h"

namespace {

using namespace query_test;

struct QueryProgressTest : QueryTest {};

TEST_F(QueryProgressTest, a_query_run_with_progress_opens_and_closes_its_window_without_updates) {
  MakeTable(u"T", u"A,5");
  TakeInfoWindowNotes();
  Recordset* rs = OpenQueryWithProgress(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  std::vector<InfoWindowNote> notes = TakeInfoWindowNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].call, InfoWindowCall::Open);
  EXPECT_EQ(notes[0].title, u"Abfrage läuft");
  EXPECT_EQ(notes[0].line1, u"Abfrage wird ausgeführt ");
  EXPECT_EQ(notes[1].call, InfoWindowCall::Close);

  rs = OpenQueryWithProgress(*db, u"T", u"", 0, 1);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  EXPECT_TRUE(TakeInfoWindowNotes().empty()) << "a structure-only open shows no window";
  rs = OpenQuery(*db, u"T", u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  EXPECT_TRUE(TakeInfoWindowNotes().empty());
}

}  // namespace
