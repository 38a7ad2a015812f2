// What appending costs, counted rather than timed: pages read from the file
// per page that the appends fill, and writes to the file per record.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "platform/core/clock.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

constexpr int kRecords = 10000;

// A text too long for the shared-string tree, one of its own per row.
std::u16string LongText(int i) {
  std::u16string text = u"eine Zeile für sich, die lang genug ist: ";
  for (int rest = i; rest > 0 || text.size() < 48; rest /= 10) text.push_back(static_cast<char16_t>(u'0' + rest % 10));
  return text;
}

struct WriteCountsTest : RecordTestBase {
  // On the real clock a section that runs longer than a second writes what
  // it holds at the timed generation increment: the counts would depend on
  // the machine's speed.
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
  // Appends `count` records of a number and a text each under one lock; the
  // texts shared ones or (`ownTexts`) one of its own per record.
  void AppendUnderOneLock(Recordset& rs, int first, int count, bool ownTexts = false) {
    auto set = std::make_unique<FieldValueSet>();
    set->count = 3;
    set->values[3].type = TypeText;
    set->values[3].state = StatusPresent;
    LockDatabase(*db);
    for (int i = first; i < first + count; ++i) {
      set->values[2] = Int32Value(i);
      set->texts[3] = ownTexts ? LongText(i) : u"Zeile " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      ASSERT_NE(InsertRecordValues(rs, *set), 0) << i;
    }
    UnlockDatabase(*db);
  }
  // Table T with its first ten rows of own texts appended under one lock;
  // null when it cannot be opened.
  Recordset* TableOfTenRows() {
    MakeTable(u"T", u"ID,12,N,5,S,10");
    Recordset* rs = OpenTable(*db, u"T");
    if (rs != nullptr) AppendUnderOneLock(*rs, 0, 10, true);
    return rs;
  }
  // Closes and opens the file again: all `count` rows that the appends of
  // own texts made reached it, in order.
  void ExpectRowsAfterReopening(int count) {
    CloseDatabase(std::move(db), 1);
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    int32_t rows = 0;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      FieldValue v;
      GetFieldValue(*rs, 2, v);
      ASSERT_EQ(PayloadInt32(v), rows) << "row " << rows;
      FieldValue t;
      ASSERT_EQ(GetFieldValue(*rs, 3, t), LongText(rows)) << "row " << rows;
      ++rows;
    }
    EXPECT_EQ(rows, count);
    EXPECT_EQ(HeaderOf(*db, u"T").recordCount, count);
  }
};

TEST_F(WriteCountsTest, a_bulk_append_reads_each_page_at_most_once) {
  MakeTable(u"T", u"ID,12,N,5,S,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  AppendUnderOneLock(*rs, 0, 10);  // the table's first records and its texts
  const int64_t startLength = static_cast<int64_t>(ReadWholeFile(path).size());
  const int64_t loadsBefore = db->file.pageLoads;
  AppendUnderOneLock(*rs, 10, kRecords);
  const int64_t endLength = static_cast<int64_t>(ReadWholeFile(path).size());
  const int64_t pagesFilled = (endLength - 1) / kPageSize - startLength / kPageSize + 1;
  ASSERT_GT(pagesFilled, 10);
  // The page the file ended in may be read once; the pages behind it are
  // made by the writes and never read.
  EXPECT_LE(db->file.pageLoads - loadsBefore, 1) << pagesFilled << " pages filled";
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, kRecords + 10);
}

int64_t physicalWrites = 0;
void CountWrite(Database&, int32_t, const uint8_t*, int32_t) { ++physicalWrites; }

// A short text of its own per row, for the shared-string tree, its digits
// first so that the texts do not come in order.
std::u16string DistinctShortText(int i) {
  std::u16string text = u"T";
  for (int64_t rest = static_cast<int64_t>(i) * 7919 % 1000003; rest > 0 || text.size() < 2; rest /= 10)
    text.push_back(static_cast<char16_t>(u'0' + rest % 10));
  return text + u"-kurz";
}

