// Reads without the lock while another process writes: a writer stopped
// between two writes of its section (the before-write hook) and a reader in
// this process that walks the table without the lock. Every row the reader
// sees is whole, as some commit left it; a walk that a commit overtakes
// neither repeats nor skips a row the commit did not add or remove; a
// deletion committed elsewhere is seen at the next read. Also the commit
// number in the header, and the journal emptied by the last close.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/file/file_lock.h"
#include "engine/file/journal.h"
#include "engine/le_bytes.h"
#include "platform/core/thread.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

constexpr int kRows = 24;

std::u16string Digits(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The two texts of row n in version v: long enough to be stored on their
// own, each naming its row and version, so that a row that mixes two
// versions (or a text of another row) shows.
std::u16string TextA(int n, int v) {
  return u"erste Spalte " + Digits(n) + u"/" + Digits(v) + u" " + std::u16string(60 + n % 5, u'a');
}
std::u16string TextB(int n, int v) {
  return u"zweite Spalte " + Digits(n) + u"/" + Digits(v) + u" " + std::u16string(70 + n % 3, u'b');
}

FieldValue TextValue() {
  FieldValue t;
  t.type = TypeText;
  return t;
}

void AppendVersioned(Recordset& rs, int n, int v) {
  FieldValueSet set;
  set.count = 3;
  set.values[1] = Int32Value(n);
  set.values[2].type = TypeText;
  set.values[2].state = StatusPresent;
  set.texts[2] = TextA(n, v);
  set.values[3].type = TypeText;
  set.values[3].state = StatusPresent;
  set.texts[3] = TextB(n, v);
  InsertRecordValues(rs, set);
}

// One row as a reader saw it: its number and version, or -1 when its
// values do not belong together.
struct SeenRow {
  int n = -1;
  int version = -1;
};

SeenRow ReadVersioned(Recordset& rs) {
  SeenRow row;
  FieldValue v;
  GetFieldValue(rs, 1, v);
  if (v.state != StatusPresent) return row;
  const int n = PayloadInt32(v);
  FieldValue t = TextValue();
  const std::u16string a = GetFieldValue(rs, 2, t);
  t = TextValue();
  const std::u16string b = GetFieldValue(rs, 3, t);
  for (int version = 0; version < 3; ++version) {
    if (a == TextA(n, version) && b == TextB(n, version)) return {n, version};
  }
  return row;
}

// The whole walk from the first record on, without the lock.
std::vector<SeenRow> Walk(Recordset& rs) {
  std::vector<SeenRow> rows;
  for (int32_t c = MoveFirst(&rs); c != 0; c = MoveNext(rs)) rows.push_back(ReadVersioned(rs));
  return rows;
}

// The work of a writer, in one lock section.
using Work = std::function<void(Database&)>;

void AppendRun(Database& d) {
  Recordset* rs = OpenTable(d, u"T");
  LockDatabase(d);
  for (int n = kRows; n < kRows + 6; ++n) AppendVersioned(*rs, n, 0);
  UnlockDatabase(d);
  CloseRecordset(rs);
}

void DeleteRun(Database& d) {
  Recordset* rs = OpenTable(d, u"T");
  LockDatabase(d);
  int position = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    if (position++ % 3 == 1) DeleteRecord(*rs, 0);
  }
  UnlockDatabase(d);
  CloseRecordset(rs);
}

// The stored form of an UPDATE that sets two columns of every row.
void UpdateTwoColumns(Database& d) {
  Recordset* rs = OpenTable(d, u"T");
  LockDatabase(d);
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    FieldValue v;
    GetFieldValue(*rs, 1, v);
    const int n = PayloadInt32(v);
    FieldValue t = TextValue();
    SetFieldValue(*rs, 2, t, TextA(n, 1), false);
    t = TextValue();
    SetFieldValue(*rs, 3, t, TextB(n, 1), false);
  }
  UnlockDatabase(d);
  CloseRecordset(rs);
}

