#pragma once
// What ReadAt, WriteAt and the free-space code need from the file lock: the
// lock bytes of the header, read and written directly in the file, and the
// clock-driven parts of the protocol.

#include <cstdint>

#include "engine/database.h"
#include "platform/core/clock.h"

// The OS lock byte of the outermost lock section (see file_lock.cpp).
inline constexpr int64_t kWriterLockOffset = platform::kFirstCallerLockOffset;

// Reads or writes header bytes directly in the file, never through the page
// cache. A failed read gives zeros.
void ReadLockBytes(Database& db, int32_t offset, uint8_t* bytes, int32_t count);
void WriteLockBytes(Database& db, int32_t offset, const uint8_t* bytes, int32_t count);

// Before the first write of a section to the database file: while other
// processes may read without the lock (others were registered when the lock
// was taken, or `othersMayRead`), the commit number goes to the next odd
// value.
void MarkSectionWriting(Database& db, bool othersMayRead = false);
// After the section's journal is committed (or its rollback written): the
// number goes on to even.
void MarkSectionCommitted(Database& db);

// ReadAt's part: the lock holder's heartbeat, or a non-holder's look at the
// write generation (which drops the cache when another process wrote).
void LookAtReadClock(Database& db);

// WriteAt's part: the lock holder moves the write generation on while it
// writes.
void LookAtWriteClock(Database& db);

// LookAtReadClock's part after the coarse reading: the clock itself, and
// the heartbeat or the look at the write generation when they are due.
void RunReadClockDue(Database& db);

// The same, skipped for as many looks as the burst under way found no
// deadline due in its reading (`quietClockLooks`). Outside a burst inline
// up to the coarse reading, which settles nearly every call: it runs for
// every read.
inline void RunReadClock(Database& db) {
  if (db.file.quietClockLooks > 0) {
    --db.file.quietClockLooks;
    return;
  }
  if (db.file.clockBursts > 0) {
    LookAtReadClock(db);
    return;
  }
  ++db.file.coarseClockReads;
  if (platform::CoarseNowMs() + platform::CoarseLagMs() < db.file.nextHeartbeat) return;
  RunReadClockDue(db);
}

// RunReadClock for a step of several reads that follow each other at once,
// giving back the coarse reading its look took (one taken for the purpose
// where a burst let the look pass or answered it from the burst's reading),
// so that the step's own deadline checks need no reading of their own.
inline int64_t RunReadClockReading(Database& db) {
  if (db.file.quietClockLooks > 0 || db.file.clockBursts > 0) {
    RunReadClock(db);
    return platform::CoarseNowMs();
  }
  ++db.file.coarseClockReads;
  const int64_t now = platform::CoarseNowMs();
  if (now + platform::CoarseLagMs() >= db.file.nextHeartbeat) RunReadClockDue(db);
  return now;
}

inline void RunWriteClock(Database& db) {
  if (db.file.quietClockLooks > 0) {
    --db.file.quietClockLooks;
    return;
  }
  LookAtWriteClock(db);
}

// Called at each poll of the wait for the lock (poll counts from 0); none by
// default. Tests play another holder of the lock with it.
using LockPollHook = void (*)(Database& db, int32_t poll);
void SetLockPollHook(LockPollHook hook);
