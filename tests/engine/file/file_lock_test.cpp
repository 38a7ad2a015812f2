// The file lock as the header bytes show it, the generation and heartbeat
// bytes, waiting, and the OS lock that makes the header lock exclusive.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/database.h"
#include "engine/file/journal.h"
#include "platform/core/clock.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Bytes 0..24 of a header: magic, UserMask, LockOwner, LastHolder,
// LockHeartbeat, WriteGeneration, WaitRequest, reserved, catalog version.
constexpr char kAlone[] =  // slot 64 registered, lock free, never held
    "4b 4f 4c 4d 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 00 00 01 00 00 00";
// Slot 64 holds the lock and held it last. The heartbeat moved once: taking
// the lock read the free-area table while holding it, and the clock had
// passed the (never set) time of the next heartbeat.
constexpr char kAloneHeld[] =
    "4b 4f 4c 4d 00 00 00 00 00 00 00 80 40 40 01 00 00 00 00 00 00 01 00 00 00";
constexpr char kAloneReleased[] =
    "4b 4f 4c 4d 00 00 00 00 00 00 00 80 00 40 01 00 00 00 00 00 00 01 00 00 00";

struct FileLockTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("lock.dbs");
};

TEST_F(FileLockTest, lock_bytes_through_first_lock_release_and_single_user_lock) {
  StartManualClock();
  LayDownDatabase(path, {64}, 64);
  EXPECT_EQ(Hex(LockBytes(path)), kAlone);
  auto db = OpenHandle(path, 64);

  ASSERT_EQ(LockDatabase(*db), 0);
  EXPECT_EQ(Hex(LockBytes(path)), kAloneHeld);
  EXPECT_EQ(db->file.singleUser, 0) << "another holder was noted: no single-user mode yet";
  ASSERT_EQ(UnlockDatabase(*db), 0);
  EXPECT_EQ(Hex(LockBytes(path)), kAloneReleased);

  ASSERT_EQ(LockDatabase(*db), 0);
  EXPECT_EQ(db->file.singleUser, 1) << "alone and last holder: single-user mode";
  EXPECT_EQ(Hex(LockBytes(path)), kAloneHeld);
  const uint8_t value[4] = {1, 2, 3, 4};
  EXPECT_EQ(WriteAt(*db, kFileHeaderSize, value, 4), kFileHeaderSize);
  ASSERT_EQ(UnlockDatabase(*db), 0);
  EXPECT_EQ(Hex(LockBytes(path)), kAloneReleased)
      << "single-user sections leave the generation alone";
}

// A handle alone with the file starts a section from the length it left,
// but only when nobody held the lock in between.
TEST_F(FileLockTest, a_section_after_another_holder_learns_the_file_length_anew) {
  StartManualClock();
  LayDownDatabase(path, {64});
  auto a = OpenHandle(path, 64);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(LockDatabase(*a), 0);
    ASSERT_EQ(UnlockDatabase(*a), 0);
  }
  ASSERT_EQ(a->file.singleUser, 1);
  const uint8_t first[4] = {1, 1, 1, 1}, between[4] = {2, 2, 2, 2}, last[4] = {3, 3, 3, 3};
  LockDatabase(*a);
  const int32_t atFirst = WriteAt(*a, -1, first, 4);
  UnlockDatabase(*a);
  auto b = OpenHandle(path, 63);
  LockDatabase(*b);
  const int32_t atBetween = WriteAt(*b, -1, between, 4);
  UnlockDatabase(*b);
  b.reset();
  LockDatabase(*a);
  const int32_t atLast = WriteAt(*a, -1, last, 4);
  UnlockDatabase(*a);
  ASSERT_GT(atFirst, 0);
  EXPECT_EQ(atBetween, atFirst + 4);
  EXPECT_EQ(atLast, atBetween + 4) << "the other holder's block written over";
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(atLast + 4));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + atFirst, bytes.end()),
            std::vector<uint8_t>({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST_F(FileLockTest, nested_locks_release_only_at_depth_zero) {
  LayDownDatabase(path, {64, 63});
  auto db = OpenHandle(path, 64);
  LockDatabase(*db);
  LockDatabase(*db);
  EXPECT_EQ(db->file.lockDepth, 2);
  UnlockDatabase(*db);
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 0x40);
  UnlockDatabase(*db);
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 0x00);
  UnlockDatabase(*db);
  EXPECT_EQ(db->file.lockDepth, 0) << "an unpaired release does not go below zero";
}