// Rows a finished work leaves, by number, with their version.
std::map<int, int> RowsAfter(const std::string& work) {
  std::map<int, int> rows;
  for (int n = 0; n < kRows; ++n) {
    if (work == "delete" && n % 3 == 1) continue;
    rows[n] = work == "update" ? 1 : 0;
  }
  if (work == "append") {
    for (int n = kRows; n < kRows + 6; ++n) rows[n] = 0;
  }
  return rows;
}

Work WorkNamed(const std::string& name) {
  if (name == "append") return AppendRun;
  if (name == "delete") return DeleteRun;
  return UpdateTwoColumns;
}

// The writer child: stopped before its write number `stopAt` (0: never)
// until the parent lets it go on; tells the parent how many writes its work
// made.
int stopAt = 0;
int writesMade = 0;
int toParent = -1;
int fromParent = -1;

void StopBeforeWrite(Database&, int32_t, const uint8_t*, int32_t) {
  if (++writesMade != stopAt) return;
  const char stopped = 's';
  if (write(toParent, &stopped, 1) != 1) _exit(3);
  char go = 0;
  if (read(fromParent, &go, 1) != 1) _exit(4);
}

// The reader's wait for the lock lets the stopped writer go on: by then the
// reader has seen the section writing and given up reading without the lock.
int goPipe = -1;
bool letGo = false;
void LetWriterGo(Database&, int32_t) {
  if (letGo || goPipe < 0) return;
  letGo = true;
  const char go = 'g';
  if (write(goPipe, &go, 1) != 1) std::abort();
}

struct Writer {
  pid_t pid = -1;
  int stopped = -1;  // the parent reads 's' here when the writer stopped
  int go = -1;       // the parent writes 'g' here to let it go on
  int done = -1;     // the writes the work made, when it ended
};

Writer StartWriter(const std::u16string& path, const Work& work, int stopBefore) {
  int stoppedPipe[2], goPipeEnds[2], donePipe[2];
  EXPECT_EQ(pipe(stoppedPipe), 0);
  EXPECT_EQ(pipe(goPipeEnds), 0);
  EXPECT_EQ(pipe(donePipe), 0);
  Writer w;
  w.pid = fork();
  if (w.pid == 0) {
    close(stoppedPipe[0]);
    close(goPipeEnds[1]);
    close(donePipe[0]);
    auto d = OpenDatabase(path, 0, 1);
    if (!d) _exit(2);
    d->store.compressTexts = 0;
    stopAt = stopBefore;
    writesMade = 0;
    toParent = stoppedPipe[1];
    fromParent = goPipeEnds[0];
    SetBeforeWriteHook(StopBeforeWrite);
    work(*d);
    SetBeforeWriteHook(nullptr);
    const int made = writesMade;
    CloseDatabase(std::move(d), 1);
    _exit(write(donePipe[1], &made, sizeof made) == sizeof made ? 0 : 5);
  }
  close(stoppedPipe[1]);
  close(goPipeEnds[0]);
  close(donePipe[1]);
  w.stopped = stoppedPipe[0];
  w.go = goPipeEnds[1];
  w.done = donePipe[0];
  return w;
}

