// Lock sections are all or nothing: a writer killed before any write point
// (its database writes and its journal writes) leaves a file that the next
// process finds exactly as before the section or exactly as after it, whole.
// Also: a waiting process that takes over from a killed holder, a journal
// torn at every byte, a holder that follows only the header bytes, and the
// saved-query table mended at open.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/alter_column.h"
#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "engine/store/large_object.h"
#include "platform/core/memory_status.h"
#include "record_test_support.h"
#include "section_census.h"

namespace {

using namespace record_test;
using section_census::Census;
using section_census::SweepKills;

// Stops a writer in the middle of a lock section and compares what the next open finds with a
// census of the contents. The sweep tests lay tables down, rename the closed file to a base and
// hand SweepKills the work to run; the takeover test forks a holder of its own; the torn-journal
// test kills nobody but copies database and journal from inside the write hooks. Hooks are bare
// functions, so what they need travels in globals that a test must set before it installs them and
// that it uses until it takes them out.
std::u16string Numbered(const char* prefix, int n) {
  std::u16string text(prefix, prefix + std::char_traits<char>::length(prefix));
  const std::string digits = std::to_string(n);
  text.append(digits.begin(), digits.end());
  return text;
}

// A row of table T: a number, a short shared text, a long own text.
void AppendRow(Recordset& rs, int n, const std::u16string& shared, const std::u16string& own) {
  FieldValueSet set;
  set.count = 3;
  set.values[1] = Int32Value(n);
  // A text value carries just its type and state here; the characters travel in the entry of texts
  // with the same index.
  set.values[2].type = TypeText;
  set.values[2].state = StatusPresent;
  set.texts[2] = shared;
  set.values[3].type = TypeText;
  set.values[3].state = StatusPresent;
  set.texts[3] = own;
  InsertRecordValues(rs, set);
}

// The number gives each row a text no other row has; with the eighty x it passes 140 characters.
std::u16string LongText(int n) { return Numbered("ein langer Text, der für sich steht und gepackt wird, Nummer ", n) + std::u16string(80, u'x'); }

struct SectionKillTest : RecordTestBase {
  std::u16string base = folder.File("base.dbs");

  void SetUp() override {
    // Memory reading and clock are fixed before the base SetUp opens the database, so that the
    // writes a section makes do not depend on the machine.
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
    StartManualClock();
    RecordTestBase::SetUp();
    // Set on this open database; the sweep of appends below sets it again on the handle it is
    // given.
    db->store.compressTexts = -1;
  }
  void TearDown() override {
    // The override belongs to the process, not to the fixture: left in place, it would reach the
    // tests that run afterwards.
    platform::ClearMemoryStatusOverride();
    RecordTestBase::TearDown();
  }

  // T (number, shared text, long text) with `rows` rows, and U sharing
  // T's short texts.
  void LayDownTables(int rows) {
    MakeTable(u"T", u"N,5,S,10,L,10");
    MakeTable(u"U", u"S,10");
    Recordset* t = OpenTable(*db, u"T");
    Recordset* u = OpenTable(*db, u"U");
    ASSERT_TRUE(t != nullptr && u != nullptr);
    LockDatabase(*db);
    // n % 7 gives seven short texts, so with nine rows, rows 0 and 7 both hold "Sorte 0". U then
    // stores each of the seven once, which means that a text T lets go of is still needed by U.
    for (int n = 0; n < rows; ++n) AppendRow(*t, n, Numbered("Sorte ", n % 7), LongText(n));
    for (int n = 0; n < 7; ++n) {
      FieldValueSet set;
      set.count = 1;
      set.values[1].type = TypeText;
      set.values[1].state = StatusPresent;
      set.texts[1] = Numbered("Sorte ", n);
      InsertRecordValues(*u, set);
    }
    UnlockDatabase(*db);
    CloseRecordset(t);
    CloseRecordset(u);
  }

