#pragma once
// Time for the engine and the program: a 64-bit millisecond clock that never
// wraps, sleeping, and the local date and time.
//
// Tests can switch to a manual clock: while it is on, `NowMs` returns the
// manual value and `SleepMs` advances it instead of sleeping, so that the
// long intervals of the file lock and the memory guard run at once. The
// manual clock is process-wide and safe to read from any thread.
//
// The local date and time (what tables and rows are stamped with) has a
// manual mode of its own, since a stored time can change what a test sees:
// while it is on, `LocalNow` returns the set value unchanged, whatever the
// millisecond clock does. It too is process-wide and safe from any thread.

#include <time.h>

#include <atomic>
#include <cstdint>

namespace platform {

int64_t NowMs();
void SleepMs(int64_t milliseconds);

// What the coarse reading below looks at.
namespace clock_state {
extern std::atomic<bool> manualClockOn;
extern std::atomic<int64_t> manualClockMs;
// The coarse clock's lag once found; `LagUnknown` before, 0 without one.
inline constexpr int64_t LagUnknown = -1;
extern std::atomic<int64_t> coarseLag;
int64_t FindCoarseLag();
}  // namespace clock_state

// A cheap reading of `NowMs` (a few nanoseconds, no system call where the
// system has a coarse clock): never ahead of it, behind it by at most
// `CoarseLagMs`. It follows the manual clock exactly while that is on. For
// "may this deadline have passed?" checks on hot paths.
// Both are read inline: they run once per record a walk reads.
inline int64_t CoarseLagMs() {
  if (clock_state::manualClockOn.load(std::memory_order_acquire)) return 0;
  const int64_t lag = clock_state::coarseLag.load(std::memory_order_relaxed);
  return lag != clock_state::LagUnknown ? lag : clock_state::FindCoarseLag();
}

inline int64_t CoarseNowMs() {
  if (clock_state::manualClockOn.load(std::memory_order_acquire))
    return clock_state::manualClockMs.load(std::memory_order_relaxed);
#ifdef CLOCK_MONOTONIC_COARSE
  timespec now{};
  if (CoarseLagMs() > 0 && clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
#endif
  return NowMs();
}

// `NowMs() < deadline`, answered from the coarse reading whenever that
// settles it (the clock itself is read only within the lag of the deadline).
inline bool ClockBefore(int64_t deadline) {
  const int64_t coarse = CoarseNowMs();
  if (coarse + CoarseLagMs() < deadline) return true;
  if (coarse >= deadline) return false;
  return NowMs() < deadline;
}

void UseManualClock(int64_t startMs);
void AdvanceManualClock(int64_t milliseconds);
void UseRealClock();

struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalDateTime LocalNow();

void UseManualLocalTime(const LocalDateTime& time);
void UseRealLocalTime();

}  // namespace platform
