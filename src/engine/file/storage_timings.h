#pragma once
// The intervals of the file lock, the page cache and the memory guard, in
// milliseconds. The program runs with the defaults; tests shorten them so
// that several processes contend for the lock without long pauses. Set them
// before a database is opened; they are read, never changed, by the engine.

#include <cstdint>

struct StorageTimings {
  int64_t lockPollMs = 1000;           // pause between two looks at a held lock
  int64_t yieldToWaiterMs = 2000;      // pause of a last holder that is asked to yield
  int64_t claimSettleMs = 1;           // pause between writing LockOwner and reading it back
  int64_t firstHeartbeatMs = 50000;    // after taking the lock
  int64_t heartbeatMs = 60000;         // lock holder, while reading
  int64_t generationPollMs = 10000;    // non-holders, while reading
  int64_t firstGenerationBumpMs = 1000;  // after taking the lock
  int64_t generationBumpMs = 40000;    // lock holder, while writing
  int64_t consolidationMs = 120000;    // unforced free-list consolidation
  int64_t memoryCheckMs = 2000;
  // A read without the lock that a section of another process overlapped
  // is made again, at most this many times and while a writing section was
  // waited for no longer than this; then it is made under the lock.
  int32_t committedReadTries = 4;
  int64_t sectionWaitMs = 50;
  int64_t sectionWaitPollMs = 1;
  int64_t lowMemoryCheckMs = 20;
};

const StorageTimings& GetStorageTimings();
void SetStorageTimings(const StorageTimings& timings);