TEST_F(WriteCountsTest, a_bulk_append_of_distinct_shared_texts_reads_back_few_of_the_pages_it_wrote) {
  MakeTable(u"T", u"N,5,S,10,L,10");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // Enough rows for several batches of held writes: each new text hangs a
  // leaf under a node that an earlier batch may have written.
  constexpr int kRows = 150000;
  auto set = std::make_unique<FieldValueSet>();
  set->count = 3;
  set->values[2].type = TypeText;
  set->values[2].state = StatusPresent;
  set->values[3].type = TypeText;
  set->values[3].state = StatusPresent;
  const int64_t loadsBefore = db->file.pageLoads;
  const uint64_t batchesBefore = static_cast<uint64_t>(db->file.heldBatches);
  LockDatabase(*db);
  for (int i = 0; i < kRows; ++i) {
    set->values[1] = Int32Value(i);
    set->texts[2] = DistinctShortText(i);
    set->texts[3] = LongText(i);
    ASSERT_NE(InsertRecordValues(*rs, *set), 0) << i;
  }
  UnlockDatabase(*db);
  const int64_t pagesWritten = static_cast<int64_t>(ReadWholeFile(path).size()) / kPageSize;
  ASSERT_GE(static_cast<uint64_t>(db->file.heldBatches) - batchesBefore, 4u) << "batches, " << db->file.pageLoads - loadsBefore << " loads of " << pagesWritten << " pages";
  // Pages the first batches gave back come again as leaves hang in them;
  // once most have come back, the section keeps what it writes.
  EXPECT_LT(db->file.pageLoads - loadsBefore, pagesWritten / 2) << pagesWritten << " pages written";
  // Every row reads back with its texts.
  int32_t rows = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    FieldValue t;
    ASSERT_EQ(GetFieldValue(*rs, 2, t), DistinctShortText(rows)) << rows;
    ++rows;
  }
  EXPECT_EQ(rows, kRows);
}


TEST_F(WriteCountsTest, a_bulk_append_under_one_lock_writes_the_file_a_handful_of_times) {
  Recordset* rs = TableOfTenRows();
  ASSERT_TRUE(rs != nullptr);
  physicalWrites = 0;
  SetBeforeWriteHook(CountWrite);
  AppendUnderOneLock(*rs, 10, kRecords, true);
  SetBeforeWriteHook(nullptr);
  EXPECT_LE(physicalWrites, 8) << "for " << kRecords << " records";
  ExpectRowsAfterReopening(kRecords + 10);
}

int64_t journalWrites = 0;
void CountJournalWrite(Database&, int32_t, const uint8_t*, int32_t) { ++journalWrites; }

TEST_F(WriteCountsTest, an_append_in_a_section_of_its_own_journals_once_and_reads_no_old_bytes) {
  Recordset* rs = TableOfTenRows();
  ASSERT_TRUE(rs != nullptr);
  constexpr int kSections = 100;
  journalWrites = 0;
  const int64_t readsBefore = db->file.journal.oldContentReads;
  SetBeforeJournalWriteHook(CountJournalWrite);
  for (int i = 10; i < 10 + kSections; ++i) AppendUnderOneLock(*rs, i, 1, true);
  SetBeforeJournalWriteHook(nullptr);
  // Each section overwrites the table's counters and the last record's
  // link: their old contents reach the journal in one write, taken from the
  // page cache, and one more write commits the section.
  EXPECT_EQ(journalWrites, 2 * kSections);
  EXPECT_EQ(db->file.journal.oldContentReads, readsBefore) << "old contents read from the file";
  ExpectRowsAfterReopening(10 + kSections);
}

// What single-record sections cost, counted over `sections` of them.
struct SectionCosts {
  int64_t fileWrites = 0;
  int64_t journalWrites = 0;
  int64_t pageLoads = 0;
  int64_t oldContentReads = 0;
  int64_t freeAreas = 0;
};