// Waits for the writer's end; the writes its work made, -1 on a failure.
int FinishWriter(Writer& w) {
  int made = -1;
  if (read(w.done, &made, sizeof made) != sizeof made) made = -1;
  int status = 0;
  EXPECT_EQ(waitpid(w.pid, &status, 0), w.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  close(w.stopped);
  close(w.go);
  close(w.done);
  return made;
}

// Each case works on a fresh copy of one prepared file, so that a work
// makes the same writes every time.
struct CommittedReadsTest : RecordTestBase {
  std::u16string base = folder.File("base.dbs");
  int copies = 0;

  void SetUp() override {
    StartManualClock();
    SetStorageTimings(QuickTimings());
    RecordTestBase::SetUp();
    db->store.compressTexts = 0;
    MakeTable(u"T", u"N,5,A,10,B,10");
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    LockDatabase(*db);
    for (int n = 0; n < kRows; ++n) AppendVersioned(*rs, n, 0);
    UnlockDatabase(*db);
    CloseRecordset(rs);
    CloseDatabase(std::move(db), 1);
    std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(base));
    OpenFreshCopy();
  }
  // Opens a new copy of the prepared file as `db` (at `path`).
  void OpenFreshCopy() {
    if (db) CloseDatabase(std::move(db), 1);
    path = folder.File("copy-" + std::to_string(++copies) + ".dbs");
    std::filesystem::copy_file(std::filesystem::path(base), std::filesystem::path(path));
    db = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    db->store.compressTexts = 0;
    // The open's idle closer thread has ended before a writer is forked: a
    // thread running at the fork may leave the child a lock held forever.
    if (db->table.closerThread) platform::WaitThread(*db->table.closerThread);
  }
  void TearDown() override {
    SetLockPollHook(nullptr);
    RecordTestBase::TearDown();
  }

  uint32_t CommitNumber() {
    uint8_t bytes[kHeaderCommitNumberSize];
    ReadLockBytes(*db, kHeaderCommitNumber, bytes, kHeaderCommitNumberSize);
    return ReadU32(bytes);
  }
};

// A row for every number, each whole, as the finished work left them.
void ExpectRows(const std::vector<SeenRow>& walk, const std::map<int, int>& expected) {
  std::map<int, int> seen;
  for (const SeenRow& row : walk) {
    EXPECT_GE(row.n, 0) << "a row whose values do not belong together";
    if (row.n < 0) continue;
    EXPECT_TRUE(seen.emplace(row.n, row.version).second) << "row " << row.n << " twice";
  }
  EXPECT_EQ(seen, expected);
}

// A walk while `work` ran: every row whole, none twice, each as it stood
// before the work or after it, and every row the work neither added nor
// removed met.
void ExpectConsistentWalk(const std::vector<SeenRow>& walk, const std::string& work) {
  const std::map<int, int> before = RowsAfter("none");
  const std::map<int, int> after = RowsAfter(work);
  std::set<int> seen;
  for (const SeenRow& row : walk) {
    EXPECT_GE(row.n, 0) << "a row whose values do not belong together";
    if (row.n < 0) continue;
    EXPECT_TRUE(seen.insert(row.n).second) << "row " << row.n << " twice";
    const bool asBefore = before.count(row.n) == 1 && before.at(row.n) == row.version;
    const bool asAfter = after.count(row.n) == 1 && after.at(row.n) == row.version;
    EXPECT_TRUE(asBefore || asAfter) << "row " << row.n << " version " << row.version;
  }
  for (const auto& [n, version] : after) {
    if (before.count(n) == 1) {
      EXPECT_EQ(seen.count(n), 1u) << "row " << n << " skipped";
    }
  }
}

struct StoppedWriterTest : CommittedReadsTest, ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedWriterTest, a_reader_without_the_lock_sees_every_row_whole_wherever_the_writer_stops) {
  const std::string work = GetParam();
  int writes = 0;
  {
    // The same as below but for the stop: the reader's table open and read.
    Recordset* rs = OpenTable(*db, u"T");
    ExpectRows(Walk(*rs), RowsAfter("none"));
    Writer dry = StartWriter(path, WorkNamed(work), 0);
    writes = FinishWriter(dry);
    ASSERT_GT(writes, 2);
    ExpectRows(Walk(*rs), RowsAfter(work));
    CloseRecordset(rs);
  }
  const int step = std::max(1, writes / 16);
  for (int k = 1; k <= writes; k += step) {
    SCOPED_TRACE(work + " stopped before write " + std::to_string(k) + " of " + std::to_string(writes));
    OpenFreshCopy();
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    // The reader's pages and record buffer hold the table before the work.
    ExpectRows(Walk(*rs), RowsAfter("none"));
    ASSERT_EQ(db->file.lockDepth, 0);
    Writer w = StartWriter(path, WorkNamed(work), k);
    char stopped = 0;
    ASSERT_EQ(read(w.stopped, &stopped, 1), 1);
    goPipe = w.go;
    letGo = false;
    SetLockPollHook(LetWriterGo);
    const uint32_t during = CommitNumber();
    EXPECT_EQ(during & 1u, 1u) << "the section shows it is writing";
    // The reader meets the section writing, waits for it under the lock
    // (which lets the writer go on) and reads on as it committed.
    ExpectConsistentWalk(Walk(*rs), work);
    EXPECT_TRUE(letGo) << "the reader waited for the section";
    SetLockPollHook(nullptr);
    goPipe = -1;
    EXPECT_EQ(FinishWriter(w), writes);
    EXPECT_EQ(CommitNumber() % 2, 0u) << "even after the commit";
    ExpectRows(Walk(*rs), RowsAfter(work));
    CloseRecordset(rs);
  }
}

