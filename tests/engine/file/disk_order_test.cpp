// The order on disk of the sections that change the file, as the file
// layer reports its writes and syncs: the journal synced before a byte it
// covers is overwritten, the database file and the large-object file before
// the journal is made invalid, the invalidation before the section returns;
// nothing synced by a section that changed nothing or by a read. Each case
// counts its syncs, the figures a power cut's safety costs per section.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk_order.h"
#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "engine/table/alter_column.h"
#include "kill_child.h"
#include "platform/core/clock.h"
#include "record_test_support.h"

namespace {

using namespace record_test;
using disk_order::Event;
using K = platform::DiskEventKind;

std::u16string RowText(int i) {
  std::u16string text = u"Zeile mit eigenem Text Nummer ";
  for (int rest = i; rest > 0 || text.size() < 32; rest /= 10) text.push_back(static_cast<char16_t>(u'0' + rest % 10));
  return text;
}

void Append(Recordset& rs, int n, bool object = false, size_t textLength = 0) {
  auto set = std::make_unique<FieldValueSet>();
  set->count = object ? 4 : 3;
  set->values[2] = Int32Value(n);
  set->values[3].type = TypeText;
  set->values[3].state = StatusPresent;
  set->texts[3] = RowText(n);
  set->texts[3].resize(std::max(textLength, set->texts[3].size()), u'x');
  if (object) set->values[4] = DataValue(TypeLargeObject, std::vector<uint8_t>(3000, static_cast<uint8_t>(n)));
  ASSERT_NE(InsertRecordValues(rs, *set), 0) << n;
}

struct Measured {
  disk_order::Verdict verdict;
  uint64_t counted = 0;  // syncs the file layer counted meanwhile
  std::vector<Event> events;
};

struct DiskOrderTest : RecordTestBase {
  // Timed generation bumps would write held bytes early on a slow machine:
  // the counts would depend on its speed.
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
  // Table T (ID, N int32, S text, L large object) with `rows` rows.
  Recordset* TableWithRows(int rows, bool objects = false) {
    MakeTable(u"T", objects ? u"ID,12,N,5,S,10,L,21" : u"ID,12,N,5,S,10");
    Recordset* rs = OpenTable(*db, u"T");
    if (rs == nullptr) return nullptr;
    LockDatabase(*db);
    for (int i = 0; i < rows; ++i) Append(*rs, i, objects);
    UnlockDatabase(*db);
    return rs;
  }
  template <typename Work>
  Measured Measure(Work work) {
    const int64_t start = platform::FileSizeByName(path);
    const uint64_t before = platform::CountedSyncs();
    disk_order::Watch watch;
    work();
    Measured m;
    m.events = watch.Take();
    m.counted = platform::CountedSyncs() - before;
    m.verdict = disk_order::Check(m.events, disk_order::Files(path), start);
    return m;
  }
  static void Report(const char* what, const Measured& m) {
    const disk_order::Verdict& v = m.verdict;
    std::printf("[ syncs    ] %s: %d (journal %d, database %d, large objects %d, folder %d)\n", what, v.Syncs(),
                v.journalSyncs, v.databaseSyncs, v.bigDataSyncs, v.folderSyncs);
  }
};

bool Invalidates(const Event& e, const disk_order::Files& f) {
  return e.path == f.journal && ((e.kind == K::Write && e.position == 0 && e.length == 8 && e.zeros) ||
                                 (e.kind == K::SetLength && e.position == 0));
}

// The check itself finds each broken rule: a list in the right order passes,
// and each list that breaks one rule is caught.
TEST(DiskOrderCheck, finds_each_broken_rule_and_passes_the_right_order) {
  const disk_order::Files f(u"/d/x.dbs");
  const auto write = [](const std::string& p, int64_t at, int64_t n = 16, bool zeros = false) {
    return Event{K::Write, p, at, n, zeros};
  };
  const auto sync = [](const std::string& p) { return Event{K::SyncFile, p, 0, 0, false}; };
  const Event invalidate = write(f.journal, 0, 8, true);
  const std::vector<Event> right = {write(f.journal, 0, 100), sync(f.journal), write(f.database, 5000, 100),
                                    write(f.database, 200), sync(f.database), invalidate, sync(f.journal)};
  struct Case {
    const char* broken;
    std::vector<Event> events;
  };
  const std::vector<Case> cases = {
      {"journal not synced before the overwrite",
       {write(f.journal, 0, 100), write(f.database, 200), sync(f.journal), sync(f.database), invalidate,
        sync(f.journal)}},
      {"database not synced before the invalidation",
       {write(f.journal, 0, 100), sync(f.journal), write(f.database, 200), invalidate, sync(f.database),
        sync(f.journal)}},
      {"large object not synced before the invalidation",
       {write(f.bigData, 20000), write(f.journal, 0, 100), sync(f.journal), write(f.database, 200),
        sync(f.database), invalidate, sync(f.journal), sync(f.bigData)}},
      {"invalidation not synced",
       {write(f.journal, 0, 100), sync(f.journal), write(f.database, 200), sync(f.database), invalidate}},
      {"new journal's folder not synced",
       {Event{K::Create, f.journal, 0, 0, false}, write(f.journal, 0, 100), sync(f.journal), write(f.database, 200),
        sync(f.database), invalidate, sync(f.journal)}},
  };
  const disk_order::Verdict ok = disk_order::Check(right, f, 4096);
  EXPECT_TRUE(ok.faults.empty()) << ok.Faults();
  EXPECT_EQ(ok.Syncs(), 3);
  for (const Case& c : cases) {
    EXPECT_FALSE(disk_order::Check(c.events, f, 4096).faults.empty()) << c.broken;
  }
}

// A one-record change under one lock, alone with the file, beside a second
// handle (each section waits for and takes the lock from the header), and
// on an exclusive handle (the operation's own section commits).
TEST_F(DiskOrderTest, a_one_record_change_syncs_journal_file_and_journal_in_every_mode) {
  Recordset* rs = TableWithRows(200);
  ASSERT_TRUE(rs != nullptr);
  for (const char* mode : {"alone", "beside another handle", "exclusive"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<Database> other;
    if (std::string(mode) != "alone") {
      CloseDatabase(std::move(db), 1);
      db = OpenDatabase(path, std::string(mode) == "exclusive" ? 1 : 0, 1);
      ASSERT_TRUE(db != nullptr);
      if (std::string(mode) == "beside another handle") {
        other = OpenDatabase(path, 0, 1);
        ASSERT_TRUE(other != nullptr);
      }
      rs = OpenTable(*db, u"T");
      ASSERT_TRUE(rs != nullptr);
      // The first section beside another handle moves the free list into
      // the header's pool: a change of its own.
      LockDatabase(*db);
      UnlockDatabase(*db);
    }
    for (int round = 0; round < 3; ++round) {
      const Measured m = Measure([&] {
        LockDatabase(*db);
        ASSERT_TRUE(kill_child::MoveToN(*rs, 17 + round));
        FieldValue t;
        t.type = TypeText;
        SetFieldValue(*rs, 3, t, RowText(1000 + round), false);
        UnlockDatabase(*db);
      });
      EXPECT_TRUE(m.verdict.faults.empty()) << m.verdict.Faults();
      EXPECT_EQ(m.counted, static_cast<uint64_t>(m.verdict.Syncs())) << "every sync concerns the database's files";
      EXPECT_EQ(m.verdict.journalSyncs, 2) << "one before the first overwrite, one after the invalidation";
      EXPECT_EQ(m.verdict.databaseSyncs, 1);
      EXPECT_EQ(m.verdict.bigDataSyncs + m.verdict.folderSyncs, 0);
      if (round == 0) Report((std::string("one-record change, ") + mode).c_str(), m);
    }
    CloseRecordset(rs);
    rs = nullptr;
    if (other) CloseDatabase(std::move(other), 1);
  }
}

// A bulk append under one lock: each release of held writes syncs the
// journal once before it overwrites anything; the file once at the commit.
TEST_F(DiskOrderTest, a_bulk_append_under_one_lock_syncs_once_per_release_and_once_at_the_commit) {
  Recordset* rs = TableWithRows(10);
  ASSERT_TRUE(rs != nullptr);
  // Short texts fit one release; long ones fill the held bytes' limit
  // again and again.
  for (const auto& [rows, textLength] : {std::pair{1000, size_t{0}}, std::pair{30000, size_t{0}},
                                         std::pair{20000, size_t{1200}}}) {
    SCOPED_TRACE(rows);
    const int64_t releasesBefore = db->file.heldBatches;
    const Measured m = Measure([&, rows = rows, textLength = textLength] {
      LockDatabase(*db);
      for (int i = 0; i < rows; ++i) Append(*rs, 100000 + i, false, textLength);
      UnlockDatabase(*db);
    });
    const int64_t releases = db->file.heldBatches - releasesBefore;
    EXPECT_TRUE(m.verdict.faults.empty()) << m.verdict.Faults();
    EXPECT_EQ(m.counted, static_cast<uint64_t>(m.verdict.Syncs()));
    EXPECT_EQ(m.verdict.databaseSyncs, 1);
    EXPECT_GE(m.verdict.journalSyncs, 2);
    EXPECT_LE(m.verdict.journalSyncs, releases + 1) << "at most one journal sync per release, and the commit's";
    if (textLength > 0) EXPECT_GT(releases, 1);
    Report((std::string("bulk append of ") + std::to_string(rows) + " rows of " +
            std::to_string(std::max<size_t>(textLength, 32)) + "-character texts under one lock")
               .c_str(),
           m);
    std::printf("[ syncs    ]   (%lld releases of held writes)\n", static_cast<long long>(releases));
  }
  int rows = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) ++rows;
  EXPECT_EQ(rows, 10 + 1000 + 30000 + 20000);
}

// AlterColumn over rows with texts and large objects: insert, retype (the
// large objects written anew into the file), delete.
TEST_F(DiskOrderTest, alter_column_syncs_its_large_objects_and_its_file_before_the_commit) {
  Recordset* rs = TableWithRows(300, true);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  struct Step {
    const char* what;
    const char16_t* column;
    FieldType type;
    int32_t mode;
  };
  const Step steps[] = {{"AlterColumn insert", u"M", TypeInt32, AlterInsert},
                        {"AlterColumn retype of large objects to BLOBs", u"L", TypeBlob, AlterChangeType},
                        {"AlterColumn retype of BLOBs to large objects", u"L", TypeLargeObject, AlterChangeType},
                        {"AlterColumn delete", u"M", 0, AlterDelete}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const Measured m = Measure([&] { ASSERT_EQ(AlterColumn(*db, u"T", s.column, s.type, s.mode, 0, false), 0); });
    EXPECT_TRUE(m.verdict.faults.empty()) << m.verdict.Faults();
    EXPECT_EQ(m.counted, static_cast<uint64_t>(m.verdict.Syncs()));
    EXPECT_EQ(m.verdict.databaseSyncs, 1);
    EXPECT_EQ(m.verdict.journalSyncs, 2);
    EXPECT_EQ(m.verdict.bigDataSyncs, s.type == TypeLargeObject ? 1 : 0);
    Report(s.what, m);
  }
  rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_TRUE(kill_child::MoveToN(*rs, 123));
  FieldValue v;
  GetFieldValue(*rs, 4, v);
  EXPECT_EQ(v.data, std::vector<uint8_t>(3000, static_cast<uint8_t>(123)));
}

// A record that names a new large object: the large-object file is synced
// before the journal goes; the object the record let go of is deleted only
// after the invalidation is synced.
TEST_F(DiskOrderTest, a_new_large_object_is_synced_before_the_commit_and_the_old_one_deleted_after_it) {
  Recordset* rs = TableWithRows(20, true);
  ASSERT_TRUE(rs != nullptr);
  const disk_order::Files f(path);
  const Measured m = Measure([&] {
    LockDatabase(*db);
    ASSERT_TRUE(kill_child::MoveToN(*rs, 5));
    FieldValue v = DataValue(TypeLargeObject, std::vector<uint8_t>(5000, 0x5A));
    SetFieldValue(*rs, 4, v, u"", false);
    UnlockDatabase(*db);
  });
  EXPECT_TRUE(m.verdict.faults.empty()) << m.verdict.Faults();
  EXPECT_EQ(m.verdict.bigDataSyncs, 1);
  size_t lastInvalidation = 0, lastJournalSync = 0, lastObjectWrite = 0;
  for (size_t i = 0; i < m.events.size(); ++i) {
    const Event& e = m.events[i];
    if (Invalidates(e, f)) lastInvalidation = i;
    if (e.path == f.journal && e.kind == K::SyncFile) lastJournalSync = i;
    if (e.path == f.bigData && e.kind == K::Write) lastObjectWrite = i;
  }
  EXPECT_LT(lastInvalidation, lastJournalSync);
  EXPECT_LT(lastJournalSync, lastObjectWrite) << "the old object's slot is freed after the commit is on the disk";
  Report("one large object replaced", m);
}

// A section that changes nothing and reads, with the lock and without it,
// sync nothing.
TEST_F(DiskOrderTest, a_section_that_changes_nothing_and_a_read_sync_nothing) {
  Recordset* rs = TableWithRows(100);
  ASSERT_TRUE(rs != nullptr);
  std::unique_ptr<Database> other = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(other != nullptr);
  Recordset* theirs = OpenTable(*other, u"T");
  ASSERT_TRUE(theirs != nullptr);
  // The first section beside another handle moves the free list into the
  // header's pool, and the other's takes from it: changes of their own.
  for (int i = 0; i < 2; ++i) {
    LockDatabase(*db);
    UnlockDatabase(*db);
    LockDatabase(*other);
    UnlockDatabase(*other);
  }
  const auto walk = [](Recordset& r) {
    int rows = 0;
    for (int32_t c = MoveFirst(&r); c != 0; c = MoveNext(r)) {
      FieldValue v;
      GetFieldValue(r, 3, v);
      ++rows;
    }
    return rows;
  };
  struct Case {
    const char* what;
    std::function<void()> work;
  };
  const std::vector<Case> cases = {
      {"an empty section", [&] {
         LockDatabase(*db);
         UnlockDatabase(*db);
       }},
      {"nested empty sections", [&] {
         LockDatabase(*db);
         LockDatabase(*db);
         UnlockDatabase(*db);
         UnlockDatabase(*db);
       }},
      {"a read without the lock", [&] { EXPECT_EQ(walk(*rs), 100); }},
      {"a read under the lock", [&] {
         LockDatabase(*db);
         EXPECT_EQ(walk(*rs), 100);
         UnlockDatabase(*db);
       }},
      {"another handle's read", [&] { EXPECT_EQ(walk(*theirs), 100); }},
      {"another handle's empty section", [&] {
         LockDatabase(*other);
         UnlockDatabase(*other);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measured m = Measure(c.work);
    EXPECT_TRUE(m.verdict.faults.empty()) << m.verdict.Faults();
    EXPECT_EQ(m.counted, 0u);
    for (const Event& e : m.events) {
      EXPECT_TRUE(e.kind == K::Write && disk_order::LockBytesOnly(e))
          << "only lock bytes are written: " << static_cast<int>(e.kind) << " at " << e.position;
    }
  }
  CloseRecordset(theirs);
  CloseDatabase(std::move(other), 1);
}

// A new database: the file and its folder entry on the disk before it is
// used, the journal's folder synced before the first section relies on the
// journal the open created; a journal left beside an earlier file of that
// name is emptied on the disk before the new file is laid down.
TEST_F(DiskOrderTest, a_new_database_and_its_journal_are_in_their_folder_before_they_are_relied_on) {
  CloseDatabase(std::move(db), 1);
  const std::u16string fresh = folder.File("fresh.dbs");
  const disk_order::Files f(fresh);
  // A valid journal of an earlier file of that name.
  std::vector<uint8_t> stale(200, 0x11);
  WriteWholeFile(fresh + u"-journal", stale);
  disk_order::Watch watch;
  db = CreateDatabase(fresh, 0, 0);
  ASSERT_TRUE(db != nullptr);
  const std::vector<Event> events = watch.Take();
  const disk_order::Verdict v = disk_order::Check(events, f, kFileHeaderSize);
  EXPECT_TRUE(v.faults.empty()) << v.Faults();
  size_t journalCut = events.size(), journalCutSynced = events.size(), headerWritten = events.size();
  size_t folderSynced = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.path == f.journal && e.kind == K::SetLength && e.position == 0 && journalCut == events.size()) journalCut = i;
    if (e.path == f.journal && e.kind == K::SyncFile && journalCutSynced == events.size()) journalCutSynced = i;
    if (e.path == f.database && e.kind == K::Write && e.position == 0 && headerWritten == events.size()) headerWritten = i;
    if (e.kind == K::SyncFolder && folderSynced == events.size()) folderSynced = i;
  }
  EXPECT_LT(journalCut, journalCutSynced);
  EXPECT_LT(journalCutSynced, headerWritten) << "the stale journal is empty on the disk before the new file is laid down";
  EXPECT_LT(headerWritten, folderSynced);
  // The journal made anew by the last close is whole again by the next
  // open's first section.
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(platform::FileSizeByName(fresh + u"-journal"), 0);
  platform::DeleteFileByName(fresh + u"-journal");
  disk_order::Watch reopen;
  db = OpenDatabase(fresh, 0, 1);
  ASSERT_TRUE(db != nullptr);
  const std::vector<Event> opened = reopen.Take();
  const disk_order::Verdict o = disk_order::Check(opened, f, platform::FileSizeByName(fresh));
  EXPECT_TRUE(o.faults.empty()) << o.Faults();
  EXPECT_EQ(o.folderSyncs, 1) << "a journal the open created";
  bool created = false;
  for (const Event& e : opened) created = created || (e.path == f.journal && e.kind == K::Create);
  EXPECT_TRUE(created);
}

// Opening a file and closing it: the open's registration is a section
// of its own (and the first to rely on the journal syncs its folder), the
// last close's cut of the journal is synced with its invalidation.
TEST_F(DiskOrderTest, an_open_and_the_last_close_keep_the_order_and_cut_the_journal_on_the_disk) {
  Recordset* rs = TableWithRows(50);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  const disk_order::Files f(path);
  const Measured closed = Measure([&] { CloseDatabase(std::move(db), 1); });
  EXPECT_TRUE(closed.verdict.faults.empty()) << closed.verdict.Faults();
  EXPECT_EQ(platform::FileSizeByName(path + u"-journal"), 0);
  size_t cut = 0, lastSync = 0;
  for (size_t i = 0; i < closed.events.size(); ++i) {
    const Event& e = closed.events[i];
    if (e.path == f.journal && e.kind == K::SetLength && e.position == 0) cut = i;
    if (e.path == f.journal && e.kind == K::SyncFile) lastSync = i;
  }
  EXPECT_GT(lastSync, cut) << "the cut journal is on the disk before the close returns";
  Report("last close", closed);
  const Measured opened = Measure([&] { db = OpenDatabase(path, 0, 1); });
  ASSERT_TRUE(db != nullptr);
  EXPECT_TRUE(opened.verdict.faults.empty()) << opened.verdict.Faults();
  EXPECT_EQ(opened.verdict.folderSyncs, 1);
  Report("open", opened);
}

// The recovery of a section killed after its first overwrites: what it
// writes back is synced before the journal goes, and the invalidation is
// synced; a second lock finds nothing to do and syncs nothing.
TEST_F(DiskOrderTest, a_recovery_syncs_what_it_wrote_back_before_the_journal_goes_and_then_the_journal) {
  SetStorageTimings(QuickTimings());
  Recordset* rs = TableWithRows(200);
  ASSERT_TRUE(rs != nullptr);
  CloseRecordset(rs);
  CloseDatabase(std::move(db), 1);
  const auto work = [](int base) {
    return [base](Database& d) {
      Recordset* r = OpenTable(d, u"T");
      if (r == nullptr) _exit(251);
      LockDatabase(d);
      for (int n = 0; n < 200; n += 7) {
        if (!kill_child::MoveToN(*r, n)) _exit(252);
        FieldValue t;
        t.type = TypeText;
        SetFieldValue(*r, 3, t, RowText(base + n), false);
      }
      UnlockDatabase(d);
    };
  };
  const int writes = kill_child::RunChild(path, work(5000), {});
  ASSERT_GT(writes, 4);
  // Killed before the section's last write to the file, its journal whole.
  ASSERT_EQ(kill_child::RunChild(path, work(9000), {writes - 2, -1, 0}), -1);
  const disk_order::Files f(path);
  auto handle = OpenHandle(path, 7);
  ASSERT_TRUE(OpenJournal(*handle, path));
  const Measured m = Measure([&] {
    LockDatabase(*handle);
    UnlockDatabase(*handle);
  });
  EXPECT_TRUE(m.verdict.faults.empty()) << m.verdict.Faults();
  // The recovery: from the first event to the sync of its invalidation.
  size_t putBack = 0, invalidated = 0, recovered = 0;
  for (size_t i = 0; i < m.events.size() && recovered == 0; ++i) {
    const Event& e = m.events[i];
    if (invalidated == 0 && e.path == f.database && e.kind == K::Write && !disk_order::LockBytesOnly(e)) putBack = i;
    if (invalidated == 0 && Invalidates(e, f)) invalidated = i;
    if (invalidated != 0 && e.path == f.journal && e.kind == K::SyncFile) recovered = i;
  }
  ASSERT_GT(recovered, 0u) << "the killed section was written back";
  EXPECT_GT(putBack, 0u);
  EXPECT_GT(invalidated, putBack);
  const std::vector<Event> recovery(m.events.begin(), m.events.begin() + static_cast<std::ptrdiff_t>(recovered) + 1);
  Measured r;
  r.verdict = disk_order::Check(recovery, f, platform::FileSizeByName(path));
  EXPECT_TRUE(r.verdict.faults.empty()) << r.verdict.Faults();
  EXPECT_EQ(r.verdict.databaseSyncs, 1);
  EXPECT_EQ(r.verdict.journalSyncs, 1);
  EXPECT_EQ(r.verdict.Syncs(), 2);
  Report("recovery of a killed section", r);
  const Measured again = Measure([&] {
    LockDatabase(*handle);
    UnlockDatabase(*handle);
  });
  EXPECT_EQ(again.counted, 0u);
  handle.reset();
  // The rows as the complete section left them, none of the killed one's.
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  for (int n = 0; n < 200; n += 7) {
    ASSERT_TRUE(kill_child::MoveToN(*rs, n));
    FieldValue t;
    EXPECT_EQ(GetFieldValue(*rs, 3, t), RowText(5000 + n)) << n;
  }
}

}  // namespace