SectionCosts CostOfSingleAppends(WriteCountsTest& test, Recordset& rs, int first, int sections) {
  Database& db = *rs.database;
  SectionCosts costs;
  physicalWrites = 0;
  journalWrites = 0;
  const int64_t loadsBefore = db.file.pageLoads;
  const int64_t readsBefore = db.file.journal.oldContentReads;
  SetBeforeWriteHook(CountWrite);
  SetBeforeJournalWriteHook(CountJournalWrite);
  for (int i = first; i < first + sections; ++i) test.AppendUnderOneLock(rs, i, 1, true);
  SetBeforeJournalWriteHook(nullptr);
  SetBeforeWriteHook(nullptr);
  costs.fileWrites = physicalWrites;
  costs.journalWrites = journalWrites;
  costs.pageLoads = db.file.pageLoads - loadsBefore;
  costs.oldContentReads = db.file.journal.oldContentReads - readsBefore;
  costs.freeAreas = static_cast<int64_t>(db.file.freeAreas.size());
  return costs;
}

TEST_F(WriteCountsTest, a_section_of_one_append_costs_the_same_in_a_small_file_and_a_large_one) {
  Recordset* rs = TableOfTenRows();
  ASSERT_TRUE(rs != nullptr);
  constexpr int kSections = 50;
  const SectionCosts small = CostOfSingleAppends(*this, *rs, 10, kSections);
  // Some hundred pages more behind the same table.
  AppendUnderOneLock(*rs, 10 + kSections, kRecords, true);
  const SectionCosts large = CostOfSingleAppends(*this, *rs, 10 + kSections + kRecords, kSections);
  // Each section writes its record with its text, the last record's link and
  // the counters, journals and commits, and reads no page: nothing of it
  // grows with the file.
  EXPECT_EQ(large.fileWrites, small.fileWrites);
  EXPECT_LE(small.fileWrites, 3 * kSections);
  EXPECT_EQ(large.journalWrites, small.journalWrites);
  EXPECT_EQ(small.journalWrites, 2 * kSections);
  EXPECT_EQ(small.pageLoads, 0);
  EXPECT_EQ(large.pageLoads, 0);
  EXPECT_EQ(small.oldContentReads, 0);
  EXPECT_EQ(large.oldContentReads, 0);
  EXPECT_EQ(large.freeAreas, small.freeAreas);
  ExpectRowsAfterReopening(10 + 2 * kSections + kRecords);
}

}  // namespace

namespace {

using namespace record_test;

// The read clock looks at the clock only when its coarse reading says a
// deadline may have passed; the manual clock is followed exactly.
struct ReadClockTest : RecordTestBase {};

TEST_F(ReadClockTest, the_real_clock_is_looked_at_when_a_deadline_is_due) {
  platform::UseRealClock();
  MakeTable(u"T", u"ID,12,N,5");
  uint8_t byte = 0;
  LockDatabase(*db);
  ReadAt(*db, kFileHeaderSize, &byte, 1);
  const uint8_t beat = LockBytes(path)[kHeaderLockHeartbeat];
  db->file.nextHeartbeat = platform::NowMs() + 3600000;
  ReadAt(*db, kFileHeaderSize, &byte, 1);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], beat) << "not due";
  db->file.nextHeartbeat = platform::NowMs() - 1;
  ReadAt(*db, kFileHeaderSize, &byte, 1);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], static_cast<uint8_t>(beat + 1)) << "due: the heart beats";
  UnlockDatabase(*db);
}