INSTANTIATE_TEST_SUITE_P(Works, StoppedWriterTest, ::testing::Values("append", "delete", "update"));

struct OvertakenWalkTest : CommittedReadsTest, ::testing::WithParamInterface<const char*> {};

TEST_P(OvertakenWalkTest, a_walk_that_a_commit_overtakes_neither_repeats_nor_skips_a_row) {
  const std::string work = GetParam();
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  std::vector<SeenRow> walk;
  int32_t c = MoveFirst(rs);
  for (int i = 0; i < kRows / 2 && c != 0; ++i, c = MoveNext(*rs)) walk.push_back(ReadVersioned(*rs));
  ASSERT_NE(c, 0);
  walk.push_back(ReadVersioned(*rs));
  Writer w = StartWriter(path, WorkNamed(work), 0);
  ASSERT_GT(FinishWriter(w), 0);
  for (c = MoveNext(*rs); c != 0; c = MoveNext(*rs)) walk.push_back(ReadVersioned(*rs));

  const std::map<int, int> after = RowsAfter(work);
  std::set<int> seen;
  for (const SeenRow& row : walk) {
    ASSERT_GE(row.n, 0) << "a row whose values do not belong together";
    EXPECT_TRUE(seen.insert(row.n).second) << "row " << row.n << " twice";
    // Behind the point where the commit came, the rows are as it left them.
    if (static_cast<int>(seen.size()) > kRows / 2 + 1) {
      EXPECT_EQ(after.count(row.n), 1u) << "row " << row.n << " deleted before it was reached";
      if (after.count(row.n) == 1) {
        EXPECT_EQ(row.version, after.at(row.n)) << "row " << row.n;
      }
    }
  }
  // Every row the work neither added nor removed is met once.
  for (int n = 0; n < kRows; ++n) {
    if (after.count(n) == 1) {
      EXPECT_EQ(seen.count(n), 1u) << "row " << n << " skipped";
    }
  }
  if (work == "append") {
    for (int n = kRows; n < kRows + 6; ++n) EXPECT_EQ(seen.count(n), 1u) << "appended row " << n;
  }
  CloseRecordset(rs);
}

INSTANTIATE_TEST_SUITE_P(Works, OvertakenWalkTest, ::testing::Values("append", "delete", "update"));

TEST_F(CommittedReadsTest, a_deletion_committed_elsewhere_is_seen_at_the_next_read_not_after_the_heartbeat) {
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_EQ(static_cast<int>(Walk(*rs).size()), kRows);
  // The cursor stands on the first row, its record in the buffer.
  ASSERT_NE(MoveFirst(rs), 0);
  ASSERT_EQ(ReadVersioned(*rs).n, 0);
  const int64_t nextPoll = db->file.nextHeartbeat;

  Writer w = StartWriter(path, [](Database& d) {
    Recordset* t = OpenTable(d, u"T");
    LockDatabase(d);
    while (MoveFirst(t) != 0) DeleteRecord(*t, 0);
    UnlockDatabase(d);
    CloseRecordset(t);
  }, 0);
  ASSERT_GT(FinishWriter(w), 0);
  // No time has passed: the generation poll is not due.
  ASSERT_EQ(db->file.nextHeartbeat, nextPoll);
  ASSERT_LT(platform::NowMs(), nextPoll);

  FieldValue v;
  GetFieldValue(*rs, 1, v);
  EXPECT_EQ(v.state, StatusNoRecord) << "the record on the cursor was deleted";
  EXPECT_EQ(MoveFirst(rs), 0) << "the table is empty";
  EXPECT_TRUE(Walk(*rs).empty());
  CloseRecordset(rs);
}