TEST_F(FileLockTest, every_multi_user_section_that_writes_moves_the_generation_once) {
  StartManualClock();
  LayDownDatabase(path, {64, 63}, 64);
  auto db = OpenHandle(path, 64);
  const uint8_t value[4] = {9, 9, 9, 9};

  LockDatabase(*db);
  WriteAt(*db, kFileHeaderSize, value, 4);
  WriteAt(*db, kFileHeaderSize, value, 4);
  UnlockDatabase(*db);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 1) << "a short section";

  WriteAt(*db, kFileHeaderSize, value, 4);  // takes the lock by itself
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 2);

  LockDatabase(*db);
  UnlockDatabase(*db);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 2) << "no write, no increment";

  LockDatabase(*db);
  platform::AdvanceManualClock(1000);
  WriteAt(*db, kFileHeaderSize, value, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 3) << "first timed increment after 1 s";
  platform::AdvanceManualClock(39999);
  WriteAt(*db, kFileHeaderSize, value, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 3);
  platform::AdvanceManualClock(1);
  WriteAt(*db, kFileHeaderSize, value, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 4) << "then every 40 s of writing";
  UnlockDatabase(*db);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 4) << "already moved in this section";
}

TEST_F(FileLockTest, a_header_written_back_over_an_increment_gets_it_again_at_release) {
  StartManualClock();
  LayDownDatabase(path, {64, 63}, 64);
  auto db = OpenHandle(path, 64);
  LockDatabase(*db);
  std::vector<uint8_t> header(kFileHeaderSize);
  ReadAt(*db, 0, header.data(), kFileHeaderSize);
  platform::AdvanceManualClock(1000);
  WriteAt(*db, 0, header.data(), kFileHeaderSize);  // moves byte 15, then overwrites it
  UnlockDatabase(*db);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], header[kHeaderWriteGeneration] + 1);
}

TEST_F(FileLockTest, holder_beats_the_heart_after_50_s_then_every_60_s_of_reading) {
  StartManualClock();
  LayDownDatabase(path, {64, 63}, 64);
  auto db = OpenHandle(path, 64);
  uint8_t buffer[4];
  LockDatabase(*db);
  const uint8_t beat = LockBytes(path)[kHeaderLockHeartbeat];
  platform::AdvanceManualClock(49999);
  ReadAt(*db, kFileHeaderSize, buffer, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], beat);
  platform::AdvanceManualClock(1);
  ReadAt(*db, kFileHeaderSize, buffer, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], beat + 1);
  platform::AdvanceManualClock(59999);
  ReadAt(*db, kFileHeaderSize, buffer, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], beat + 1);
  platform::AdvanceManualClock(1);
  ReadAt(*db, kFileHeaderSize, buffer, 4);
  EXPECT_EQ(LockBytes(path)[kHeaderLockHeartbeat], beat + 2);
  EXPECT_EQ(LockBytes(path)[kHeaderWriteGeneration], 0) << "reading never moves the generation";
  UnlockDatabase(*db);
}

// Two handles on one file behave like two processes: their OS locks belong
// to different open file descriptions.
TEST_F(FileLockTest, reader_without_lock_sees_a_short_write_after_the_generation_poll) {
  StartManualClock();
  LayDownDatabase(path, {64, 63}, 64);
  auto writer = OpenHandle(path, 64);
  auto reader = OpenHandle(path, 63);
  uint8_t got[4] = {};
  ReadAt(*reader, kFileHeaderSize, got, 4);
  EXPECT_EQ(reader->file.cachedPages, 1);

  const uint8_t seven[4] = {7, 0, 0, 0};
  WriteAt(*writer, kFileHeaderSize, seven, 4);

  platform::AdvanceManualClock(9999);
  ReadAt(*reader, kFileHeaderSize, got, 4);
  EXPECT_EQ(got[0], 0) << "still the cached page before the poll";
  platform::AdvanceManualClock(1);
  ReadAt(*reader, kFileHeaderSize, got, 4);
  EXPECT_EQ(got[0], 7) << "the poll saw the generation move and dropped the cache";
  EXPECT_EQ(reader->file.changed, 1);
}

