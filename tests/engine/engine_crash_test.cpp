// A process killed with SIGKILL while it adds and deletes rows: before its
// k-th write for every k of its run (so before each record, between each
// record and its link, before each header write, inside open and close) and
// at random times. Each
// trial works on its own copy of one database; opened alone afterwards, the
// stale registration is gone, every row whose AddRow had returned is intact,
// the tables walk without error, no free area covers a reachable byte, and
// a scan recovers every leaked byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/table/catalog.h"
#include "engine/table/database_open.h"
#include "engine/table/free_area_scan.h"
#include "engine_consistency.h"
#include "engine_rows.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;
using namespace engine_rows;

constexpr int kRows = 16;

// What the child has done, written to its log file before or after each
// step with one write(2), which a kill does not undo.
enum LogEntry : int32_t { Added = 1, Deleting = 2, Deleted = 3, Closed = 4, WriteSeen = 5 };

struct ChildState {
  int log = -1;
  int64_t writes = 0;
  int64_t killAt = 0;  // 0: never
  bool recordWrites = false;
};
ChildState child;

void Log(int32_t entry, int32_t a, int32_t b = 0) {
  const int32_t record[3] = {entry, a, b};
  if (write(child.log, record, sizeof record) != static_cast<ssize_t>(sizeof record)) _exit(9);
}

void CountWrite(Database&, int32_t position, const uint8_t*, int32_t length) {
  ++child.writes;
  if (child.recordWrites) Log(WriteSeen, position, length);
  if (child.writes == child.killAt) kill(getpid(), SIGKILL);
}

// The child's work: rows added (odd ids through InsertRecordValues), every
// fourth row deletes the row two before it, then the close.
int RunChild(const std::u16string& path, const std::string& logPath, int64_t killAt, bool recordWrites) {
  child.log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (child.log < 0) return 2;
  child.killAt = killAt;
  child.recordWrites = recordWrites;
  SetBeforeWriteHook(CountWrite);
  auto db = OpenDatabase(path, 0, 1);
  if (!db) return 3;
  Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
  if (rs == nullptr) return 4;
  std::vector<int32_t> positions(kRows);
  for (int id = 0; id < kRows; ++id) {
    positions[id] = AddRow(*rs, 0, id, id % 2 == 1);
    if (positions[id] == 0) return 5;
    Log(Added, id);
    if (id % 4 == 3) {
      Log(Deleting, id - 2);
      rs->cursor = positions[id - 2];
      db->lastError = 0;
      DeleteRecord(*rs, id % 8 == 3 ? 1 : 0);
      if (db->lastError != 0) return 6;
      Log(Deleted, id - 2);
    }
  }
  CloseDatabase(std::move(db), 1);
  Log(Closed, 0);
  return 0;
}

struct ChildLog {
  std::set<int> added, deleting, deleted;
  bool closed = false;
  std::vector<std::pair<int32_t, int32_t>> writes;  // position, length
};

ChildLog ReadLog(const std::string& logPath) {
  ChildLog log;
  const std::vector<uint8_t> bytes = ReadWholeFile(std::filesystem::path(logPath).u16string());
  for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
    const int32_t entry = ReadI32(bytes.data() + at);
    const int32_t a = ReadI32(bytes.data() + at + 4);
    const int32_t b = ReadI32(bytes.data() + at + 8);
    switch (entry) {
      case Added: log.added.insert(a); break;
      case Deleting: log.deleting.insert(a); break;
      case Deleted: log.deleted.insert(a); break;
      case Closed: log.closed = true; break;
      case WriteSeen: log.writes.push_back({a, b}); break;
    }
  }
  return log;
}

struct Trial {
  std::string name;
  std::u16string path;
  std::string logPath;
  pid_t pid = 0;
  int64_t killAt = 0;
};

struct EngineCrashTest : StorageTestBase {
  TempFolder folder{access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"};
  std::u16string base = folder.File("base.dbs");
  int32_t rowSize = 0;

  void SetUp() override {
    // Every child then makes the same writes at any speed.
    StartManualClock();
    platform::ResetUiHooks();
    auto db = CreateDatabase(base, 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, TableName, DefaultTableKind, u"", u"", OwnSourceKind, Columns), 0);
    TableHeader h;
    ASSERT_TRUE(LoadTableHeader(*db, FindTable(*db, TableName), h));
    rowSize = h.recordLength;
    CloseDatabase(std::move(db), 1);
  }

  Trial Prepare(const std::string& name, int64_t killAt) {
    Trial t;
    t.name = name;
    t.path = folder.File(name + ".dbs");
    t.logPath = (folder.path / (name + ".log")).string();
    t.killAt = killAt;
    std::filesystem::copy_file(std::filesystem::path(base), std::filesystem::path(t.path));
    return t;
  }

  static void Start(Trial& t, bool recordWrites = false) {
    t.pid = fork();
    ASSERT_GE(t.pid, 0);
    if (t.pid == 0) _exit(RunChild(t.path, t.logPath, t.killAt, recordWrites));
  }