TEST_F(CommittedReadsTest, a_section_of_several_users_moves_the_commit_number_on_by_two_and_one_user_leaves_it_alone) {
  EXPECT_EQ(CommitNumber(), 0u) << "one user at a time";
  Writer w = StartWriter(path, AppendRun, 0);
  ASSERT_GT(FinishWriter(w), 0);
  const uint32_t first = CommitNumber();
  EXPECT_GT(first, 0u);
  EXPECT_EQ(first % 2, 0u);
  Writer again = StartWriter(path, DeleteRun, 0);
  ASSERT_GT(FinishWriter(again), 0);
  const uint32_t second = CommitNumber();
  // The work's section, and the close's own.
  EXPECT_EQ(second % 2, 0u);
  EXPECT_GT(second, first);
  // Alone again: this handle's sections leave the number where it stands.
  Recordset* rs = OpenTable(*db, u"T");
  LockDatabase(*db);
  AppendVersioned(*rs, 99, 0);
  UnlockDatabase(*db);
  CloseRecordset(rs);
  EXPECT_EQ(CommitNumber(), second);
}

TEST_F(CommittedReadsTest, a_number_left_odd_by_a_killed_writer_is_made_even_by_the_next_lock) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto d = OpenDatabase(path, 0, 1);
    if (!d) _exit(2);
    SetBeforeWriteHook([](Database&, int32_t, const uint8_t*, int32_t) { kill(getpid(), SIGKILL); });
    AppendRun(*d);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(CommitNumber() % 2, 1u) << "killed before its first write, after the mark";
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  // The read meets the odd number, waits, and reads under the lock, which
  // takes over from the dead holder and makes the number even.
  ExpectRows(Walk(*rs), RowsAfter("none"));
  EXPECT_EQ(CommitNumber() % 2, 0u);
  CloseRecordset(rs);
}

TEST_F(CommittedReadsTest, the_last_close_empties_the_journal_and_a_kill_leaves_it_for_the_recovery) {
  const std::u16string journal = JournalPathFor(path);
  // A section of several users fills the journal with old contents.
  Writer w = StartWriter(path, UpdateTwoColumns, 0);
  ASSERT_GT(FinishWriter(w), 0);
  EXPECT_GT(platform::FileSizeByName(journal), 0) << "another user still has the file open";
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(platform::FileSizeByName(journal), 0) << "the last user leaves no old rows behind";
  EXPECT_TRUE(platform::FileExists(journal));

  // A writer killed in the middle of its section leaves the journal whole,
  // and the next open puts the old rows back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto d = OpenDatabase(path, 0, 1);
    if (!d) _exit(2);
    static int writes = 0;
    SetBeforeWriteHook([](Database&, int32_t, const uint8_t*, int32_t) {
      if (++writes == 4) kill(getpid(), SIGKILL);
    });
    UpdateTwoColumns(*d);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_GT(platform::FileSizeByName(journal), 0) << "the killed section's old contents";
  // Opened while the killed writer's handle lingers, the file would keep its
  // slot, and the close would not be the last.
  ASSERT_TRUE(WaitUntilNoHandleIsOpen(path)) << "the writer's handle outlives it";
  db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  Recordset* rs = OpenTable(*db, u"T");
  ExpectRows(Walk(*rs), RowsAfter("update"));
  CloseRecordset(rs);
  CloseDatabase(std::move(db), 1);
  EXPECT_EQ(platform::FileSizeByName(journal), 0);
}


// ---- A row read whole while another process commits between two of its values ----