TEST_F(FileLockTest, has_database_changed_reports_another_holder_once) {
  LayDownDatabase(path, {64, 63}, 64);
  auto writer = OpenHandle(path, 64);
  auto reader = OpenHandle(path, 63);
  LockDatabase(*reader);
  UnlockDatabase(*reader);
  EXPECT_EQ(HasDatabaseChanged(*reader), 1) << "its own first lock";
  EXPECT_EQ(HasDatabaseChanged(*reader), 0);
  uint8_t got[4] = {};
  ReadAt(*reader, kFileHeaderSize, got, 4);

  const uint8_t seven[4] = {7, 0, 0, 0};
  WriteAt(*writer, kFileHeaderSize, seven, 4);
  EXPECT_EQ(HasDatabaseChanged(*reader), 1);
  EXPECT_EQ(LockBytes(path)[kHeaderLastHolder], 63) << "the check took the lock once";
  EXPECT_EQ(HasDatabaseChanged(*reader), 0);
  ReadAt(*reader, kFileHeaderSize, got, 4);
  EXPECT_EQ(got[0], 7) << "the cache was dropped";
}

TEST_F(FileLockTest, waiter_asks_the_owner_to_yield_and_gets_the_lock_after_release) {
  SetStorageTimings(QuickTimings());
  StartManualClock();  // only the waiter's polls move it
  LayDownDatabase(path, {64, 63});
  auto owner = OpenHandle(path, 64);
  auto waiter = OpenHandle(path, 63);
  LockDatabase(*owner);
  const int64_t start = platform::NowMs();
  std::atomic<bool> got{false};
  std::thread second([&] {
    LockDatabase(*waiter);
    got = true;
  });
  // A waiter asks before its first poll: after 3 polls it has asked, however
  // slowly this machine runs.
  while (platform::NowMs() - start < 3 * GetStorageTimings().lockPollMs) std::this_thread::yield();
  EXPECT_EQ(LockBytes(path)[kHeaderWaitRequest], 64);
  EXPECT_FALSE(got.load());
  UnlockDatabase(*owner);
  second.join();
  EXPECT_TRUE(got.load());
  std::vector<uint8_t> bytes = LockBytes(path);
  EXPECT_EQ(bytes[kHeaderLockOwner], 63);
  EXPECT_EQ(bytes[kHeaderLastHolder], 63);
  EXPECT_EQ(bytes[kHeaderWaitRequest], 0);
  UnlockDatabase(*waiter);
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 0);
}

TEST_F(FileLockTest, two_openers_with_the_same_temporary_number_still_exclude_each_other) {
  SetStorageTimings(QuickTimings());
  StartManualClock();  // only the second opener's polls move it
  LayDownDatabase(path, {});
  auto first = OpenHandle(path, 80);
  auto second = OpenHandle(path, 80);
  LockDatabase(*first);
  const int64_t start = platform::NowMs();
  std::atomic<bool> got{false};
  std::thread other([&] {
    LockDatabase(*second);
    got = true;
  });
  // 50 polls of the second opener, however slowly this machine runs.
  while (platform::NowMs() - start < 50 * GetStorageTimings().lockPollMs) std::this_thread::yield();
  EXPECT_FALSE(got.load()) << "the header shows its own number, yet the lock is held";
  UnlockDatabase(*first);
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 80);
  UnlockDatabase(*second);
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 0);
}

