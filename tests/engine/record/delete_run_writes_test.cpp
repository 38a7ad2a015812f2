// A run of deletes under one lock, counted: the links that unlink the
// records reach the file a page at a time, not one 4-byte write each, and a
// kill at any of those writes leaves every record either still linked or
// gone, the chain whole. A run along a walk through a file larger than the
// stretch a walk keeps behind it keeps that stretch in memory, not the
// file, and stays all or nothing under a kill.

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

Recordset* OpenT(Database& db) { return OpenTableByName(db, u"T", u"", 0, 0); }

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

// Records of about 1,950 bytes (N and 238 empty number columns), eight to
// a page: a file of many pages from few records.
constexpr int kWideRecords = 13000;
constexpr int32_t kWalkKeptPages = 1024;  // what a walk keeps behind it

std::u16string WideColumns() {
  std::u16string columns = u"ID,12,N,5";
  for (int i = 1; i <= 238; ++i) columns += u",C" + std::u16string(1, static_cast<char16_t>(u'A' + i / 26)) +
                                            std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u",8";
  return columns;
}

// The N of every record left after DeleteEveryTenth on `count` records.
std::vector<int32_t> LeftAfterRun(int count) {
  std::vector<int32_t> left;
  for (int32_t n = 0; n < count; ++n) {
    if ((n + 1) % kDeleteEvery != 0) left.push_back(n);
  }
  return left;
}

// What the next process finds after DeleteEveryTenth on `copy` was killed
// before its write `k`: the chain's values and the table's count.
struct Survivor {
  bool opened = false;
  std::vector<int32_t> values;
  int32_t recordCount = -1;
};

Survivor KilledRun(const std::u16string& copy, int k) {
  Survivor left;
  EXPECT_EQ(RunChild(copy, DeleteEveryTenth, {k, -1, 0}), -1) << "the child was killed";
  auto survivor = OpenDatabase(copy, 0, 1);
  if (survivor == nullptr) return left;
  if (Recordset* rs = OpenT(*survivor)) {
    left.opened = true;
    left.values = Values(*rs);
    left.recordCount = rs->recordCount;
    CloseRecordset(rs);
  }
  CloseDatabase(std::move(survivor), 1);
  return left;
}

struct DeleteRunWritesTest : RecordTestBase {
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
  void FillWide(int count) {
    MakeTable(u"T", WideColumns());
    Fill(count, false);
  }
  // A table of `count` records whose N is 0, 1, 2, ...
  void Fill(int count, bool makeTable = true) {
    if (makeTable) MakeTable(u"T", u"ID,12,N,5");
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

TEST_F(DeleteRunWritesTest, a_run_of_deletes_along_a_long_walk_keeps_a_stretch_of_pages_not_the_file) {
  FillWide(kWideRecords);
  const int64_t pages = static_cast<int64_t>(ReadWholeFile(path).size()) / kPageSize;
  ASSERT_GT(pages, kWalkKeptPages + 400) << "the walk must pass more pages than it keeps";
  const int64_t freshBefore = db->file.pagePool.fresh;
  const int64_t batchesBefore = db->file.heldBatches;
  DeleteEveryTenth(*db);
  // The batch goes to the file once per stretch the walk passes, not once
  // per page it frees (beside the batches of the recordset's open and close,
  // which write the table's use count, and the release's).
  EXPECT_LE(db->file.heldBatches - batchesBefore, pages / kWalkKeptPages + 3);
  // The stretch behind the walk, its read-ahead and a few pages of the
  // table's blocks; the pages the deletes wrote in gave their buffers back
  // once their links were written.
  EXPECT_LE(db->file.cachedPages, kWalkKeptPages + 40) << "of " << pages << " pages";
  EXPECT_LE(db->file.pagePool.fresh - freshBefore, kWalkKeptPages + 40) << "fresh buffers for " << pages << " pages";
  Recordset* rs = OpenT(*db);
  ASSERT_TRUE(rs != nullptr);
  EXPECT_EQ(Values(*rs), LeftAfterRun(kWideRecords));
  EXPECT_EQ(rs->recordCount, static_cast<int32_t>(LeftAfterRun(kWideRecords).size()));
  CloseRecordset(rs);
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
    const Survivor left = KilledRun(CopyOf(folder, base, copies), k);
    ASSERT_TRUE(left.opened);
    // Every record that was not to be deleted is there, in order; a record
    // to be deleted is there or gone; the count is never above the chain.
    const std::vector<int32_t>& values = left.values;
    std::set<int32_t> seen(values.begin(), values.end());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    for (int32_t n = 0; n < kSmall; ++n) {
      if ((n + 1) % kDeleteEvery != 0) {
        EXPECT_TRUE(seen.count(n)) << "record " << n << " lost";
      }
    }
    EXPECT_LE(left.recordCount, static_cast<int32_t>(values.size()));
  }
}

// The batch that the walk writes when it passes the pages the deletes wrote
// in is one more release inside the same section: a kill at a write before
// the section's commit leaves every record, one after it none of the
// deleted ones. Killed at a sample of the writes, spread over the run.
struct DeleteRunKillTest : DeleteRunWritesTest {};

TEST_F(DeleteRunKillTest, a_run_of_deletes_along_a_long_walk_killed_at_its_writes_is_undone_whole) {
  constexpr int kRecordsHere = 10000;
  FillWide(kRecordsHere);
  CloseDatabase(std::move(db), 1);
  const std::u16string base = folder.File("base.dbs");
  std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));
  int copies = 0;
  const std::u16string measured = CopyOf(folder, base, copies);
  const int writes = RunChild(measured, DeleteEveryTenth, {});
  std::filesystem::remove(std::filesystem::path(measured));
  ASSERT_GT(writes, 40);
  std::vector<int32_t> all(kRecordsHere);
  for (int32_t n = 0; n < kRecordsHere; ++n) all[static_cast<size_t>(n)] = n;
  const std::vector<int32_t> after = LeftAfterRun(kRecordsHere);
  constexpr int kSamples = 24;
  std::set<int> points = {1, 2, writes - 1, writes};
  for (int s = 1; s < kSamples; ++s) points.insert(1 + static_cast<int>(int64_t{writes - 1} * s / kSamples));
  int undone = 0;
  for (const int k : points) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::u16string copy = CopyOf(folder, base, copies);
    const Survivor left = KilledRun(copy, k);
    ASSERT_TRUE(left.opened);
    const bool old = left.values == all;
    EXPECT_TRUE(old || left.values == after) << left.values.size() << " records left";
    EXPECT_EQ(left.recordCount, static_cast<int32_t>(left.values.size()));
    undone += old ? 1 : 0;
    std::filesystem::remove(std::filesystem::path(copy));
  }
  EXPECT_GE(undone, kSamples - 2) << "kills inside the section leave it undone";
}

}  // namespace
