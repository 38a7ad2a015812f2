// Deleting finds the record before the deleted one without walking the
// chain from the first record: a walk remembers where it came from, and the
// handle keeps a map of predecessors. What is remembered is checked in the
// file before a link is written, so a memory made stale by another
// recordset, another handle or a change by hand never unlinks a wrong record.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "record_fixture.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

struct DeletePredecessorTest : RecordTestBase {
  void SetUp() override {
    RecordTestBase::SetUp();
    StartManualClock();
  }
  Recordset* Table(const std::u16string& name) {
    MakeTable(name, u"ID,12,N,5");
    return OpenTable(*db, name);
  }
  std::vector<int32_t> AddRows(Recordset& rs, int n) {
    std::vector<int32_t> positions;
    LockDatabase(*db);
    for (int i = 0; i < n; ++i) positions.push_back(AddRecord(rs));
    UnlockDatabase(*db);
    return positions;
  }
  // The auto-numbers of the chain, walked from the first record.
  static std::vector<int32_t> Ids(Recordset& rs) {
    std::vector<int32_t> ids;
    for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
      FieldValue v;
      GetFieldValue(rs, 1, v);
      ids.push_back(PayloadInt32(v));
    }
    return ids;
  }
  static std::vector<int32_t> Range(int from, int to, int skipEvery = 0) {
    std::vector<int32_t> ids;
    for (int i = from; i <= to; ++i)
      if (skipEvery == 0 || i % skipEvery != 0) ids.push_back(i);
    return ids;
  }
  // Deletes the current record, and how many record reads that took.
  int64_t CountedDelete(Recordset& rs, int32_t keepHeader) {
    const int64_t before = db->record.recordReads;
    db->lastError = 0;
    DeleteRecord(rs, keepHeader);
    EXPECT_EQ(db->lastError, 0);
    return db->record.recordReads - before;
  }
  // Walks the table and deletes every 10th record; the most reads a delete
  // took. `forget` makes every delete find its predecessor afresh.
  int64_t DeleteEveryTenth(Recordset& rs, bool forget) {
    int64_t most = 0;
    int n = 0;
    LockDatabase(*db);
    for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) {
      if (++n % 10 != 0) continue;
      if (forget) {
        db->record.predecessors = PredecessorMap{};
        ++db->record.chainEdits;
      }
      most = std::max(most, CountedDelete(rs, 0));
    }
    UnlockDatabase(*db);
    return most;
  }
};

TEST_F(DeletePredecessorTest, reads_per_delete_do_not_grow_with_the_table) {
  Recordset* small = Table(u"Small");
  Recordset* large = Table(u"Large");
  ASSERT_TRUE(small != nullptr && large != nullptr);
  AddRows(*small, 1000);
  AddRows(*large, 10000);
  const int64_t smallReads = DeleteEveryTenth(*small, false);
  const int64_t largeReads = DeleteEveryTenth(*large, false);
  EXPECT_EQ(smallReads, largeReads) << "reads per delete, 1,000 against 10,000 records";
  EXPECT_LE(largeReads, 4) << "the record, the last record's link and the predecessor's head";
  EXPECT_EQ(Ids(*small), Range(1, 1000, 10));
  EXPECT_EQ(Ids(*large), Range(1, 10000, 10));
  EXPECT_EQ(HeaderOf(*db, u"Large").recordCount, 9000);
}

TEST_F(DeletePredecessorTest, a_remembered_predecessor_writes_the_bytes_a_walk_writes) {
  // The same deletes once with what the walk remembers and once with every
  // predecessor found by a walk from the first record: the files agree.
  platform::UseManualLocalTime(kFixedLocalTime);
  CloseDatabase(std::move(db), 1);
  std::vector<std::vector<uint8_t>> files;
  for (bool forget : {false, true}) {
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    Recordset* rs = Table(u"T");
    ASSERT_TRUE(rs != nullptr);
    AddRows(*rs, 500);
    DeleteEveryTenth(*rs, forget);
    EXPECT_EQ(Ids(*rs), Range(1, 500, 10));
    CloseDatabase(std::move(db), 1);
    files.push_back(ReadWholeFile(path));
  }
  ASSERT_GT(files[0].size(), 70000u);
  EXPECT_TRUE(files[0] == files[1]) << "the files differ";
}