// Row n of table M in version v: two numbers, a text stored on its own and a
// BLOB, each naming its row and version.
constexpr int kMixedRows = 3;
int32_t NumberOf(int n, int v, int column) { return n * 100 + v * 10 + column; }
std::vector<uint8_t> BlobOf(int n, int v) {
  std::vector<uint8_t> bytes(300 + n);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(n * 31 + v * 7 + i);
  return bytes;
}

void AppendMixed(Recordset& rs, int n) {
  FieldValueSet set;
  set.count = 5;
  set.values[1] = Int32Value(n);
  set.values[2] = Int32Value(NumberOf(n, 0, 2));
  set.values[3] = Int32Value(NumberOf(n, 0, 3));
  set.values[4].type = TypeText;
  set.values[4].state = StatusPresent;
  set.texts[4] = TextA(n, 0);
  set.values[5] = DataValue(TypeBlob, BlobOf(n, 0));
  InsertRecordValues(rs, set);
}

// The writer's work waits for the parent before its section begins.
void WaitForParent() {
  const char stopped = 's';
  if (write(toParent, &stopped, 1) != 1) _exit(3);
  char go = 0;
  if (read(fromParent, &go, 1) != 1) _exit(4);
}

// Version 1 of every value of rows 0 and 1, in one section.
void UpdateMixed(Database& d) {
  Recordset* rs = OpenTable(d, u"M");
  LockDatabase(d);
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    FieldValue k;
    GetFieldValue(*rs, 1, k);
    const int n = PayloadInt32(k);
    if (n > 1) continue;
    FieldValue a = Int32Value(NumberOf(n, 1, 2));
    SetFieldValue(*rs, 2, a, u"", false);
    FieldValue b = Int32Value(NumberOf(n, 1, 3));
    SetFieldValue(*rs, 3, b, u"", false);
    FieldValue t = TextValue();
    SetFieldValue(*rs, 4, t, TextA(n, 1), false);
    FieldValue blob = DataValue(TypeBlob, BlobOf(n, 1));
    SetFieldValue(*rs, 5, blob, u"", false);
  }
  UnlockDatabase(d);
  CloseRecordset(rs);
}

void DeleteMixed(Database& d) {
  Recordset* rs = OpenTable(d, u"M");
  LockDatabase(d);
  for (int32_t c = MoveFirst(rs); c != 0;) {
    FieldValue k;
    GetFieldValue(*rs, 1, k);
    if (PayloadInt32(k) <= 1) {
      DeleteRecord(*rs, 0);
      c = MoveNext(*rs);
    } else {
      c = MoveNext(*rs);
    }
  }
  UnlockDatabase(d);
  CloseRecordset(rs);
}

// The values after the first of row `n` as the reader finds them: every one
// of version `v`.
void ExpectRestOfRow(Database& db, Recordset& rs, int n, int v) {
  SetError(db, ErrNone);
  FieldValue k;
  GetFieldValue(rs, 1, k);
  ASSERT_EQ(k.state, StatusPresent);
  EXPECT_EQ(PayloadInt32(k), n);
  FieldValue b;
  GetFieldValue(rs, 3, b);
  ASSERT_EQ(b.state, StatusPresent);
  EXPECT_EQ(PayloadInt32(b), NumberOf(n, v, 3));
  FieldValue t = TextValue();
  EXPECT_EQ(GetFieldValue(rs, 4, t), TextA(n, v));
  FieldValue blob;
  GetFieldValue(rs, 5, blob);
  ASSERT_EQ(blob.state, StatusPresent);
  EXPECT_EQ(blob.data, BlobOf(n, v));
  EXPECT_EQ(db.lastError, ErrNone);
}

int FirstValue(Recordset& rs) {
  FieldValue a;
  GetFieldValue(rs, 2, a);
  return a.state == StatusPresent ? PayloadInt32(a) : -1;
}

// Another process with the file open, its section of `work` ("update" or
// "delete") not begun: it writes when the parent gives the word.
Writer StartMixedWork(const std::u16string& path, const std::string& work) {
  return StartWriter(path, [work](Database& d) {
    WaitForParent();
    if (work == "update") UpdateMixed(d); else DeleteMixed(d);
  }, 0);
}

