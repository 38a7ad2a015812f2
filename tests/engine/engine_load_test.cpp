// Eight processes share one database file: each adds its rows (texts of
// three lengths, compressed in some rows, BLOBs, large objects), deletes every
// tenth of its own rows and closes. Alone afterwards, every row is there
// once and intact, the shared-string counts match the references, no free
// area covers a reachable byte and the lock bytes are clear.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "engine/table/catalog.h"
#include "engine/table/database_open.h"
#include "engine_consistency.h"
#include "engine_rows.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;
using namespace engine_rows;

constexpr int kWriters = 8;
// A fixed amount of work: nothing here waits for a time or ends at one.
constexpr int kRowsPerWriter = 150;

bool IsDeleted(int id) { return id % 10 == 0; }

// The child's work; its exit code tells the parent what went wrong.
int RunWriter(const std::u16string& path, int w) {
  auto db = OpenDatabase(path, 0, 1);
  if (!db) return 2;
  Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
  if (rs == nullptr) return 3;
  std::vector<int32_t> positions(kRowsPerWriter);
  for (int id = 0; id < kRowsPerWriter; ++id) {
    // Compression on for every fifth row: each compressed text starts four
    // worker threads.
    db->store.compressTexts = id % 5 == 0 ? -1 : 0;
    positions[id] = AddRow(*rs, w, id, w % 2 == 1);
    if (positions[id] == 0) return 4;
    // Delete an own row a little later, while the others write on.
    if (id % 10 == 9) {
      rs->cursor = positions[id - 9];
      db->lastError = 0;
      DeleteRecord(*rs, 0);
      if (db->lastError != 0) return 5;
    }
  }
  db->store.compressTexts = -1;
  CloseDatabase(std::move(db), w % 2);
  return 0;
}

struct EngineLoadTest : StorageTestBase {
  TempFolder folder{access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"};
  std::u16string path = folder.File("load.dbs");
};

TEST_F(EngineLoadTest, eight_writers_leave_every_row_intact_and_the_file_consistent) {
  platform::ResetUiHooks();
  {
    auto db = CreateDatabase(path, -1, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, TableName, DefaultTableKind, u"", u"", OwnSourceKind, Columns), 0);
    CloseDatabase(std::move(db), 1);
  }
  // Waiters that look every millisecond slow the holder's file access down
  // more than they gain.
  StorageTimings timings = QuickTimings();
  timings.lockPollMs = 10;
  SetStorageTimings(timings);

  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RunWriter(path, w));
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const std::vector<uint8_t> lockBytes = LockBytes(path);
  EXPECT_EQ(ReadU64(lockBytes.data() + kHeaderUserMask), 0u) << "every writer unregistered";
  EXPECT_EQ(lockBytes[kHeaderLockOwner], 0);
  EXPECT_EQ(lockBytes[kHeaderWaitRequest], 0);

  auto db = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(db != nullptr);
  EXPECT_EQ(db->file.userSlot, 64);
  Recordset* rs = OpenTableByName(*db, TableName, u"", 0, 0);
  ASSERT_TRUE(rs != nullptr);
  std::set<std::pair<int, int>> seen;
  std::set<int32_t> numbers;
  int rows = 0;
  for (int32_t c = MoveFirst(rs); c != 0; c = MoveNext(*rs)) {
    ++rows;
    const RowRead row = ReadRow(*rs);
    EXPECT_TRUE(row.intact) << "row " << row.w << "/" << row.id;
    EXPECT_TRUE(seen.insert({row.w, row.id}).second) << "row " << row.w << "/" << row.id << " twice";
    EXPECT_TRUE(numbers.insert(row.nr).second) << "auto-number " << row.nr << " twice";
    EXPECT_FALSE(IsDeleted(row.id)) << "deleted row " << row.w << "/" << row.id << " still there";
  }
  EXPECT_EQ(rows, kWriters * kRowsPerWriter * 9 / 10);
  for (int w = 0; w < kWriters; ++w) {
    for (int id = 0; id < kRowsPerWriter; ++id) {
      if (!IsDeleted(id)) {
        EXPECT_EQ(seen.count({w, id}), 1u) << "row " << w << "/" << id << " missing";
      }
    }
  }
  TableHeader h;
  ASSERT_TRUE(LoadTableHeader(*db, FindTable(*db, TableName), h));
  EXPECT_EQ(h.recordCount, rows);
  EXPECT_EQ(h.autoNumber, kWriters * kRowsPerWriter);
  CloseRecordset(rs);

  engine_check::ExpectTextNodeCountsMatch(*db);
  engine_check::ExpectFreeAreasUnreachable(*db);
  CloseDatabase(std::move(db), 1);
}

}  // namespace
