// The millisecond clock with its manual mode for tests, sleeping and the
// local date and time.
//
// What must stay true:
// 1. While the manual clock is on, NowMs returns its value, which only
//    UseManualClock and AdvanceManualClock set, and SleepMs advances it
//    instead of sleeping.
// 2. The manual local time is read and set only while its mutex is held;
//    while it is on, LocalNow returns it unchanged.
// 3. The coarse clock's lag, once found, stays: a second search finds the
//    same resolution.

#include "platform/core/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <time.h>
#include <mutex>
#include <thread>

namespace platform {

namespace clock_state {
std::atomic<bool> manualClockOn{false};
std::atomic<int64_t> manualClockMs{0};
std::atomic<int64_t> coarseLag{LagUnknown};

// The coarse clock counts from the same start as steady_clock
// (CLOCK_MONOTONIC) and is advanced by the timer tick, so it lags by its
// resolution, and by more when a tick comes late: a virtual machine whose
// host is busy delivers ticks several milliseconds late. The lag allows two
// ticks and a margin; a deadline checked against it is at worst that late.
int64_t FindCoarseLag() {
  int64_t lag = 0;
#ifdef CLOCK_MONOTONIC_COARSE
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0)
    lag = 2 * (int64_t{resolution.tv_sec} * 1000 + resolution.tv_nsec / 1000000) + 10;
#endif
  coarseLag.store(lag, std::memory_order_relaxed);
  return lag;
}
}  // namespace clock_state

namespace {

using clock_state::manualClockMs;
using clock_state::manualClockOn;

std::mutex manualLocalTimeMutex;
bool manualLocalTimeOn = false;
LocalDateTime manualLocalTime;

}  // namespace

int64_t NowMs() {
  if (manualClockOn.load()) return manualClockMs.load();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void SleepMs(int64_t milliseconds) {
  if (manualClockOn.load()) {
    if (milliseconds > 0) manualClockMs.fetch_add(milliseconds);
    return;
  }
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void UseManualClock(int64_t startMs) {
  manualClockMs.store(startMs);
  manualClockOn.store(true);
}

void AdvanceManualClock(int64_t milliseconds) { manualClockMs.fetch_add(milliseconds); }

void UseRealClock() { manualClockOn.store(false); }

void UseManualLocalTime(const LocalDateTime& time) {
  std::lock_guard<std::mutex> hold(manualLocalTimeMutex);
  manualLocalTime = time;
  manualLocalTimeOn = true;
}

void UseRealLocalTime() {
  std::lock_guard<std::mutex> hold(manualLocalTimeMutex);
  manualLocalTimeOn = false;
}

LocalDateTime LocalNow() {
  {
    std::lock_guard<std::mutex> hold(manualLocalTimeMutex);
    if (manualLocalTimeOn) return manualLocalTime;
  }
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  localtime_r(&now, &parts);
  LocalDateTime result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  return result;
}

}  // namespace platform