// An append's reads and writes share one coarse reading of the clock; a
// deadline that reading finds due is still met in the same append.
TEST_F(ReadClockTest, an_append_reads_the_clock_once_and_still_beats_when_due) {
  platform::UseRealClock();
  MakeTable(u"T", u"ID,12,N,5");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  auto set = std::make_unique<FieldValueSet>();
  set->count = 2;
  constexpr int kAppends = 200;
  LockDatabase(*db);
  db->file.nextHeartbeat = platform::NowMs() + 3600000;
  db->file.nextGenerationBump = platform::NowMs() + 3600000;
  const uint8_t beat = LockBytes(path)[kHeaderLockHeartbeat];
  const int64_t readsBefore = db->file.coarseClockReads;
  for (int i = 0; i < kAppends; ++i) {
    set->values[2] = Int32Value(i);
    ASSERT_NE(InsertRecordValues(*rs, *set), 0) << i;
  }
  EXPECT_LE(db->file.coarseClockReads - readsBefore, kAppends) << "one reading per append";
  EXPECT_GE(db->file.coarseClockReads - readsBefore, kAppends / 2);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], beat) << "not due";
  // Due now: the next append beats, although the one before found nothing
  // due for the looks that followed its reading.
  db->file.nextHeartbeat = platform::NowMs() - 1;
  set->values[2] = Int32Value(kAppends);
  ASSERT_NE(InsertRecordValues(*rs, *set), 0);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], static_cast<uint8_t>(beat + 1)) << "due: the heart beats";
  UnlockDatabase(*db);
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, kAppends + 1);
}

// A walk's move looks at the clock once for the head of the record it
// leaves and the record it reaches, and a heartbeat that falls due between
// two moves beats at the next one.
TEST_F(ReadClockTest, a_walk_reads_the_clock_once_per_move_and_still_beats_when_due) {
  StartManualClock();
  MakeTable(u"T", u"ID,12,N,5");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  auto set = std::make_unique<FieldValueSet>();
  set->count = 2;
  constexpr int kRows = 300;
  LockDatabase(*db);
  for (int i = 0; i < kRows; ++i) {
    set->values[2] = Int32Value(i);
    ASSERT_NE(InsertRecordValues(*rs, *set), 0) << i;
  }
  UnlockDatabase(*db);
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "under the lock" : "without the lock");
    if (locked) LockDatabase(*db);
    db->file.nextHeartbeat = platform::NowMs() + 3600000;
    ASSERT_NE(MoveFirst(rs), 0);
    const int64_t readsBefore = db->file.coarseClockReads;
    int moves = 0;
    while (moves < kRows / 2 && MoveNext(*rs) != 0) ++moves;
    ASSERT_EQ(moves, kRows / 2);
    // The first move reads the head of the record MoveFirst stood on, which
    // no move has read into the record buffer yet.
    EXPECT_LE(db->file.coarseClockReads - readsBefore, moves + 1) << "one reading per move";
    const uint8_t beat = LockBytes(path)[kHeaderLockHeartbeat];
    const int8_t generation = db->file.lastGeneration;
    db->file.nextHeartbeat = platform::NowMs() - 1;
    ASSERT_NE(MoveNext(*rs), 0);
    // The holder beats; a reader without the lock looks at the generation
    // and sets its next look.
    if (locked) EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], static_cast<uint8_t>(beat + 1)) << "due: the heart beats";
    EXPECT_GT(db->file.nextHeartbeat, platform::NowMs()) << "the due look was made";
    EXPECT_EQ(db->file.lastGeneration, generation);
    int rest = 0;
    while (MoveNext(*rs) != 0) ++rest;
    EXPECT_EQ(rest, kRows - kRows / 2 - 2) << "the walk goes on to its end";
    if (locked) UnlockDatabase(*db);
  }
}

TEST_F(ReadClockTest, a_manual_clock_is_followed_to_the_millisecond) {
  StartManualClock();
  uint8_t byte = 0;
  LockDatabase(*db);
  ReadAt(*db, kFileHeaderSize, &byte, 1);
  const uint8_t beat = LockBytes(path)[kHeaderLockHeartbeat];
  db->file.nextHeartbeat = platform::NowMs() + 1;
  platform::AdvanceManualClock(1);
  ReadAt(*db, kFileHeaderSize, &byte, 1);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], static_cast<uint8_t>(beat + 1));
  UnlockDatabase(*db);
}

}  // namespace