  static void Wait(Trial& t) {
    int status = 0;
    ASSERT_EQ(waitpid(t.pid, &status, 0), t.pid);
    // The file is checked opened alone, once the child's handle is gone too.
    ASSERT_TRUE(WaitUntilNoHandleIsOpen(t.path)) << t.name << ": the child's handle outlives it";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << t.name;
    } else {
      EXPECT_EQ(WTERMSIG(status), SIGKILL) << t.name;
    }
  }

  void Verify(const Trial& t) {
    SCOPED_TRACE(t.name);
    const ChildLog log = ReadLog(t.logPath);
    auto db = OpenDatabase(t.path, 0, 1);
    ASSERT_TRUE(db != nullptr);
    EXPECT_EQ(db->file.userSlot, 64) << "the killed process's slot is free again";
    const std::vector<uint8_t> lockBytes = LockBytes(t.path);
    EXPECT_EQ(ReadU64(lockBytes.data() + kHeaderUserMask), uint64_t{1} << 63);
    EXPECT_EQ(lockBytes[kHeaderLockOwner], 0);

    Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr);
    std::map<int, int> present;
    int strangers = 0;
    for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
      const RowRead row = ReadRow(*rs);
      const bool known = row.w == 0 && log.added.count(row.id) == 1;
      if (!known) {
        // The row being added when the process died; it may lack values.
        ++strangers;
        continue;
      }
      present[row.id] += 1;
      EXPECT_TRUE(row.intact) << "row " << row.id;
    }
    EXPECT_LE(strangers, 1) << "only the interrupted append may be unknown";
    for (int id : log.added) {
      const bool gone = log.deleted.count(id) == 1;
      const bool going = log.deleting.count(id) == 1;
      if (gone) {
        EXPECT_EQ(present.count(id), 0u) << "deleted row " << id;
      } else if (!going) {
        EXPECT_EQ(present[id], 1) << "row " << id;
      } else {
        EXPECT_LE(present[id], 1) << "row " << id;
      }
    }
    CloseRecordset(rs);

    for (const auto& [table, difference] : engine_check::WalkEveryTable(*db)) {
      EXPECT_LE(std::abs(difference), 1) << "count of " << std::string(table.begin(), table.end());
    }
    engine_check::ExpectTextNodeCountsMatch(*db, true);
    engine_check::ExpectFreeAreasUnreachable(*db);
    EXPECT_EQ(ScanFreeAreas(*db, false), 1);
    engine_check::ExpectFreeAreasUnreachable(*db);
    engine_check::ExpectNoLeakedSpace(*db);

    // The table goes on working.
    rs = OpenTableByName(*db, TableName, u"", 0, 0);
    ASSERT_TRUE(rs != nullptr);
    const int32_t at = AddRow(*rs, 1, 1000, false);
    EXPECT_NE(at, 0);
    EXPECT_TRUE(ReadRow(*rs).intact);
    DeleteRecord(*rs, 0);
    EXPECT_EQ(db->lastError, 0);
    CloseRecordset(rs);
    CloseDatabase(std::move(db), 1);
  }
};

TEST_F(EngineCrashTest, killed_before_any_write_leaves_a_readable_file) {
  // A run without a kill tells which writes the work makes.
  Trial probe = Prepare("probe", 0);
  Start(probe, true);
  Wait(probe);
  const ChildLog probeLog = ReadLog(probe.logPath);
  ASSERT_TRUE(probeLog.closed);
  const int64_t total = static_cast<int64_t>(probeLog.writes.size());
  ASSERT_GT(total, 100);
  Verify(probe);

  // Every write is a kill point; the windows that matter (between a
  // record and its link, between unlinking and freeing) are one write wide.
  std::vector<int64_t> chosen;
  for (int64_t k = 1; k <= total; ++k) chosen.push_back(k);
  std::vector<Trial> trials;
  for (int64_t k : chosen) trials.push_back(Prepare("kill-at-" + std::to_string(k), k));
  for (size_t first = 0; first < trials.size(); first += 24) {
    const size_t end = std::min(trials.size(), first + 24);
    for (size_t i = first; i < end; ++i) Start(trials[i]);
    for (size_t i = first; i < end; ++i) Wait(trials[i]);
    for (size_t i = first; i < end; ++i) Verify(trials[i]);
  }
}

TEST_F(EngineCrashTest, killed_at_random_times_leaves_a_readable_file) {
  std::mt19937 random(20261216);
  std::vector<Trial> trials;
  for (int i = 0; i < 8; ++i) trials.push_back(Prepare("random-" + std::to_string(i), 0));
  for (Trial& t : trials) Start(t);
  for (Trial& t : trials) {
    usleep(std::uniform_int_distribution<int>(1000, 20000)(random));
    kill(t.pid, SIGKILL);
  }
  for (Trial& t : trials) Wait(t);
  for (const Trial& t : trials) Verify(t);
}

}  // namespace