TEST_F(DeletePredecessorTest, deleting_after_move_last_repeatedly_reads_the_chain_once) {
  Recordset* rs = Table(u"T");
  ASSERT_TRUE(rs != nullptr);
  AddRows(*rs, 300);
  LockDatabase(*db);
  std::vector<int64_t> reads;
  for (int i = 0; i < 300; ++i) {
    ASSERT_NE(MoveLast(rs), 0);
    reads.push_back(CountedDelete(*rs, 0));
  }
  UnlockDatabase(*db);
  EXPECT_EQ(MoveFirst(rs), 0);
  const TableHeader h = HeaderOf(*db, u"T");
  EXPECT_EQ(h.firstRecord, 0);
  EXPECT_EQ(h.lastRecord, 0);
  EXPECT_EQ(h.recordCount, 0);
  EXPECT_GE(reads[0], 299) << "the first delete walks the chain once";
  for (size_t i = 1; i < reads.size(); ++i) ASSERT_LE(reads[i], 4) << "delete " << i;
}

// One change of a six-record table (ids 1..6 at p[0]..p[5]) and what the
// chain holds afterwards.
struct DeleteCase {
  const char* name;
  int standOn;       // the record the cursor stands on when it deletes (0-based)
  bool byWalk;       // reached by MoveFirst and MoveNext, else set by hand
  int32_t keepHeader;
  std::vector<int32_t> idsAfter;
};

TEST_F(DeletePredecessorTest, first_middle_last_by_walk_or_by_hand_with_or_without_the_head) {
  const DeleteCase cases[] = {
      {"first by walk", 0, true, 0, {2, 3, 4, 5, 6}},
      {"first by hand", 0, false, 1, {2, 3, 4, 5, 6}},
      {"middle by walk", 3, true, 0, {1, 2, 3, 5, 6}},
      {"middle by hand", 3, false, 0, {1, 2, 3, 5, 6}},
      {"middle by walk, head kept", 2, true, 1, {1, 2, 4, 5, 6}},
      {"last by walk", 5, true, 0, {1, 2, 3, 4, 5}},
      {"last by hand, head kept", 5, false, 1, {1, 2, 3, 4, 5}},
  };
  int table = 0;
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recordset* rs = Table(u"T" + std::u16string(1, static_cast<char16_t>(u'a' + table++)));
    ASSERT_TRUE(rs != nullptr);
    const auto p = AddRows(*rs, 6);
    if (c.byWalk) {
      MoveFirst(rs);
      for (int i = 0; i < c.standOn; ++i) MoveNext(*rs);
    } else {
      rs->cursor = p[static_cast<size_t>(c.standOn)];
    }
    ASSERT_EQ(rs->cursor, p[static_cast<size_t>(c.standOn)]);
    CountedDelete(*rs, c.keepHeader);
    const int32_t deleted = p[static_cast<size_t>(c.standOn)];
    EXPECT_EQ(BytesAt(*db, deleted + 4, 1)[0] & 1, c.keepHeader != 0 ? 1 : 0) << "the kept head";
    EXPECT_EQ(IsFree(*db, deleted, 13), c.keepHeader == 0);
    EXPECT_EQ(IsFree(*db, deleted + 5, 8), true);
    // The walk goes on behind the deleted record, and a second delete there
    // uses what the first one learnt.
    const int32_t after = MoveNext(*rs);
    if (c.standOn < 5) {
      EXPECT_EQ(after, p[static_cast<size_t>(c.standOn) + 1]);
      const int64_t reads = CountedDelete(*rs, c.keepHeader);
      EXPECT_LE(reads, 4);
      std::vector<int32_t> expected = c.idsAfter;
      expected.erase(std::find(expected.begin(), expected.end(), c.standOn + 2));
      EXPECT_EQ(Ids(*rs), expected);
    } else {
      EXPECT_EQ(after, 0);
      EXPECT_EQ(Ids(*rs), c.idsAfter);
    }
    const TableHeader h = HeaderOf(*db, rs->source);
    EXPECT_EQ(h.recordCount, static_cast<int32_t>(Ids(*rs).size()));
  }
}

