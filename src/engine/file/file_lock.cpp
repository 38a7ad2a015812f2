// The multi-user file lock of a database file.
//
// Header bytes (written and read one or two at a time, directly in the file):
//   4..11 UserMask (bit s-1 = slot s has the file open), 12 LockOwner (slot of
//   the holder, 0 = free), 13 LastHolder, 14 LockHeartbeat, 15 WriteGeneration,
//   16 WaitRequest (slot a waiter asks to yield, 0 = nobody waits).
// OS locks (Linux open-file-description locks, owned by the handle, dropped
// by the kernel when the process dies):
//   byte 2^40        shared by every handle, exclusive for a handle opened
//                    without sharing (platform/core/file.cpp);
//   byte 2^40 + 16   exclusive while this handle is in an outermost lock
//                    section (kWriterLockOffset).
// What must stay true:
// - LockOwner names this slot only while this handle holds the writer OS
//   lock: it is taken before LockOwner is written and released after it is
//   cleared. A live holder of this system, slow or stopped, is waited for
//   without limit. A LockOwner of another slot seen while the writer lock is
//   free is a process that ended, or one that follows only the header bytes:
//   it is taken over only after 120 polls that saw the same owner and its
//   heartbeat and generation bytes standing still.
// - The lock is all or nothing: before anything is read under a newly taken
//   lock a journal left by a section that did not finish is written back,
//   and the release commits the section's journal before LockOwner is
//   cleared (journal.cpp).
// - A section that wrote moves WriteGeneration on once before the release,
//   so that processes that read without locking see the change.
// - Single-user mode (this slot alone in UserMask, last holder, no waiter):
//   locking never waits, the free list, the cache and the file's length
//   survive the release (the length is used again only when this handle
//   took the lock as this slot and nobody took it since).
// - Every physical write goes straight to the kernel (pwrite), so other
//   processes see it at once: the points where the protocol flushes need no
//   disk sync. Writes held in a section (file_access.cpp) are written before
//   the release clears LockOwner, and before the write generation moves.
// - The clock is looked at only when its coarse reading (a few nanoseconds,
//   never ahead of it) says a deadline may have passed.

#include "engine/file/file_lock.h"

#include "engine/file/journal.h"
#include "engine/le_bytes.h"
#include "engine/file/storage_timings.h"
#include "platform/core/clock.h"

namespace {

constexpr int kNoSlot = 99;  // noted as last holder while somebody waits

LockPollHook lockPollHook = nullptr;

uint8_t ReadLockByte(Database& db, int32_t offset) {
  uint8_t value = 0;
  ReadLockBytes(db, offset, &value, 1);
  return value;
}

void WriteLockByte(Database& db, int32_t offset, uint8_t value) {
  WriteLockBytes(db, offset, &value, 1);
}

// True when the clock surely stands before `deadline`, learnt from the cheap
// coarse reading instead of the clock itself.
bool SurelyBefore(int64_t deadline) {
  return platform::CoarseNowMs() + platform::CoarseLagMs() < deadline;
}

uint8_t OwnSlot(const Database& db) { return static_cast<uint8_t>(db.userSlot); }

uint64_t OwnSlotBit(const Database& db) {
  const int slot = OwnSlot(db);
  return slot >= 1 && slot <= 64 ? uint64_t{1} << (slot - 1) : 0;
}

enum class WriterLock { Taken, Busy, Unavailable };

// Takes the writer OS lock without waiting. On a file system that refuses
// range locks the header protocol alone is in charge (Unavailable).
WriterLock TryTakeWriterLock(Database& db) {
  switch (platform::TryLockFileRange(*db.file, kWriterLockOffset, 1,
                                     platform::RangeLockKind::Exclusive)) {
    case platform::RangeLockResult::Locked:
      db.osLockHeld = true;
      return WriterLock::Taken;
    case platform::RangeLockResult::Busy:
      return WriterLock::Busy;
    case platform::RangeLockResult::Failed:
      break;
  }
  db.osLockHeld = false;
  return WriterLock::Unavailable;
}

void ReleaseWriterLock(Database& db) {
  if (db.osLockHeld) platform::UnlockFileRange(*db.file, kWriterLockOffset, 1);
  db.osLockHeld = false;
}

// Adds 1 to header byte 14 or 15, writing both back.
uint8_t BumpCounterByte(Database& db, int32_t offset) {
  uint8_t pair[2] = {0, 0};
  ReadLockBytes(db, kHeaderLockHeartbeat, pair, 2);
  pair[offset - kHeaderLockHeartbeat] = static_cast<uint8_t>(pair[offset - kHeaderLockHeartbeat] + 1);
  WriteLockBytes(db, kHeaderLockHeartbeat, pair, 2);
  return pair[offset - kHeaderLockHeartbeat];
}

void BumpGeneration(Database& db) {
  db.lastGeneration = static_cast<int8_t>(BumpCounterByte(db, kHeaderWriteGeneration));
  db.generationBumpedInSection = true;
}

// A header owner that holds no OS lock is taken to be dead only after it
// stayed the same for 120 polls while its heartbeat and generation bytes
// stood still.
struct HeaderOwnerWatch {
  uint8_t owner = 0;
  int samePolls = 0;
  uint16_t beats = 0;