struct MidRowCase {
  const char* work;
  int standOn;  // the row the reader stands on: 0 through MoveFirst, 1 through MoveNext
};

struct MidRowCommitTest : CommittedReadsTest, ::testing::WithParamInterface<MidRowCase> {
  void MakeMixed() {
    MakeTable(u"M", u"K,5,A,5,B,5,T,10,D,11");
    Recordset* rs = OpenTable(*db, u"M");
    ASSERT_TRUE(rs != nullptr);
    LockDatabase(*db);
    for (int n = 0; n < kMixedRows; ++n) AppendMixed(*rs, n);
    UnlockDatabase(*db);
    CloseRecordset(rs);
  }
};

TEST_P(MidRowCommitTest, a_row_read_while_another_process_commits_is_one_version_whole_and_the_next_move_sees_the_commit) {
  const MidRowCase c = GetParam();
  const std::string work = c.work;
  MakeMixed();
  Recordset* rs = OpenTable(*db, u"M");
  ASSERT_TRUE(rs != nullptr);
  // The other process has the file open, its section not begun.
  Writer w = StartMixedWork(path, work);
  char stopped = 0;
  ASSERT_EQ(read(w.stopped, &stopped, 1), 1);

  ASSERT_NE(MoveFirst(rs), 0);
  if (c.standOn == 1) {
    ASSERT_NE(MoveNext(*rs), 0);
  }
  ASSERT_EQ(db->file.lockDepth, 0);
  EXPECT_EQ(FirstValue(*rs), NumberOf(c.standOn, 0, 2));
  // The whole section commits between the row's first value and the rest.
  const char go = 'g';
  ASSERT_EQ(write(w.go, &go, 1), 1);
  ASSERT_GT(FinishWriter(w), 0);
  ExpectRestOfRow(*db, *rs, c.standOn, 0);

  // The moves see the commit.
  if (work == "update") {
    if (c.standOn == 0) {
      ASSERT_NE(MoveNext(*rs), 0);
      EXPECT_EQ(FirstValue(*rs), NumberOf(1, 1, 2));
      ExpectRestOfRow(*db, *rs, 1, 1);
    }
    ASSERT_NE(MoveFirst(rs), 0);
    EXPECT_EQ(FirstValue(*rs), NumberOf(0, 1, 2));
    ExpectRestOfRow(*db, *rs, 0, 1);
  } else {
    ASSERT_NE(MoveNext(*rs), 0) << "on to the row the delete left";
    EXPECT_EQ(FirstValue(*rs), NumberOf(2, 0, 2));
    ExpectRestOfRow(*db, *rs, 2, 0);
    EXPECT_EQ(MoveNext(*rs), 0);
    ASSERT_NE(MoveFirst(rs), 0);
    EXPECT_EQ(FirstValue(*rs), NumberOf(2, 0, 2));
  }
  CloseRecordset(rs);
}

INSTANTIATE_TEST_SUITE_P(Works, MidRowCommitTest,
                         ::testing::Values(MidRowCase{"update", 0}, MidRowCase{"update", 1}, MidRowCase{"delete", 0},
                                           MidRowCase{"delete", 1}),
                         [](const ::testing::TestParamInfo<MidRowCase>& info) {
                           return std::string(info.param.work) + "_on_row_" + std::to_string(info.param.standOn);
                         });

// The writer that the hook lets commit its whole section while the reader
// is about to read a text of the row its step reached.
Writer* overtakingWriter = nullptr;
void CommitBeforeOutsideRead(Recordset&, int32_t) {
  if (overtakingWriter == nullptr) return;
  Writer& w = *overtakingWriter;
  overtakingWriter = nullptr;
  const char go = 'g';
  if (write(w.go, &go, 1) != 1) std::abort();
  EXPECT_GT(FinishWriter(w), 0);
}

