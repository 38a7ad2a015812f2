// The invariants the file layer asserts are checked in the test build: a
// broken rule stops the process at the point where it was broken, not later
// where its damage shows.

#include <gtest/gtest.h>

#include "engine/database.h"
#include "engine/file/journal.h"
#include "engine/table/database_open.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

struct InvariantChecksTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("checks.dbs");
};

TEST_F(InvariantChecksTest, are_active_in_the_test_build) {
#ifdef NDEBUG
  ADD_FAILURE() << "NDEBUG is set: the test build must check the asserted invariants";
#endif
}

// What the write path asserts before every write below the section's start.
TEST_F(InvariantChecksTest, old_contents_count_as_held_once_the_journal_took_them) {
  LayDownDatabase(path, {64}, 4096);
  auto db = OpenHandle(path, 64);
  ASSERT_TRUE(OpenJournal(*db, path));
  ASSERT_EQ(LockDatabase(*db), 0);
  NoteSectionStart(*db);
  const int64_t inside = kFileHeaderSize + 100;
  EXPECT_FALSE(JournalHoldsOldContents(*db, inside, 4)) << "nothing of the section is journalled yet";
  EXPECT_TRUE(JournalHoldsOldContents(*db, kFileHeaderSize + 4096, 4)) << "bytes behind the start are new";
  ASSERT_TRUE(JournalRange(*db, inside, 4));
  EXPECT_TRUE(JournalHoldsOldContents(*db, inside, 4));
  EXPECT_FALSE(JournalHoldsOldContents(*db, inside, 5)) << "one byte more was never journalled";
  UnlockDatabase(*db);
}

#ifndef NDEBUG
using InvariantChecksDeathTest = InvariantChecksTest;

TEST_F(InvariantChecksDeathTest, a_free_area_inside_the_header_stops_the_consolidation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LayDownDatabase(path, {64}, 64);
  auto db = OpenHandle(path, 64);
  db->file.freeAreas.push_back({kFileHeaderSize - 8, 16});  // no code path may put it there
  EXPECT_DEATH(ConsolidateFreeAreas(*db, true), "only areas behind the header");
  db->file.freeAreas.clear();
}

TEST_F(InvariantChecksDeathTest, a_handle_closed_inside_a_lock_section_stops_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LayDownDatabase(path, {64}, 64);
  auto db = OpenHandle(path, 64);
  ASSERT_EQ(LockDatabase(*db), 0);
  EXPECT_DEATH(CloseDatabase(std::move(db), 1), "pairs with an UnlockDatabase before the close");
}
#endif

}  // namespace