  bool TakenToBeDead(Database& db, uint8_t current) {
    if (current != owner) {
      owner = current;
      samePolls = 0;
      return false;
    }
    if (++samePolls < 120) return false;
    uint8_t pair[2] = {0, 0};
    ReadLockBytes(db, kHeaderLockHeartbeat, pair, 2);
    const uint16_t now = ReadU16(pair);
    samePolls = 0;
    if (now != beats) {
      beats = now;
      return false;
    }
    return true;
  }
};

// Writes back what a section that did not finish left in the journal.
// True when it rolled one back. A journal that cannot be written back is
// reported on the handle and stays for the next lock taker.
bool Recover(Database& db) {
  const int32_t result = RecoverFromJournal(db);
  db.journal.unrecovered = result < 0;
  return result > 0;
}

// The slow path's wait: until the writer OS lock is ours and LockOwner holds
// this slot. Returns the last holder as it stood when the lock was won, or 0
// when this process had to wait (the cache is dropped then).
int WaitForLock(Database& db, int notedLastHolder, uint16_t notedBeats) {
  const StorageTimings& timings = GetStorageTimings();
  const uint8_t slot = OwnSlot(db);
  HeaderOwnerWatch watch;
  watch.beats = notedBeats;
  for (int32_t poll = 0;; ++poll) {
    if (lockPollHook != nullptr) lockPollHook(db, poll);
    const WriterLock writer = TryTakeWriterLock(db);
    bool mayClaim = false;
    if (writer != WriterLock::Busy) {
      // No holder of this system: an owner the header still names has ended
      // or follows the header bytes alone, and is watched like one.
      const uint8_t owner = ReadLockByte(db, kHeaderLockOwner);
      mayClaim = owner == 0 || owner == slot || watch.TakenToBeDead(db, owner);
      if (!mayClaim) ReleaseWriterLock(db);
    }
    if (mayClaim) {
      const uint8_t lastHolder = ReadLockByte(db, kHeaderLastHolder);
      WriteLockByte(db, kHeaderLockOwner, slot);
      platform::SleepMs(timings.claimSettleMs);
      if (ReadLockByte(db, kHeaderLockOwner) == slot) {
        // Somebody else may have held the lock since the first header read.
        if (lastHolder != slot) {
          db.changed = 1;
          return lastHolder;
        }
        return notedLastHolder;
      }
      // A process that speaks only the header protocol claimed it as well.
      ReleaseWriterLock(db);
      watch = HeaderOwnerWatch{};
    }
    const uint8_t owner = ReadLockByte(db, kHeaderLockOwner);
    notedLastHolder = 0;
    if (owner != 0 && owner != slot) WriteLockByte(db, kHeaderWaitRequest, owner);
    platform::SleepMs(timings.lockPollMs);
  }
}

}  // namespace

void ReadLockBytes(Database& db, int32_t offset, uint8_t* bytes, int32_t count) {
  int64_t got = db.file ? platform::ReadFileAt(*db.file, offset,
                                               std::span<uint8_t>(bytes, static_cast<size_t>(count)))
                        : 0;
  if (got < 0) got = 0;
  for (int64_t i = got; i < count; ++i) bytes[i] = 0;
}