TEST_F(FileLockTest, live_holder_with_a_still_heartbeat_is_never_taken_over) {
  StartManualClock();  // the waiter's 1 s polls pass at once
  LayDownDatabase(path, {64, 63});
  auto owner = OpenHandle(path, 64);
  auto waiter = OpenHandle(path, 63);
  LockDatabase(*owner);
  const int64_t start = platform::NowMs();
  std::atomic<bool> got{false};
  std::thread second([&] {
    LockDatabase(*waiter);
    got = true;
  });
  while (platform::NowMs() - start < 300000) std::this_thread::yield();  // 300 polls
  EXPECT_FALSE(got.load()) << "the owner still holds its OS lock";
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 64);
  UnlockDatabase(*owner);
  second.join();
  EXPECT_TRUE(got.load());
  UnlockDatabase(*waiter);
}

// A holder that died names its slot in LockOwner with its OS lock gone: to
// the waiter it looks like a program that follows the header bytes alone,
// so it is taken over after 120 polls that saw its heartbeat stand still.
TEST_F(FileLockTest, holder_killed_while_locked_is_taken_over_after_the_polls) {
  LayDownDatabase(path, {64, 63}, 64);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = OpenHandle(path, 63);
    const uint8_t mark[4] = {5, 0, 0, 0};
    WriteAt(*held, kFileHeaderSize, mark, 4);  // a section of its own, finished
    LockDatabase(*held);
    // Held until the release, which never comes: the kill loses it whole.
    const uint8_t later[4] = {6, 6, 6, 6};
    WriteAt(*held, kFileHeaderSize + 2, later, 4);
    const char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  EXPECT_EQ(LockBytes(path)[kHeaderLockOwner], 63);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Until its handle is gone too, the holder's OS lock says it lives.
  ASSERT_TRUE(WaitUntilNoHandleIsOpen(path)) << "the holder's handle outlives it";
  close(ready[0]);
  close(ready[1]);

  StartManualClock();
  auto survivor = OpenHandle(path, 64);
  const int64_t start = platform::NowMs();
  ASSERT_EQ(LockDatabase(*survivor), 0);
  const int64_t polls = (platform::NowMs() - start) / GetStorageTimings().lockPollMs;
  EXPECT_GE(polls, 120) << "the polls of a holder taken to be dead";
  EXPECT_LE(polls, 130) << "its heartbeat stood still: taken over at the first look";
  std::vector<uint8_t> bytes = LockBytes(path);
  EXPECT_EQ(bytes[kHeaderLockOwner], 64);
  EXPECT_EQ(bytes[kHeaderLastHolder], 64);
  EXPECT_EQ(bytes[kHeaderWaitRequest], 0);
  uint8_t got[6] = {};
  ReadAt(*survivor, kFileHeaderSize, got, 6);
  EXPECT_EQ(got[0], 5) << "the dead holder's finished section is there";
  EXPECT_EQ(got[2], 0) << "its open section is lost whole";
  EXPECT_EQ(got[5], 0) << "its open section is lost whole";
  UnlockDatabase(*survivor);
  bytes = LockBytes(path);
  EXPECT_EQ(bytes[kHeaderLockOwner], 0);
  EXPECT_EQ(bytes[kHeaderLastHolder], 64);
  EXPECT_EQ(bytes[kHeaderWaitRequest], 0);
}

void KillAtCommit(Database&, int32_t position, const uint8_t* bytes, int32_t length) {
  // The commit makes the journal's first magic zero.
  if (position == 0 && length == 8 && bytes != nullptr && bytes[0] == 0) kill(getpid(), SIGKILL);
}