  // Turns the file built so far into the base the kill tests start from. The close comes first,
  // since the file is renamed under its handle otherwise. The large-object file is found by a name
  // derived from the database's, so it has to be renamed along with it. Afterwards path names no
  // file.
  void MakeBase() {
    CloseDatabase(std::move(db), 1);
    std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));
    if (std::filesystem::exists(std::filesystem::path(BigDataPathFor(path)))) {
      std::filesystem::rename(std::filesystem::path(BigDataPathFor(path)), std::filesystem::path(BigDataPathFor(base)));
    }
  }

  // The work's section undone by every kill inside it, done after it.
  void ExpectSweep(const kill_child::Work& work, int limit) {
    const section_census::Outcome outcome = SweepKills(folder, base, work, limit);
    // At least one kill must have found the old contents, or the sweep never hit the inside of the
    // section.
    EXPECT_GT(outcome.sawBefore, 0);
    // A point whose contents matched neither state would leave this sum short of the number of
    // points.
    EXPECT_EQ(outcome.sawBefore + outcome.sawAfter, outcome.points);
    EXPECT_FALSE(outcome.afterThenBefore) << "a kill inside the section left it done in part";
  }
};

TEST_F(SectionKillTest, appends_and_a_run_of_deletes_killed_anywhere_are_undone_whole) {
  LayDownTables(9);
  MakeBase();
  ExpectSweep([](Database& d) {
    d.store.compressTexts = -1;
    Recordset* rs = OpenTable(d, u"T");
    // An exit code of its own tells a work that could not start from one that was killed, and
    // _exit runs no exit handlers of the test program.
    if (rs == nullptr) _exit(251);
    LockDatabase(d);
    // Even rows reuse the prefix of the base rows, odd ones bring new texts: 100 gives "Sorte 1",
    // which T already holds, and 101 gives "neu 2". The section thus both shares stored texts and
    // adds some.
    for (int n = 100; n < 105; ++n) AppendRow(*rs, n, Numbered(n % 2 == 0 ? "Sorte " : "neu ", n % 9), LongText(n));
    int position = 0;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      // Takes the first row visited and every third after it; the walk goes on from the row just
      // deleted, and the rows appended above lie on the same walk.
      if (position++ % 3 == 0) DeleteRecord(*rs, 0);
    }
    UnlockDatabase(d);
    CloseRecordset(rs);
  }, 400);
}

TEST_F(SectionKillTest, every_alter_column_killed_anywhere_leaves_the_old_table) {
  MakeTable(u"T", u"K,5,S,10,B,11,G,21");
  MakeTable(u"U", u"S,10");
  {
    Recordset* t = OpenTable(*db, u"T");
    Recordset* u = OpenTable(*db, u"U");
    ASSERT_TRUE(t != nullptr && u != nullptr);
    for (int k = 0; k < 6; ++k) {
      FieldValueSet set;
      set.count = 4;
      set.values[1] = Int32Value(k);
      set.values[2].type = TypeText;
      set.values[2].state = StatusPresent;
      // Rows 0, 2 and 4 get "geteilt 0", "geteilt 2" and "geteilt 1", which U stores too; odd rows
      // get a long text of their own. A change of column S therefore meets both kinds.
      set.texts[2] = k % 2 == 0 ? Numbered("geteilt ", k % 3) : LongText(k);
      // From 120 bytes in row 0 to 320 in row 5, so no two rows have a BLOB of the same length.
      set.values[3] = DataValue(TypeBlob, std::vector<uint8_t>(120 + 40 * k, static_cast<uint8_t>(k)));
      if (k % 2 == 0) set.values[4] = DataValue(TypeLargeObject, std::vector<uint8_t>(200, static_cast<uint8_t>(k + 1)));
      LockDatabase(*db);
      ASSERT_NE(InsertRecordValues(*t, set), 0);
      FieldValueSet shared;
      shared.count = 1;
      shared.values[1].type = TypeText;
      shared.values[1].state = StatusPresent;
      shared.texts[1] = Numbered("geteilt ", k % 3);
      ASSERT_NE(InsertRecordValues(*u, shared), 0);
      UnlockDatabase(*db);
    }
    CloseRecordset(t);
    CloseRecordset(u);
  }
  MakeBase();
  // One call of AlterColumn. A deletion passes 0 as the type, and the position is other than 0
  // just for the insert.
  struct Case {
    const char* name;  // the first: the retype of a column whose texts U shares
    std::u16string column;
    FieldType type;
    int32_t mode;
    int32_t position;
  };
  const std::vector<Case> cases = {
      {"retype the shared-text column", u"S", TypeInt32, AlterChangeType, 0},
      {"insert", u"N", TypeInt32, AlterInsert, 2},
      {"delete the shared-text column", u"S", 0, AlterDelete, 0},
      {"retype the BLOB column", u"B", TypeInt16, AlterChangeType, 0},
      {"delete the large-object column", u"G", 0, AlterDelete, 0},
  };
  // Every write point of each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The work takes no lock itself: AlterColumn alone has to make the whole change one section.
    ExpectSweep([&c](Database& d) {
      if (AlterColumn(d, u"T", c.column, c.type, c.mode, c.position, false) != 0) _exit(253);
    }, 400);
  }
}

