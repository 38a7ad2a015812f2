// A run of deletes under one lock, counted: the links that unlink the
// records reach the file a page at a time, not one 4-byte write each, and a
// kill at any of those writes leaves every record either still linked or
// gone, the chain whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "kill_child.h"
#include "record_test_support.h"

namespace {

using namespace record_test;
using namespace kill_child;

constexpr int kRecords = 3000;
constexpr int kDeleteEvery = 10;

Recordset* OpenT(Database& db) { return OpenQuery(db, u"T", u"", 0, 0, false); }

// The N values of the chain, walked from the first record.
std::vector<int32_t> Values(Recordset& rs) {
  std::vector<int32_t> values;
  for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
    FieldValue v;
    GetFieldValue(rs, 2, v);
    values.push_back(PayloadInt32(v));
  }
  return values;
}

// Deletes every 10th record of the walk under one lock.
void DeleteEveryTenth(Database& db) {
  Recordset* rs = OpenT(db);
  if (rs == nullptr) _exit(251);
  LockDatabase(db);
  int position = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    if (++position % kDeleteEvery == 0) DeleteRecord(*rs, 0);
  }
  UnlockDatabase(db);
  CloseRecordset(rs);
}

int64_t physicalWrites = 0;
void CountWrite(Database&, int32_t, const uint8_t*, int32_t) { ++physicalWrites; }

struct DeleteRunWritesTest : RecordTestBase {
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
  // A table of `count` records whose N is 0, 1, 2, ...
  void Fill(int count) {
    MakeTable(u"T", u"ID,12,N,5");
    Recordset* rs = OpenT(*db);
    ASSERT_TRUE(rs != nullptr);
    auto set = std::make_unique<FieldValueSet>();
    set->count = 2;
    LockDatabase(*db);
    for (int i = 0; i < count; ++i) {
      set->values[2] = Int32Value(i);
      ASSERT_NE(InsertRecordValues(*rs, *set), 0) << i;
    }
    UnlockDatabase(*db);
    CloseRecordset(rs);
  }
};

TEST_F(DeleteRunWritesTest, a_run_of_deletes_writes_its_links_a_page_at_a_time) {
  Fill(kRecords);
  const int64_t startLength = static_cast<int64_t>(ReadWholeFile(path).size());
  physicalWrites = 0;
  SetBeforeWriteHook(CountWrite);
  DeleteEveryTenth(*db);
  SetBeforeWriteHook(nullptr);
  const int64_t pages = startLength / kPageSize + 1;
  const int deletes = kRecords / kDeleteEvery;
  // One write per page of links, and a few for the counters and the header.
  EXPECT_LE(physicalWrites, pages + 8) << deletes << " deletes in a file of " << pages << " pages";
  Recordset* rs = OpenT(*db);
  ASSERT_TRUE(rs != nullptr);
  const std::vector<int32_t> values = Values(*rs);
  ASSERT_EQ(values.size(), static_cast<size_t>(kRecords - deletes));
  for (size_t k = 0; k < values.size(); ++k) {
    const int32_t expected = static_cast<int32_t>(k + k / (kDeleteEvery - 1));
    ASSERT_EQ(values[k], expected) << k;
  }
  EXPECT_EQ(rs->recordCount, kRecords - deletes);
}

int64_t journalBytes = 0;
void CountJournalBytes(Database&, int32_t, const uint8_t*, int32_t length) { journalBytes += length; }

TEST_F(DeleteRunWritesTest, a_run_of_deletes_journals_only_the_bytes_it_changes) {
  Fill(kRecords);
  const int64_t fileLength = static_cast<int64_t>(ReadWholeFile(path).size());
  const int64_t readsBefore = db->file.journal.oldContentReads;
  journalBytes = 0;
  SetBeforeJournalWriteHook(CountJournalBytes);
  DeleteEveryTenth(*db);
  SetBeforeJournalWriteHook(nullptr);
  const int deletes = kRecords / kDeleteEvery;
  // A link of a few bytes per delete with its record head, the table's
  // counters once, the segment's head and the commit; the bytes between
  // the links that a page's one write carries along do not change.
  EXPECT_LE(journalBytes, deletes * 24 + 1024) << deletes << " deletes in a file of " << fileLength << " bytes";
  EXPECT_EQ(db->file.journal.oldContentReads, readsBefore) << "old contents read from the file";
}

TEST_F(DeleteRunWritesTest, a_run_of_deletes_killed_at_any_write_keeps_the_chain_whole) {
  constexpr int kSmall = 200;
  Fill(kSmall);
  CloseDatabase(std::move(db), 1);
  const std::u16string base = folder.File("base.dbs");
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));
  int copies = 0;
  const int writes = RunChild(CopyOf(folder, base, copies), DeleteEveryTenth, {});
  ASSERT_GT(writes, 0);
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::u16string copy = CopyOf(folder, base, copies);
    ASSERT_EQ(RunChild(copy, DeleteEveryTenth, {k, -1, 0}), -1);
    auto survivor = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(survivor != nullptr);
    Recordset* rs = OpenT(*survivor);
    ASSERT_TRUE(rs != nullptr);
    // Every record that was not to be deleted is there, in order; a record
    // to be deleted is there or gone; the count is never above the chain.
    const std::vector<int32_t> values = Values(*rs);
    std::set<int32_t> seen(values.begin(), values.end());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    for (int32_t n = 0; n < kSmall; ++n) {
      if ((n + 1) % kDeleteEvery != 0) {
        EXPECT_TRUE(seen.count(n)) << "record " << n << " lost";
      }
    }
    EXPECT_LE(rs->recordCount, static_cast<int32_t>(values.size()));
    CloseRecordset(rs);
    CloseDatabase(std::move(survivor), 1);
  }
}

}  // namespace