TEST_F(DeletePredecessorTest, the_only_record_empties_the_chain_and_the_next_append_starts_it_again) {
  Recordset* rs = Table(u"T");
  ASSERT_TRUE(rs != nullptr);
  for (int32_t keepHeader : {0, 1}) {
    AddRows(*rs, 1);
    ASSERT_NE(MoveFirst(rs), 0);
    CountedDelete(*rs, keepHeader);
    TableHeader h = HeaderOf(*db, u"T");
    EXPECT_EQ(h.firstRecord, 0);
    EXPECT_EQ(h.lastRecord, 0);
    EXPECT_EQ(h.recordCount, 0);
    EXPECT_EQ(MoveNext(*rs), 0);
  }
  const auto p = AddRows(*rs, 2);
  rs->cursor = p[1];
  CountedDelete(*rs, 0);
  EXPECT_EQ(ReadI32(BytesAt(*db, p[0], 4).data()), 0);
  EXPECT_EQ(Ids(*rs), (std::vector<int32_t>{3}));
}

TEST_F(DeletePredecessorTest, appends_between_walk_and_delete_keep_the_map_true) {
  Recordset* rs = Table(u"T");
  ASSERT_TRUE(rs != nullptr);
  Recordset* other = OpenTable(*db, u"T");
  ASSERT_TRUE(other != nullptr);
  const auto p = AddRows(*rs, 20);
  LockDatabase(*db);
  // The map is learnt once; appends through another recordset and deletes
  // by hand-set cursors keep it; each delete then reads no chain.
  rs->cursor = p[10];
  CountedDelete(*rs, 0);
  std::vector<int32_t> q = AddRows(*other, 3);  // ids 21..23
  for (int32_t at : {p[11], q[0], q[2], p[0], p[19]}) {
    rs->cursor = at;
    EXPECT_LE(CountedDelete(*rs, 0), 4) << at;
  }
  UnlockDatabase(*db);
  std::vector<int32_t> expected = Range(2, 22);
  for (int32_t gone : {11, 12, 20, 21}) expected.erase(std::find(expected.begin(), expected.end(), gone));
  EXPECT_EQ(Ids(*rs), expected);
  CloseRecordset(other);
}

TEST_F(DeletePredecessorTest, a_record_deleted_by_another_recordset_under_the_walk) {
  Recordset* rs = Table(u"T");
  ASSERT_TRUE(rs != nullptr);
  Recordset* other = OpenTable(*db, u"T");
  ASSERT_TRUE(other != nullptr);
  const auto p = AddRows(*rs, 6);
  // The walk stands on the third record; the other recordset deletes it (the
  // head stays); the walk moves past it and deletes the fourth.
  MoveFirst(rs);
  MoveNext(*rs);
  MoveNext(*rs);
  other->cursor = p[2];
  CountedDelete(*other, 0);
  EXPECT_EQ(MoveNext(*rs), p[3]);
  CountedDelete(*rs, 0);
  EXPECT_EQ(Ids(*rs), (std::vector<int32_t>{1, 2, 5, 6}));
  // The other recordset's walk remembered the predecessor of the fifth
  // record; this one's delete of the second makes that memory stale.
  MoveFirst(other);
  MoveNext(*other);
  MoveNext(*other);  // the fifth record, reached from the second
  rs->cursor = p[1];
  CountedDelete(*rs, 0);
  CountedDelete(*other, 0);
  EXPECT_EQ(Ids(*rs), (std::vector<int32_t>{1, 6}));
  CloseRecordset(other);
}

