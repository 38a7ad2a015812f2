// The one set of storage intervals of the process (see storage_timings.h).
//
// What must stay true:
// 1. One set for the process, set only before a database is opened (a test
//    shortens them); the engine reads them and never changes them.
// 2. Every interval a wait polls by is a positive number of milliseconds
//    (the settle pause after a claim may be 0), and the tries of a committed
//    read at least one: a wait never spins without a pause, and a read
//    without the lock is made at least once before it takes the lock.

#include "engine/file/storage_timings.h"

#include <cassert>

namespace {
StorageTimings currentTimings;
}

const StorageTimings& GetStorageTimings() { return currentTimings; }

void SetStorageTimings(const StorageTimings& timings) {
  assert(timings.lockPollMs > 0 && timings.yieldToWaiterMs > 0 && timings.claimSettleMs >= 0 &&
         timings.heartbeatMs > 0 && timings.generationPollMs > 0 && timings.sectionWaitPollMs > 0 &&
         timings.committedReadTries >= 1 && "storage intervals are positive, a committed read is tried");
  currentTimings = timings;
}