// ---- A waiter takes over from a killed holder -------------------------------

int waitingPipe[2] = {-1, -1};
// The fork gives the child its own copy of these, so the holder's counting does not touch the
// waiting process.
int64_t holderWrites = 0;
int64_t holderKillAt = 0;

// The holder, before each write: at the chosen one it waits until the other
// process waits for the lock, then dies.
void HolderBeforeWrite(Database&, int32_t, const uint8_t*, int32_t) {
  // With holderKillAt at 3, two writes go through and the holder dies before the third.
  if (++holderWrites != holderKillAt) return;
  char byte = 0;
  // Blocks inside the write, with the lock still held, until the waiter's byte arrives.
  if (read(waitingPipe[0], &byte, 1) != 1) _exit(254);
  // SIGKILL cannot be caught: no destructor, flush or unlock runs, and the file stays as the
  // earlier writes left it.
  kill(getpid(), SIGKILL);
}

void SignalWaiting(Database&, int32_t poll) {
  // By now the waiter has found the lock taken and is polling. Testing for equality keeps later
  // polls from sending further bytes.
  if (poll == 3) {
    const char byte = 1;
    if (write(waitingPipe[1], &byte, 1) != 1) ADD_FAILURE() << "pipe";
  }
}

TEST_F(SectionKillTest, a_process_waiting_for_the_lock_takes_over_from_a_killed_holder_and_sees_the_old_file) {
  LayDownTables(10);
  MakeBase();
  SetStorageTimings(QuickTimings());
  for (const int64_t at : {1, 3, 6}) {
    SCOPED_TRACE("holder killed before write " + std::to_string(at));
    const std::u16string copy = folder.File("wait-" + std::to_string(at) + ".dbs");
    std::filesystem::copy_file(std::filesystem::path(base), std::filesystem::path(copy));
    auto waiter = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(waiter != nullptr);
    // Taken before the fork, while the copy is untouched: the state that the takeover has to bring
    // back.
    const std::vector<std::u16string> before = Census(*waiter);
    ASSERT_EQ(pipe(waitingPipe), 0);
    int lockedPipe[2];
    ASSERT_EQ(pipe(lockedPipe), 0);
    // The child plays the holder through a handle it opens itself. It ends by _exit or by the
    // kill, and so never returns into the test runner.
    const pid_t pid = fork();
    if (pid == 0) {
      auto holder = OpenDatabase(copy, 0, 1);
      if (!holder) _exit(250);
      Recordset* rs = OpenTable(*holder, u"T");
      if (rs == nullptr) _exit(251);
      LockDatabase(*holder);
      const char byte = 1;
      if (write(lockedPipe[1], &byte, 1) != 1) _exit(252);
      // Counting starts once the lock is held, so write 1 is the first one of the section.
      holderWrites = 0;
      holderKillAt = at;
      SetBeforeWriteHook(HolderBeforeWrite);
      for (int n = 50; n < 60; ++n) AppendRow(*rs, n, Numbered("neu ", n), LongText(n));
      MoveFirst(rs);
      DeleteRecord(*rs, 0);
      UnlockDatabase(*holder);
      // Reached only when the section made fewer writes than the chosen one; the check for a
      // signal below then fails.
      _exit(0);
    }
    char byte = 0;
    // Without this wait the parent could ask first and get the lock before the holder has it.
    ASSERT_EQ(read(lockedPipe[0], &byte, 1), 1) << "the holder took the lock";
    SetLockPollHook(SignalWaiting);
    LockDatabase(*waiter);
    SetLockPollHook(nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the holder was killed";
    EXPECT_EQ(Census(*waiter), before);
    UnlockDatabase(*waiter);
    CloseDatabase(std::move(waiter), 1);
    ASSERT_TRUE(WaitUntilNoHandleIsOpen(copy)) << "the holder's handle outlives it";
    // A fresh handle has nothing cached from the takeover, so this census shows that the file
    // itself holds the old contents.
    auto alone = OpenDatabase(copy, 0, 1);
    ASSERT_TRUE(alone != nullptr);
    EXPECT_EQ(Census(*alone), before);
    section_census::ExpectWhole(*alone);
    CloseDatabase(std::move(alone), 1);
    for (int fd : {waitingPipe[0], waitingPipe[1], lockedPipe[0], lockedPipe[1]}) close(fd);
  }
}

// ---- A journal torn at every byte ----------------------------------------------

std::u16string tornPath;
std::u16string snapshotPath;
bool snapshotTaken = false;
// Chooses which of the two hooks copies, as both are installed together: false for the one before
// database writes, true for the one before journal writes. snapshotTaken limits it to one copy a
// round.
bool snapshotAtCommit = false;

// Overwriting is needed because the loop over the cuts uses the same file name each time.
void CopyFile(const std::u16string& from, const std::u16string& to) {
  std::filesystem::copy_file(std::filesystem::path(from), std::filesystem::path(to),
                             std::filesystem::copy_options::overwrite_existing);
}

// Before the first database write of the section (the journal is whole,
// nothing written under it yet).
void SnapshotBeforeFirstWrite(Database&, int32_t, const uint8_t*, int32_t) {
  if (snapshotTaken || snapshotAtCommit) return;
  snapshotTaken = true;
  // The writer stands still inside the hook during both copies, so database and journal show the
  // same moment.
  CopyFile(tornPath, snapshotPath);
  CopyFile(JournalPathFor(tornPath), JournalPathFor(snapshotPath));
}

// Before the write that commits (every database write done).
void SnapshotBeforeCommit(Database&, int32_t position, const uint8_t*, int32_t length) {
  // The commit is told from other journal writes by its place and size: eight bytes at position 0.
  if (!snapshotAtCommit || snapshotTaken || position != 0 || length != 8) return;
  snapshotTaken = true;
  CopyFile(tornPath, snapshotPath);
  CopyFile(JournalPathFor(tornPath), JournalPathFor(snapshotPath));
}

TEST_F(SectionKillTest, a_journal_cut_at_any_byte_is_discarded_or_written_back_never_half) {
  LayDownTables(8);
  CloseDatabase(std::move(db), 1);
  for (const bool atCommit : {false, true}) {
    SCOPED_TRACE(atCommit ? "every write done, commit missing" : "journal written, nothing under it");
    tornPath = folder.File(atCommit ? "torn-commit.dbs" : "torn-first.dbs");
    snapshotPath = tornPath + u".snap";
    CopyFile(path, tornPath);
    std::vector<std::u16string> before, after;
    {
      auto d = OpenDatabase(tornPath, 0, 1);
      ASSERT_TRUE(d != nullptr);
      before = Census(*d);
      Recordset* rs = OpenTable(*d, u"T");
      ASSERT_TRUE(rs != nullptr);
      snapshotTaken = false;
      snapshotAtCommit = atCommit;
      // Installed after the first census, so that the section below is what sets them off.
      SetBeforeWriteHook(SnapshotBeforeFirstWrite);
      SetBeforeJournalWriteHook(SnapshotBeforeCommit);
      LockDatabase(*d);
      for (int n = 20; n < 24; ++n) AppendRow(*rs, n, Numbered("Sorte ", n % 7), LongText(n));
      MoveFirst(rs);
      DeleteRecord(*rs, 0);
      UnlockDatabase(*d);
      SetBeforeWriteHook(nullptr);
      SetBeforeJournalWriteHook(nullptr);
      ASSERT_TRUE(snapshotTaken);
      after = Census(*d);
      CloseRecordset(rs);
      CloseDatabase(std::move(d), 1);
    }
    // The section's one segment (what lies behind it is left from earlier
    // sections).
    std::vector<uint8_t> journal = ReadWholeFile(JournalPathFor(snapshotPath));
    ASSERT_GT(journal.size(), 44u);
    // The number at byte 32 counts what follows the first 44 bytes: if it is 1000, 1044 bytes are
    // kept. The minimum stops resize from padding a shorter journal with zeros.
    journal.resize(std::min(journal.size(), 44 + static_cast<size_t>(ReadU32(journal.data() + 32))));
    // Both ends are included: 0 leaves an empty journal, the last value the whole one.
    for (size_t cut = 0; cut <= journal.size(); ++cut) {
      SCOPED_TRACE("journal cut at " + std::to_string(cut) + " of " + std::to_string(journal.size()));
      const std::u16string copy = folder.File("cut.dbs");
      // Copied anew for each cut, because opening the previous copy may have changed it.
      CopyFile(snapshotPath, copy);
      WriteWholeFile(JournalPathFor(copy), journal);
      std::filesystem::resize_file(std::filesystem::path(JournalPathFor(copy)), cut);
      auto survivor = OpenDatabase(copy, 0, 1);
      ASSERT_TRUE(survivor != nullptr);
      const std::vector<std::u16string> seen = Census(*survivor);
      // The old contents are due in two cases. With nothing written yet, they are there whether or
      // not the journal counts; with every write done, only the whole journal can bring them back.
      // If even its last byte is missing then, it is discarded and the finished writes stand.
      if (!atCommit || cut == journal.size()) {
        EXPECT_EQ(seen, before);
      } else {
        EXPECT_EQ(seen, after) << "a torn journal is never written back";
      }
      if (cut == 0 || cut == journal.size()) section_census::ExpectWhole(*survivor);
      CloseDatabase(std::move(survivor), 1);
    }
  }
}

// ---- A holder that follows only the header bytes ---------------------------------

constexpr int32_t kBeatingPolls = 500;
// Still -1 after LockDatabase would mean that it never had to poll.
int32_t lastPoll = -1;
std::u16string headerOnlyPath;

// The other holder: its slot in LockOwner, its heartbeat moving every 50
// polls until poll 500, then nothing (it has ended).
void HeaderOnlyHolder(Database&, int32_t poll) {
  lastPoll = poll;
  // Beats fall on multiples of 50 below 500, so the last one comes at poll 450.
  if (poll >= kBeatingPolls || poll % 50 != 0) return;
  std::vector<uint8_t> file = ReadWholeFile(headerOnlyPath);
  ++file[kHeaderLockHeartbeat];
  auto handle = platform::OpenFile(headerOnlyPath, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
  ASSERT_TRUE(handle != nullptr);
  // Writes back the one byte alone, so that nothing else in the header is overwritten with what
  // was read a moment ago.
  ASSERT_TRUE(platform::WriteFileAt(*handle, kHeaderLockHeartbeat, std::span<const uint8_t>(&file[kHeaderLockHeartbeat], 1)));
}

TEST_F(SectionKillTest, a_header_only_holder_is_waited_for_while_its_heartbeat_moves_and_taken_over_when_it_stops) {
  CloseDatabase(std::move(db), 1);
  headerOnlyPath = path;
  auto d = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(d != nullptr);
  // Another program owns the lock by the header alone (no OS lock).
  std::vector<uint8_t> file = ReadWholeFile(path);
  auto handle = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
  // Written after d was opened, so d meets this owner when it asks for the lock.
  const uint8_t owner = 7;
  ASSERT_TRUE(platform::WriteFileAt(*handle, kHeaderLockOwner, std::span<const uint8_t>(&owner, 1)));
  lastPoll = -1;
  SetLockPollHook(HeaderOnlyHolder);
  LockDatabase(*d);
  SetLockPollHook(nullptr);
  // With the last beat at poll 450, the two bounds allow a takeover after 50 to 300 polls without
  // one.
  EXPECT_GE(lastPoll, kBeatingPolls) << "not overrun while its heartbeat moved";
  EXPECT_LE(lastPoll, kBeatingPolls + 250) << "taken over after the polls once it stopped";
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], d->file.userSlot);
  UnlockDatabase(*d);
  CloseDatabase(std::move(d), 1);
}

// ---- The saved-query table mended at open ------------------------------------------

TEST_F(SectionKillTest, a_saved_query_table_left_without_columns_gets_them_at_the_next_open) {
  // The database keeps a recordset of its own on this table. It is closed before the columns go,
  // and the pointer cleared so that closing the database does not meet it again.
  CloseRecordset(db->record.savedQueryRecordset);
  db->record.savedQueryRecordset = nullptr;
  ASSERT_EQ(AlterColumn(*db, SysQueriesName, u"TYP", 0, AlterDelete, 0, false), 0);
  ASSERT_EQ(AlterColumn(*db, SysQueriesName, u"COMMENT", 0, AlterDelete, 0, false), 0);
  CloseDatabase(std::move(db), 1);
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, SysQueriesName, info, false), 0);
  ASSERT_EQ(info.header.columnCount, 6);
  const std::u16string names[] = {u"NAME", u"SQL", u"CREATE", u"MODIFIED", u"COMMENT", u"TYP"};
  // texts counts columns from 1, names from 0. TYP was deleted first and yet comes last, so the
  // order does not follow that of the deletions.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(info.texts[static_cast<size_t>(i)], names[i - 1]);
}

}  // namespace
