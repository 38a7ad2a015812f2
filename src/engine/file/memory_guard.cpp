// The memory guard: large buffers come from here, so that the engine drops
// its page cache and waits for memory before it gives up.
//
// What must stay true:
// 1. The guard is one for the process; its state is changed only while
//    `guardMutex` is held, since background closer threads allocate too.
// 2. Low-memory mode is entered by a database, which then bypasses its page
//    cache (`lowMemory` = 1); the database that leaves the mode gets the
//    saved `lowMemory` value back.
// 3. A request that cannot be met ends the program unless the caller asked
//    for none instead.

#include <cstdlib>
#include <mutex>

#include "engine/database.h"
#include "engine/file/storage_timings.h"
#include "engine/upward_calls.h"
#include "platform/core/clock.h"
#include "platform/core/memory_status.h"
#include "platform/core/ui_hooks.h"

namespace {

constexpr int64_t kLowMemory = 536870912;      // 512 MiB
constexpr int64_t kRefuseBelow = 67108864;     // 64 MiB

struct MemoryGuard {
  int64_t nextMemoryCheck = 0;
  int64_t memoryCheckInterval = 2000;
  bool lowMemoryMode = false;
  int32_t savedLowMemory = 0;
};

std::mutex guardMutex;
MemoryGuard guard;

int64_t AvailableMemory() { return platform::GetMemoryStatus().availableMemory; }

void PauseAndPump(int64_t pauseMs, int64_t afterMs) {
  platform::SleepMs(pauseMs);
  platform::PumpPendingEvents();
  platform::SleepMs(afterMs);
}

// The database that leaves the mode gets the saved value; the guard keeps no
// pointer to a database, which may be closed meanwhile.
void LeaveLowMemoryMode(Database& db) {
  db.file.lowMemory = guard.savedLowMemory;
  guard.lowMemoryMode = false;
}

// The periodic check; returns false when the request is refused.
bool CheckMemory(Database& db, int64_t size) {
  const StorageTimings& timings = GetStorageTimings();
  // Called for every record buffer: the cheap clock (the reading of the
  // operation under way, when there is one) answers most calls.
  if (CoarseClockMs(db) + platform::CoarseLagMs() < guard.nextMemoryCheck ||
      platform::ClockBefore(guard.nextMemoryCheck))
    return true;
  bool granted = true;
  const int64_t available = AvailableMemory();
  if (available < kLowMemory) {
    DropPageCache(db);
    ReleasePagePool(db);
    guard.memoryCheckInterval = timings.lowMemoryCheckMs;
    if (!guard.lowMemoryMode) {
      for (int i = 0; i < 5; ++i) PauseAndPump(10, 10);
      guard.savedLowMemory = db.file.lowMemory;
      db.file.lowMemory = 1;
      guard.lowMemoryMode = true;
      if (AvailableMemory() + size > kLowMemory) {
        LeaveLowMemoryMode(db);
        guard.memoryCheckInterval = timings.memoryCheckMs;
      }
    }
    if (AvailableMemory() + size < kRefuseBelow) granted = false;
  } else {
    guard.memoryCheckInterval = timings.memoryCheckMs;
    if (guard.lowMemoryMode) LeaveLowMemoryMode(db);
  }
  guard.nextMemoryCheck = platform::NowMs() + guard.memoryCheckInterval;
  return granted;
}

GuardedBlock AllocateZeroed(int64_t size) {
  return GuardedBlock(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
}

}  // namespace

GuardedBlock AllocateGuarded(Database& db, int64_t size, int32_t noAbort) {
  if (size <= 0) return nullptr;
  std::lock_guard<std::mutex> hold(guardMutex);
  if (CheckMemory(db, size)) {
    GuardedBlock block = AllocateZeroed(size);
    if (block) return block;
  }
  DropPageCache(db);
  ReleasePagePool(db);
  for (int i = 0; i < 5; ++i) PauseAndPump(2000, 200);
  if (AvailableMemory() >= kRefuseBelow) {
    GuardedBlock block = AllocateZeroed(size);
    if (block) return block;
  }
  if (noAbort != 0) return nullptr;
  NotifyUser(u"Out of Memory", u"Kein Speicher mehr vorhanden Programm wird abgebrochen");
  // The program ends because it failed: the exit code must say so.
  std::_Exit(1);
}
