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

#include <cstdint>

namespace platform {

int64_t NowMs();
void SleepMs(int64_t milliseconds);

// A cheap reading of `NowMs` (a few nanoseconds, no system call where the
// system has a coarse clock): never ahead of it, behind it by at most
// `CoarseLagMs`. It follows the manual clock exactly while that is on. For
// "may this deadline have passed?" checks on hot paths.
int64_t CoarseNowMs();
int64_t CoarseLagMs();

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
