// The memory guard: zero-filled blocks, low-memory mode that bypasses the
// page cache, and refusal with noAbort.

#include <gtest/gtest.h>

#include "engine/database.h"
#include "platform/core/clock.h"
#include "platform/core/memory_status.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Exercises AllocateGuarded under faked memory readings and a manual clock, so that neither the
// machine's real memory nor real time decides the outcome. A test sets the available bytes, asks
// for a block, then looks at the block, at db.file.lowMemory and at how far the clock moved. The
// flag and the time carry over from one request to the next within a test, so the order of the
// calls matters.
constexpr int64_t kMiB = 1048576;

struct MemoryGuardTest : StorageTestBase {
  Database db;
  void SetUp() override { StartManualClock(); }
  void TearDown() override {
    // The override is not part of the fixture and would otherwise reach the next test.
    platform::ClearMemoryStatusOverride();
    StorageTestBase::TearDown();
  }
  // The total stays at 2 GiB; only the available bytes vary.
  void Available(int64_t bytes) { platform::SetMemoryStatusOverride({int64_t{1} << 31, bytes}); }
};

TEST_F(MemoryGuardTest, size_zero_gives_none_without_a_check) {
  Available(1 * kMiB);
  const int64_t before = platform::NowMs();
  EXPECT_FALSE(AllocateGuarded(db, 0, 0));
  EXPECT_EQ(platform::NowMs(), before) << "no pause, no check";
}

TEST_F(MemoryGuardTest, a_block_is_zero_filled) {
  Available(4096 * kMiB);
  GuardedBlock block = AllocateGuarded(db, 1000, 0);
  ASSERT_TRUE(block);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], 0) << i;
}

TEST_F(MemoryGuardTest, low_memory_bypasses_the_page_cache_until_memory_returns) {
  Available(300 * kMiB);
  db.file.lowMemory = 0;
  ASSERT_TRUE(AllocateGuarded(db, 16, 0));
  EXPECT_EQ(db.file.lowMemory, 1) << "below 512 MiB";

  Available(4096 * kMiB);
  platform::AdvanceManualClock(19);
  ASSERT_TRUE(AllocateGuarded(db, 16, 0));
  EXPECT_EQ(db.file.lowMemory, 1) << "checks every 20 ms in low-memory mode";
  platform::AdvanceManualClock(1);
  ASSERT_TRUE(AllocateGuarded(db, 16, 0));
  EXPECT_EQ(db.file.lowMemory, 0) << "memory is back: the old value returns";
}

TEST_F(MemoryGuardTest, a_request_that_ends_over_512_mib_leaves_the_mode_at_once) {
  Available(500 * kMiB);
  ASSERT_TRUE(AllocateGuarded(db, 20 * kMiB, 0));
  EXPECT_EQ(db.file.lowMemory, 0) << "500 MiB + 20 MiB requested is above 512 MiB";
  platform::AdvanceManualClock(2000);
  ASSERT_TRUE(AllocateGuarded(db, 1 * kMiB, 0));
  EXPECT_EQ(db.file.lowMemory, 1) << "500 MiB + 1 MiB is not";
}

// Nothing here advances the clock, so the 11,000 ms must come from the waits inside
// AllocateGuarded.
TEST_F(MemoryGuardTest, almost_no_memory_refuses_with_no_abort) {
  Available(10 * kMiB);
  const int64_t before = platform::NowMs();
  EXPECT_FALSE(AllocateGuarded(db, 1000, 1));
  EXPECT_GE(platform::NowMs() - before, 5 * 2200) << "it waited for memory first";
}

}  // namespace
