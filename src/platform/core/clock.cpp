// The millisecond clock with its manual mode for tests, sleeping and the
// local date and time.

#include "platform/core/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<bool> manualClockOn{false};
std::atomic<int64_t> manualClockMs{0};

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
