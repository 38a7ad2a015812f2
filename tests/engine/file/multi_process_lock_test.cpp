// Real processes contending for the file lock: every increment of a counter
// in the file is read and written under LockDatabase, so none is lost.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "engine/database.h"
#include "engine/table/database_open.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

constexpr int kProcesses = 8;
constexpr int kIncrements = 500;

// Runs in the child: its own handle, its own open file description.
int CountUp(const std::u16string& path, int slot) {
  auto db = OpenHandle(path, slot);
  if (!db->file.descriptor) return 2;
  for (int i = 0; i < kIncrements; ++i) {
    if (LockDatabase(*db) != 0) return 3;
    uint8_t counter[4] = {};
    ReadAt(*db, kFileHeaderSize, counter, 4);
    WriteU32(counter, ReadU32(counter) + 1);
    if (WriteAt(*db, kFileHeaderSize, counter, 4) != kFileHeaderSize) return 4;
    UnlockDatabase(*db);
  }
  return 0;
}

struct MultiProcessLockTest : StorageTestBase {
  // tmpfs: the lock flushes after every write, which a disk makes slow.
  TempFolder folder{access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"};
  std::u16string path = folder.File("counter.dbs");
};

TEST_F(MultiProcessLockTest, eight_processes_count_to_exactly_4000) {
  std::vector<int> slots;
  for (int i = 0; i < kProcesses; ++i) slots.push_back(64 - i);
  LayDownDatabase(path, slots, 64);
  SetStorageTimings(QuickTimings());

  std::vector<pid_t> children;
  for (int slot : slots) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(CountUp(path, slot));
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const std::vector<uint8_t> file = ReadWholeFile(path);
  ASSERT_GE(file.size(), static_cast<size_t>(kFileHeaderSize + 4));
  EXPECT_EQ(ReadU32(file.data() + kFileHeaderSize), uint32_t{kProcesses * kIncrements});
  EXPECT_EQ(file[kHeaderLockOwner], 0) << "lock free afterwards";
  EXPECT_EQ(file[kHeaderWaitRequest], 0) << "nobody left waiting";
  EXPECT_GE(file[kHeaderLastHolder], 64 - kProcesses + 1);
  EXPECT_LE(file[kHeaderLastHolder], 64);
}

// Processes that start at the same moment all open the file: none is turned
// away because another one's first-opener probe held the share lock.
TEST_F(MultiProcessLockTest, processes_that_open_at_once_all_get_a_handle) {
  platform::ResetUiHooks();
  SetStorageTimings(QuickTimings());
  constexpr int kRounds = 12;
  constexpr int kOpeners = 4;
  for (int round = 0; round < kRounds; ++round) {
    WriteWholeFile(path, NewHeader());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kOpeners; ++i) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 0) _exit(2);  // the end of the pipe starts everybody
        auto db = OpenDatabase(path, 0, 1);
        if (!db) _exit(1);
        CloseDatabase(std::move(db), 1);
        _exit(0);
      }
      children.push_back(child);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
    const std::vector<uint8_t> file = ReadWholeFile(path);
    EXPECT_EQ(ReadU64(file.data() + kHeaderUserMask), 0u) << "round " << round;
    // Only an opener alone with the file resets use counts: one that was
    // overtaken after its probe must not drop the count of another.
    const int32_t sysQueries = ReadI32(file.data() + 25);
    ASSERT_GE(sysQueries, kFileHeaderSize) << "round " << round;
    EXPECT_EQ(ReadI16(file.data() + sysQueries), 0) << "round " << round << ": SysQueries use count";
  }
}

}  // namespace