// A commit between a step's read of the record and its read of the texts:
// the step reads the row again, as the commit left it; a row the commit
// deleted is passed over, so the walk never stands on a row it cannot show.
TEST_F(MidRowCommitTest, a_step_that_a_commit_overtakes_while_it_reads_the_texts_shows_the_row_as_the_commit_left_it) {
  struct Case {
    const char* work;
    bool first;   // the step is MoveFirst, else MoveNext from the first row
    int lands;    // the row the step ends on
    int version;  // and its version
  };
  for (const Case c : {Case{"delete", false, 2, 0}, Case{"update", false, 1, 1}, Case{"delete", true, 2, 0},
                       Case{"update", true, 0, 1}}) {
    const std::string work = c.work;
    SCOPED_TRACE(work + (c.first ? " at the first row" : " at the next row"));
    OpenFreshCopy();
    MakeMixed();
    Recordset* rs = OpenTable(*db, u"M");
    ASSERT_TRUE(rs != nullptr);
    Writer w = StartMixedWork(path, work);
    char stopped = 0;
    ASSERT_EQ(read(w.stopped, &stopped, 1), 1);
    if (!c.first) {
      ASSERT_NE(MoveFirst(rs), 0);
      EXPECT_EQ(FirstValue(*rs), NumberOf(0, 0, 2));
    }
    overtakingWriter = &w;
    SetOutsideValueReadHook(CommitBeforeOutsideRead);
    const int32_t on = c.first ? MoveFirst(rs) : MoveNext(*rs);
    SetOutsideValueReadHook(nullptr);
    EXPECT_EQ(overtakingWriter, nullptr) << "the step read a text of the row";
    ASSERT_NE(on, 0);
    EXPECT_EQ(FirstValue(*rs), NumberOf(c.lands, c.version, 2));
    ExpectRestOfRow(*db, *rs, c.lands, c.version);
    // The walk goes on from there to the last row, as the commit left them.
    for (int n = c.lands + 1; n < kMixedRows; ++n) {
      ASSERT_NE(MoveNext(*rs), 0);
      EXPECT_EQ(FirstValue(*rs), NumberOf(n, work == "update" && n <= 1 ? 1 : 0, 2));
    }
    EXPECT_EQ(MoveNext(*rs), 0);
    CloseRecordset(rs);
  }
}

// A row whose first value was read while the reader was alone with the file:
// its values in the record stay as they were; a text or BLOB that a process
// which opened the file afterwards replaced is no longer stored as it was,
// and reads as null with ErrRowChanged, never as the new version.
TEST_F(MidRowCommitTest, a_replaced_text_of_a_row_first_read_alone_is_an_error_never_the_new_version) {
  MakeMixed();
  Recordset* rs = OpenTable(*db, u"M");
  ASSERT_TRUE(rs != nullptr);
  ASSERT_NE(MoveFirst(rs), 0);
  EXPECT_EQ(FirstValue(*rs), NumberOf(0, 0, 2));
  Writer w = StartWriter(path, UpdateMixed, 0);
  ASSERT_GT(FinishWriter(w), 0);
  FieldValue b;
  GetFieldValue(*rs, 3, b);
  EXPECT_EQ(PayloadInt32(b), NumberOf(0, 0, 3));
  SetError(*db, ErrNone);
  FieldValue t = TextValue();
  EXPECT_EQ(GetFieldValue(*rs, 4, t), u"");
  EXPECT_EQ(t.state, StatusNull);
  EXPECT_EQ(db->lastError, ErrRowChanged);
  SetError(*db, ErrNone);
  FieldValue blob;
  GetFieldValue(*rs, 5, blob);
  EXPECT_EQ(blob.state, StatusNull);
  EXPECT_TRUE(blob.data.empty());
  EXPECT_EQ(db->lastError, ErrRowChanged);
  // A column read again reads the row again: as the commit left it.
  EXPECT_EQ(FirstValue(*rs), NumberOf(0, 1, 2));
  ExpectRestOfRow(*db, *rs, 0, 1);
  CloseRecordset(rs);
}

}  // namespace