// A new handle that happens to carry the number of a holder that died in a
// section (a temporary number drawn again, as a second opener may) is not
// that holder: it writes the dead section back before it goes on.
TEST_F(FileLockTest, a_handle_with_the_number_of_a_killed_holder_still_rolls_its_section_back) {
  StartManualClock();
  LayDownDatabase(path, {}, 64);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = OpenHandle(path, 70);
    if (!OpenJournal(*held, path)) _exit(2);
    SetBeforeJournalWriteHook(KillAtCommit);
    LockDatabase(*held);
    const uint8_t changed[4] = {7, 7, 7, 7};
    WriteAt(*held, kFileHeaderSize, changed, 4);
    UnlockDatabase(*held);  // killed once the bytes are in the file, before the commit
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the holder was to die at its commit";
  ASSERT_EQ(ReadWholeFile(path)[kFileHeaderSize], 7) << "the section's write reached the file";
  EXPECT_EQ(LockBytes(path)[kHeaderLastHolder], 70);

  auto next = OpenHandle(path, 70);
  ASSERT_TRUE(OpenJournal(*next, path));
  ASSERT_EQ(LockDatabase(*next), 0);
  uint8_t got[4] = {9, 9, 9, 9};
  ReadAt(*next, kFileHeaderSize, got, 4);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, 0)) << "the dead section is undone";
  UnlockDatabase(*next);
}

void KillAtFirstWrite(Database&, int32_t, const uint8_t*, int32_t) { kill(getpid(), SIGKILL); }

// Two processes forked from one write their sections one after the other:
// what the first one's committed section left in the journal behind its
// first segment never counts as part of the second one's, even where both
// begin alike.
TEST_F(FileLockTest, a_section_of_a_forked_process_never_takes_up_segments_a_committed_one_left) {
  StartManualClock();
  LayDownDatabase(path, {}, 64);
  constexpr int32_t kInHeader = 29;  // header bytes no lock section of a bare handle touches
  const uint8_t one[4] = {1, 1, 1, 1}, two[4] = {2, 2, 2, 2};
  {
    auto own = OpenHandle(path, 60);
    ASSERT_TRUE(OpenJournal(*own, path));
    WriteAt(*own, kFileHeaderSize + 8, one, 4);  // this process has numbered a section
  }
  auto inChild = [&](int slot, bool killed) {
    const pid_t child = fork();
    if (child == 0) {
      auto db = OpenHandle(path, slot);
      if (!OpenJournal(*db, path)) _exit(2);
      LockDatabase(*db);
      WriteAt(*db, kFileHeaderSize, killed ? two : one, 4);  // the same first segment
      if (killed) {
        SetBeforeWriteHook(KillAtFirstWrite);
        UnlockDatabase(*db);
        _exit(3);
      }
      WriteAt(*db, kInHeader, one, 4);  // a second segment: the header's old bytes
      UnlockDatabase(*db);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  };
  const int committed = inChild(61, false);
  ASSERT_TRUE(WIFEXITED(committed) && WEXITSTATUS(committed) == 0);
  ASSERT_TRUE(WIFSIGNALED(inChild(62, true)));

  auto next = OpenHandle(path, 63);
  ASSERT_TRUE(OpenJournal(*next, path));
  ASSERT_EQ(LockDatabase(*next), 0);
  uint8_t got[4] = {};
  ReadAt(*next, kInHeader, got, 4);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, 1)) << "the committed section undone in part";
  ReadAt(*next, kFileHeaderSize, got, 4);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, 1)) << "the killed section kept";
  UnlockDatabase(*next);
}

TEST_F(FileLockTest, no_sharing_open_is_refused_while_the_file_is_open) {
  LayDownDatabase(path, {});
  auto first = OpenDatabaseFile(path, 12, 0);
  auto second = OpenDatabaseFile(path, 12, 0);
  ASSERT_TRUE(first && second) << "shared opens share";
  EXPECT_FALSE(OpenDatabaseFile(path, 12, 1)) << "exclusive while others have it open";
  EXPECT_FALSE(OpenDatabaseFile(path, 0, 0)) << "another mode opens without sharing";
  first.reset();
  second.reset();
  auto alone = OpenDatabaseFile(path, 12, 1);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(OpenDatabaseFile(path, 12, 0)) << "nobody shares with a no-sharing open";
}

TEST_F(FileLockTest, lock_without_a_file_fails_with_an_error) {
  Database db;
  EXPECT_EQ(LockDatabase(db), -1);
  EXPECT_EQ(db.lastError, ErrNoDatabaseFile);
  EXPECT_EQ(db.file.lockDepth, 0);
}

}  // namespace