void WriteLockBytes(Database& db, int32_t offset, const uint8_t* bytes, int32_t count) {
  if (!db.file) return;
  if (platform::WriteFileAt(*db.file, offset, std::span<const uint8_t>(bytes, static_cast<size_t>(count)))) {
    NoteWrittenUpTo(db, int64_t{offset} + count);
  } else {
    db.knownFileLength = -1;
  }
}

void RunReadClock(Database& db) {
  if (SurelyBefore(db.nextHeartbeat)) return;
  const int64_t now = platform::NowMs();
  if (now < db.nextHeartbeat) return;
  const StorageTimings& timings = GetStorageTimings();
  if (db.lockDepth > 0) {
    BumpCounterByte(db, kHeaderLockHeartbeat);
    db.nextHeartbeat = now + timings.heartbeatMs;
    return;
  }
  uint8_t pair[2] = {0, 0};
  ReadLockBytes(db, kHeaderLockHeartbeat, pair, 2);
  if (static_cast<int8_t>(pair[1]) != db.lastGeneration) {
    db.lastGeneration = static_cast<int8_t>(pair[1]);
    DropPageCache(db);
    db.changed = 1;
  }
  db.nextHeartbeat = now + timings.generationPollMs;
}

void RunWriteClock(Database& db) {
  if (db.lockDepth <= 0 || SurelyBefore(db.nextGenerationBump)) return;
  const int64_t now = platform::NowMs();
  if (now < db.nextGenerationBump) return;
  // Readers that see the generation move reread the file: what this section
  // holds must be there first.
  FlushHeldWrites(db);
  BumpGeneration(db);
  db.nextGenerationBump = now + GetStorageTimings().generationBumpMs;
}

int32_t LockDatabase(Database& db) {
  if (!db.file) {
    SetError(db, ErrNoDatabaseFile);
    db.lastErrorText = u"no database file open";
    return -1;
  }
  if (db.lockDepth > 0) {
    ++db.lockDepth;
    return 0;
  }
  const StorageTimings& timings = GetStorageTimings();
  const uint8_t slot = OwnSlot(db);
  db.recordCachePos = 0;
  const int64_t lengthAtRelease = db.lengthAtRelease;
  // Others may have written since this handle last held the lock.
  ForgetKnownFileState(db);

  // Alone with the file, the last holder, nobody waiting, and the header's
  // owner free or this slot. The last holder is this handle only when it
  // took the lock as this slot before: a holder that died with the same
  // number may have left its section in the journal.
  uint8_t head[kHeaderLockBytesRead];
  auto aloneAndLast = [&head, &db, slot] {
    return (ReadU64(head + kHeaderUserMask) & ~OwnSlotBit(db)) == 0 && head[kHeaderLastHolder] == slot &&
           head[kHeaderWaitRequest] == 0 && db.lockTakenAs == slot;
  };
  auto ownerFree = [&head, slot] { return head[kHeaderLockOwner] == 0 || head[kHeaderLockOwner] == slot; };
  bool fast = false;
  if (db.singleUser != 0) {
    // Alone at the last release, and most likely still: the OS lock is tried
    // at once and the header read once, under it.
    const bool taken = TryTakeWriterLock(db) != WriterLock::Busy;
    ReadLockBytes(db, 0, head, kHeaderLockBytesRead);
    fast = taken && aloneAndLast() && ownerFree();
    if (taken && !fast) ReleaseWriterLock(db);
  } else {
    ReadLockBytes(db, 0, head, kHeaderLockBytesRead);
    if (aloneAndLast() && TryTakeWriterLock(db) != WriterLock::Busy) {
      // Look again now that nobody of ours can change the header meanwhile.
      ReadLockBytes(db, 0, head, kHeaderLockBytesRead);
      fast = aloneAndLast() && ownerFree();
      if (!fast) ReleaseWriterLock(db);
    }
  }
  int notedLastHolder = head[kHeaderLastHolder];
  if (head[kHeaderWaitRequest] != 0) notedLastHolder = kNoSlot;

  bool recovered = false;
  if (fast) {
    db.changed = 1;
    WriteLockByte(db, kHeaderLockOwner, slot);
    db.lockDepth = 1;
    // Nobody held the lock since this handle's release: the file's length
    // is what it was then, as the cache that survives it is.
    if (db.singleUser != 0 && lengthAtRelease >= 0) db.knownFileLength = lengthAtRelease;
    // Alone with the file, only this handle's own failed section can have
    // left a journal.
    if (db.journal.recoverOwn) recovered = Recover(db);
    if (db.singleUser == 0) {
      DropPageCache(db);
      db.singleUser = 1;
      LoadFreeAreas(db);
    }
  } else {
    if (ReadLockByte(db, kHeaderLastHolder) == slot) {
      if (ReadLockByte(db, kHeaderWaitRequest) != 0) platform::SleepMs(timings.yieldToWaiterMs);
    } else {
      db.changed = 1;
    }
    notedLastHolder = WaitForLock(db, notedLastHolder, ReadU16(head + kHeaderLockHeartbeat));
    db.lockDepth = 1;
    WriteLockByte(db, kHeaderWaitRequest, 0);
    // A holder that ended in the middle of a section left its journal.
    recovered = Recover(db);
    // Pages cached before another holder wrote go before the pool is taken:
    // its entries are checked against the table headers as they are now.
    if (notedLastHolder != slot) {
      DropPageCache(db);
      WriteLockByte(db, kHeaderLastHolder, slot);
    }
    if (db.singleUser != 0) {
      db.singleUser = 0;
      DropPageCache(db);
      SaveFreeAreas(db);
    } else if (db.freeAreas.empty()) {
      LoadFreeAreas(db);
    }
  }

  db.lockTakenAs = static_cast<int8_t>(slot);
  const int64_t now = platform::NowMs();
  db.nextHeartbeat = now + timings.firstHeartbeatMs;
  db.nextGenerationBump = now + timings.firstGenerationBumpMs;
  // A rollback is a change that readers without the lock must learn of.
  db.wroteInSection = recovered;
  db.generationBumpedInSection = false;
  return 0;
}