TEST_F(DeletePredecessorTest, a_predecessor_changed_by_hand_behind_the_counters_is_not_written) {
  // Changes that leave the table's counters as they were: the predecessor
  // the walk remembered no longer links to the record, or is deleted. The
  // delete finds the true predecessor and writes nothing into the old one.
  struct Case {
    const char* name;
    bool markDeleted;
  };
  for (const Case& c : {Case{"unlinked and marked deleted", true}, Case{"unlinked only", false}}) {
    SCOPED_TRACE(c.name);
    Recordset* rs = Table(c.markDeleted ? u"A" : u"B");
    ASSERT_TRUE(rs != nullptr);
    const auto p = AddRows(*rs, 5);
    MoveFirst(rs);
    MoveNext(*rs);
    MoveNext(*rs);
    MoveNext(*rs);  // the fourth, reached from the third
    ASSERT_EQ(rs->cursor, p[3]);
    // The third record leaves the chain by hand.
    SetNext(*db, p[1], p[3]);
    if (c.markDeleted) {
      std::vector<uint8_t> flags = BytesAt(*db, p[2] + 4, 1);
      flags[0] |= 1;
      WriteAt(*db, p[2] + 4, flags.data(), 1);
    } else {
      SetNext(*db, p[2], p[4] + 1000);
    }
    const std::vector<uint8_t> third = BytesAt(*db, p[2], 13);
    CountedDelete(*rs, 0);
    EXPECT_EQ(BytesAt(*db, p[2], 13), third) << "nothing written into the record outside the chain";
    EXPECT_EQ(ReadI32(BytesAt(*db, p[1], 4).data()), p[4]);
    EXPECT_EQ(Ids(*rs), (std::vector<int32_t>{1, 2, 5}));
  }
}

TEST_F(DeletePredecessorTest, another_handle_appended_and_deleted_between_walk_and_delete) {
  Recordset* rs = Table(u"T");
  ASSERT_TRUE(rs != nullptr);
  const auto p = AddRows(*rs, 8);
  auto second = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(second != nullptr);
  Recordset* there = OpenTable(*second, u"T");
  ASSERT_TRUE(there != nullptr);

  // This walk stands on the fifth record, reached from the fourth; the other
  // handle deletes the fourth and appends two records.
  MoveFirst(rs);
  for (int i = 0; i < 4; ++i) MoveNext(*rs);
  ASSERT_EQ(rs->cursor, p[4]);
  there->cursor = p[3];
  DeleteRecord(*there, 0);
  EXPECT_EQ(second->lastError, 0);
  AddRecord(*there);
  AddRecord(*there);
  db->lastError = 0;
  DeleteRecord(*rs, 0);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(ReadI32(BytesAt(*db, p[2], 4).data()), p[5]) << "the third links to the sixth";
  EXPECT_EQ(Ids(*rs), (std::vector<int32_t>{1, 2, 3, 6, 7, 8, 9, 10}));

  // This handle's map, learnt now, meets the other handle's next deletes.
  rs->cursor = p[6];
  DeleteRecord(*rs, 0);
  there->cursor = p[5];
  DeleteRecord(*there, 1);
  there->cursor = p[7];
  DeleteRecord(*there, 1);
  LockDatabase(*db);  // a walk without the lock reads pages from before the other handle's writes
  rs->cursor = p[0];
  MoveNext(*rs);
  MoveNext(*rs);
  MoveNext(*rs);  // the ninth, behind the third now
  DeleteRecord(*rs, 0);
  UnlockDatabase(*db);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(Ids(*rs), (std::vector<int32_t>{1, 2, 3, 10}));
  LockDatabase(*second);  // its pages from before this handle's delete go
  EXPECT_EQ(Ids(*there), (std::vector<int32_t>{1, 2, 3, 10}));
  UnlockDatabase(*second);
  EXPECT_EQ(HeaderOf(*db, u"T").recordCount, 4);
  CloseRecordset(there);
  CloseDatabase(std::move(second), 1);
}

}  // namespace
