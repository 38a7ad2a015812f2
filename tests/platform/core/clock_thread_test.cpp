// The millisecond clock with its manual mode, threads, random ranges and
// the memory status.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/clock.h"
#include "platform/core/memory_status.h"
#include "platform/core/random.h"
#include "platform/core/thread.h"

namespace {

TEST(ClockTest, manual_clock_moves_only_when_told_and_sleeps_without_waiting) {
  // 2 to the power of 40 does not fit 32 bits, so a cut to int would show.
  platform::UseManualClock(int64_t{1} << 40);
  EXPECT_EQ(platform::NowMs(), int64_t{1} << 40) << "64-bit values, no wrap";
  // On the manual clock a sleep of two minutes only adds 120000 to the reading.
  platform::SleepMs(120000);
  EXPECT_EQ(platform::NowMs(), (int64_t{1} << 40) + 120000);
  platform::AdvanceManualClock(5);
  EXPECT_EQ(platform::NowMs(), (int64_t{1} << 40) + 120005);
  // The clock mode is shared by the process, so a test that leaves it manual would change the ones
  // after it.
  platform::UseRealClock();
  const int64_t before = platform::NowMs();
  platform::SleepMs(2);
  EXPECT_GE(platform::NowMs() - before, 2);
}

TEST(ClockTest, the_coarse_reading_never_runs_ahead_and_follows_the_manual_clock) {
  platform::UseRealClock();
  for (int i = 0; i < 1000; ++i) {
    // The coarse reading is taken between two exact ones, which gives it a fixed range: from the
    // first less the lag up to the second.
    const int64_t before = platform::NowMs();
    const int64_t coarse = platform::CoarseNowMs();
    const int64_t after = platform::NowMs();
    ASSERT_LE(coarse, after) << "never ahead";
    ASSERT_GE(coarse, before - platform::CoarseLagMs()) << "behind by its lag at most";
  }
  EXPECT_GE(platform::CoarseLagMs(), 0);
  platform::UseManualClock(5000);
  EXPECT_EQ(platform::CoarseNowMs(), 5000);
  EXPECT_EQ(platform::CoarseLagMs(), 0);
  platform::AdvanceManualClock(1);
  EXPECT_EQ(platform::CoarseNowMs(), 5001);
  platform::UseRealClock();
}

TEST(ClockTest, local_date_and_time_are_in_range) {
  const platform::LocalDateTime now = platform::LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  // 60 is allowed for a leap second.
  EXPECT_TRUE(now.second >= 0 && now.second <= 60);
}

TEST(ClockTest, a_manual_local_time_stays_until_the_real_one_returns) {
  platform::UseManualClock(int64_t{1} << 40);
  platform::UseManualLocalTime({1999, 2, 28, 23, 59, 58});
  // One whole day in milliseconds, enough to change the date if the local time followed the manual
  // clock.
  platform::SleepMs(86400000);
  const platform::LocalDateTime fixed = platform::LocalNow();
  EXPECT_EQ(fixed.year, 1999);
  EXPECT_EQ(fixed.month, 2);
  EXPECT_EQ(fixed.day, 28);
  EXPECT_EQ(fixed.hour, 23);
  EXPECT_EQ(fixed.minute, 59);
  EXPECT_EQ(fixed.second, 58) << "neither a day of the manual clock nor real time moves it";
  // The two overrides are separate, and each needs its own call to end.
  platform::UseRealClock();
  EXPECT_EQ(platform::LocalNow().year, 1999) << "the millisecond clock does not switch it back";
  platform::UseRealLocalTime();
  EXPECT_NE(platform::LocalNow().year, 1999);
}

TEST(ThreadTest, a_thread_runs_until_its_procedure_returns) {
  // The procedure waits for this flag, so the thread is sure to be running when that is checked;
  // without it the thread could end first.
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  auto thread = platform::StartThread([&] {
    while (!release.load()) platform::SleepMs(1);
    ran = true;
  });
  ASSERT_TRUE(thread);
  EXPECT_TRUE(platform::IsThreadRunning(*thread));
  release = true;
  platform::WaitThread(*thread);
  // Must come after WaitThread, which returns once the procedure has set the flag and ended.
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(platform::IsThreadRunning(*thread));
  platform::WaitThread(*thread);  // a second wait returns at once
}

TEST(ThreadTest, an_ended_handle_is_awaited_at_once_and_never_runs) {
  // A handle for work that has no thread behind it: waiting and asking behave as after a finished
  // thread.
  auto thread = platform::EndedThread();
  ASSERT_TRUE(thread);
  EXPECT_FALSE(platform::IsThreadRunning(*thread));
  platform::WaitThread(*thread);
  platform::WaitThread(*thread);
  EXPECT_FALSE(platform::IsThreadRunning(*thread));
}

TEST(RandomTest, values_stay_in_the_range_and_cover_it) {
  // One entry for each value from 66 to 124, both included: 124 - 66 + 1 = 59. With even chances,
  // 5000 draws give about 85 per value, so a gap points to a wrong range.
  bool seen[59] = {};
  for (int i = 0; i < 5000; ++i) {
    const int32_t value = platform::RandomInRange(66, 124);
    ASSERT_GE(value, 66);
    ASSERT_LE(value, 124);
    seen[value - 66] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  EXPECT_EQ(platform::RandomInRange(7, 7), 7);
}

TEST(MemoryStatusTest, total_physical_memory_is_capped_at_2_gib) {
  const platform::MemoryStatus status = platform::GetMemoryStatus();
  EXPECT_GT(status.totalPhysical, 0);
  // The cap is one byte below 2 GiB, the largest signed 32-bit value.
  EXPECT_LE(status.totalPhysical, 0x7FFFFFFF);
  EXPECT_GT(status.availableMemory, 0);
  platform::SetMemoryStatusOverride({1000, 500});
  EXPECT_EQ(platform::GetMemoryStatus().availableMemory, 500);
  // The override replaces the readings for later callers too, so it is cleared before the test
  // ends.
  platform::ClearMemoryStatusOverride();
}

}  // namespace