int32_t UnlockDatabase(Database& db) {
  if (db.lockDepth <= 0) {
    db.lockDepth = 0;
    return 0;
  }
  // An exclusive handle holds the lock from its open to its close; were its
  // writes held for all that time, a kill would lose the whole session. Its
  // operations' own sections (depth 2 on top of that lock) release instead.
  const int32_t releaseDepth = db.exclusive != 0 && db.lockDepth == 2 ? 2 : 1;
  if (db.lockDepth == releaseDepth) {
    // The release: what the section held goes to the file while the lock is
    // still ours, before LockOwner is cleared and the generation moves.
    if (db.held.open) FlushHeldWrites(db);
    // An exclusive handle's operation commits at its own end.
    if (releaseDepth == 2) EndJournalSection(db);
  }
  if (--db.lockDepth > 0) return 0;
  if (!db.file) return 0;
  if (db.singleUser == 0 && db.freeAreas.size() > 4096) {
    db.lockDepth = 1;
    SaveFreeAreas(db);
    db.lockDepth = 0;
  }
  // Every write of the section is in the file: it is committed before
  // anybody else can take the lock.
  EndJournalSection(db);
  // Readers that do not lock learn of this section's writes only through
  // the generation byte; the timed increment alone misses short sections.
  if (db.singleUser == 0 && db.wroteInSection && !db.generationBumpedInSection) {
    BumpGeneration(db);
  }
  if (ReadLockByte(db, kHeaderLockOwner) == OwnSlot(db)) WriteLockByte(db, kHeaderLockOwner, 0);
  ReleaseWriterLock(db);
  const int64_t length = db.knownFileLength;
  ForgetKnownFileState(db);
  // Alone with the file, this handle is the next to change it.
  if (db.singleUser != 0) db.lengthAtRelease = length;
  db.wroteInSection = false;
  db.generationBumpedInSection = false;
  ConsolidateFreeAreas(db, false);
  return 0;
}

int32_t HasDatabaseChanged(Database& db) {
  uint8_t head[kHeaderLockBytesRead];
  ReadLockBytes(db, 0, head, kHeaderLockBytesRead);
  if (head[kHeaderLastHolder] != OwnSlot(db) && db.changed == 0) {
    db.changed = 1;
    if (head[kHeaderLockOwner] == 0) {
      LockDatabase(db);
      UnlockDatabase(db);
    }
  }
  const int32_t result = db.changed != 0 ? 1 : 0;
  db.changed = 0;
  return result;
}

void IdleThread() {}

void SetLockPollHook(LockPollHook hook) { lockPollHook = hook; }
