// The multi-user file lock of a database file.
//
// Header bytes (written and read one or two at a time, directly in the file):
//   4..11 UserMask (bit s-1 = slot s has the file open), 12 LockOwner (slot of
//   the holder, 0 = free), 13 LastHolder, 14 LockHeartbeat, 15 WriteGeneration,
//   16 WaitRequest (slot a waiter asks to yield, 0 = nobody waits).
// OS locks (Linux open-file-description locks, owned by the handle, dropped
// by the kernel when the process dies, or a moment after it is reported dead
// while its mapping of the header lives on; platform/core/file.h):
//   byte 2^40        shared by every handle, exclusive for a handle opened
//                    without sharing (platform/core/file.cpp);
//   byte 2^40 + 16   exclusive while this handle is in an outermost lock
//                    section (kWriterLockOffset).
// What must stay true:
// 1. LockOwner names this slot only while this handle holds the writer OS
//    lock: it is taken before LockOwner is written and released after it is
//    cleared. A live holder of this system, slow or stopped, is waited for
//    without limit. A LockOwner of another slot seen while the writer lock is
//    free is a process that ended, or one that follows only the header bytes:
//    it is taken over only after 120 polls that saw the same owner and its
//    heartbeat and generation bytes standing still.
// 2. The lock is all or nothing: before anything is read under a newly taken
//    lock a journal left by a section that did not finish is written back,
//    and the release commits the section's journal before LockOwner is
//    cleared (journal.cpp).
// 3. A section that wrote moves WriteGeneration on once before the release,
//    so that processes that read without locking see the change.
// 4. Single-user mode (this slot alone in UserMask, last holder, no waiter):
//    locking never waits, the free list, the cache and the file's length
//    survive the release (the length is used again only when this handle
//    took the lock as this slot and nobody took it since).
// 5. Every physical write goes straight to the kernel (pwrite), so other
//    processes see it at once: the points where the protocol flushes need no
//    disk sync, and the lock bytes are never synced. Writes held in a section
//    (file_access.cpp) are written before the release clears LockOwner, and
//    before the write generation moves; the release's commit has synced the
//    section's writes and its journal (journal.h) before LockOwner is
//    cleared and UnlockDatabase returns.
// 6. Commit number (header bytes 17..20, u32, written directly like the lock
//    bytes): while other slots are registered, a section writes the next odd
//    number before its first write to the database file and the next even
//    one after its journal's commit (a rollback's write-back likewise), all
//    before LockOwner is cleared. A reader without the lock reads it from the
//    header's page mapped read-only before and after each read (ReadAt) and
//    drops its cached pages whenever it moved; a read that a section
//    overlapped is made again, at last under the lock. A number found odd by
//    the next lock taker (its section killed before its first write) is made
//    even. A file one process at a time uses keeps the bytes 0; a process
//    that follows only the lock bytes never moves them, and its writes are
//    seen through the write generation as before.
// 7. The clock is looked at only when its coarse reading (a few nanoseconds,
//    never ahead of it) says a deadline may have passed.

#include "engine/file/file_lock.h"

#include <atomic>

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

// Looks at the clock the burst's coarse reading answers before it is taken
// anew, and looks of the read and write clocks that a reading finding no
// deadline due lets pass: within one operation's few hundred reads and
// writes the reading is old by far less than any interval of the lock
// protocol.
constexpr int32_t kBurstClockChecks = 256;

// The coarse reading: the burst's, taken when it has none or served its
// looks, else the clock's now.
int64_t CoarseReading(Database& db) {
  if (db.file.clockBursts > 0 && !platform::clock_state::manualClockOn.load(std::memory_order_acquire)) {
    if (db.file.burstCoarseMs < 0 || ++db.file.burstClockChecks >= kBurstClockChecks) {
      db.file.burstCoarseMs = platform::CoarseNowMs();
      db.file.burstClockChecks = 0;
      ++db.file.coarseClockReads;
    }
    return db.file.burstCoarseMs;
  }
  ++db.file.coarseClockReads;
  return platform::CoarseNowMs();
}

// A reading taken before now (before a wait for the lock, or by a burst
// that ended) is not trusted, nor the looks it let pass.
void ForgetBurstReading(Database& db) {
  db.file.burstCoarseMs = -1;
  db.file.quietClockLooks = 0;
}

// True when the clock surely stands before `deadline`, learnt from the cheap
// coarse reading instead of the clock itself. Inside a burst, a reading that
// finds no deadline of the clocks due lets the looks that follow it pass
// until the reading is taken anew.
bool SurelyBefore(Database& db, int64_t deadline) {
  const int64_t reading = CoarseReading(db) + platform::CoarseLagMs();
  if (reading >= deadline) return false;
  if (db.file.clockBursts > 0 && db.file.burstClockChecks == 0 && reading < db.file.nextHeartbeat &&
      (db.file.lockDepth <= 0 || reading < db.file.nextGenerationBump) &&
      !platform::clock_state::manualClockOn.load(std::memory_order_acquire)) {
    db.file.quietClockLooks = kBurstClockChecks;
  }
  return true;
}

uint8_t OwnSlot(const Database& db) { return static_cast<uint8_t>(db.file.userSlot); }

uint64_t OwnSlotBit(const Database& db) {
  const int slot = OwnSlot(db);
  return slot >= 1 && slot <= 64 ? uint64_t{1} << (slot - 1) : 0;
}

enum class WriterLock { Taken, Busy, Unavailable };

// Takes the writer OS lock without waiting. On a file system that refuses
// range locks the header protocol alone is in charge (Unavailable).
WriterLock TryTakeWriterLock(Database& db) {
  switch (platform::TryLockFileRange(*db.file.descriptor, kWriterLockOffset, 1,
                                     platform::RangeLockKind::Exclusive)) {
    case platform::RangeLockResult::Locked:
      db.file.osLockHeld = true;
      return WriterLock::Taken;
    case platform::RangeLockResult::Busy:
      return WriterLock::Busy;
    case platform::RangeLockResult::Failed:
      break;
  }
  db.file.osLockHeld = false;
  return WriterLock::Unavailable;
}

void ReleaseWriterLock(Database& db) {
  if (db.file.osLockHeld) platform::UnlockFileRange(*db.file.descriptor, kWriterLockOffset, 1);
  db.file.osLockHeld = false;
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
  db.file.lastGeneration = static_cast<int8_t>(BumpCounterByte(db, kHeaderWriteGeneration));
  db.file.generationBumpedInSection = true;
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
  db.file.journal.unrecovered = result < 0;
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
          db.file.changed = 1;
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

uint32_t CommitNumberFromFile(Database& db) {
  uint8_t bytes[kHeaderCommitNumberSize] = {};
  ReadLockBytes(db, kHeaderCommitNumber, bytes, kHeaderCommitNumberSize);
  return ReadU32(bytes);
}

uint32_t FollowNewCommit(Database& db, uint32_t number) {
  db.file.commitSeen = number;
  // Pages read before another process's commit may show what it changed as
  // it was before, beside pages that show it after.
  DropPageCache(db);
  CountFileChange(db.file, FileChange::CommitSeen);
  db.file.changed = 1;
  return number;
}

void MarkSectionWriting(Database& db, bool othersMayRead) {
  if (db.file.commitMark != 0 || !db.file.descriptor) return;
  if (!db.file.othersRegistered && !othersMayRead) return;
  uint8_t bytes[kHeaderCommitNumberSize] = {};
  ReadLockBytes(db, kHeaderCommitNumber, bytes, kHeaderCommitNumberSize);
  const uint32_t now = ReadU32(bytes);
  // The next odd number: a number left odd by a killed section moves on too.
  const uint32_t mark = (now & 1u) != 0 ? now + 2 : now + 1;
  WriteU32(bytes, mark);
  WriteLockBytes(db, kHeaderCommitNumber, bytes, kHeaderCommitNumberSize);
  db.file.commitMark = mark;
}

void MarkSectionCommitted(Database& db) {
  if (db.file.commitMark == 0) return;
  uint8_t bytes[kHeaderCommitNumberSize] = {};
  const uint32_t done = db.file.commitMark + 1;
  WriteU32(bytes, done);
  WriteLockBytes(db, kHeaderCommitNumber, bytes, kHeaderCommitNumberSize);
  db.file.commitMark = 0;
  db.file.commitAtLock = done;
}

void ReadLockBytes(Database& db, int32_t offset, uint8_t* bytes, int32_t count) {
  int64_t got = db.file.descriptor ? platform::ReadFileAt(*db.file.descriptor, offset,
                                               std::span<uint8_t>(bytes, static_cast<size_t>(count)))
                        : 0;
  if (got < 0) got = 0;
  for (int64_t i = got; i < count; ++i) bytes[i] = 0;
}

void WriteLockBytes(Database& db, int32_t offset, const uint8_t* bytes, int32_t count) {
  if (!db.file.descriptor) return;
  if (platform::WriteFileAt(*db.file.descriptor, offset, std::span<const uint8_t>(bytes, static_cast<size_t>(count)))) {
    NoteWrittenUpTo(db, int64_t{offset} + count);
  } else {
    db.file.knownFileLength = -1;
  }
}

ClockBurst::ClockBurst(Database& handle) : db(handle) {
  if (db.file.clockBursts++ == 0) {
    ForgetBurstReading(db);
  }
}

ClockBurst::~ClockBurst() {
  if (--db.file.clockBursts == 0) {
    ForgetBurstReading(db);
  }
}

int64_t CoarseClockMs(Database& db) { return CoarseReading(db); }

void LookAtReadClock(Database& db) {
  if (SurelyBefore(db, db.file.nextHeartbeat)) return;
  RunReadClockDue(db);
}

void RunReadClockDue(Database& db) {
  const int64_t now = platform::NowMs();
  if (now < db.file.nextHeartbeat) return;
  const StorageTimings& timings = GetStorageTimings();
  if (db.file.lockDepth > 0) {
    BumpCounterByte(db, kHeaderLockHeartbeat);
    db.file.nextHeartbeat = now + timings.heartbeatMs;
    return;
  }
  uint8_t pair[2] = {0, 0};
  ReadLockBytes(db, kHeaderLockHeartbeat, pair, 2);
  if (static_cast<int8_t>(pair[1]) != db.file.lastGeneration) {
    db.file.lastGeneration = static_cast<int8_t>(pair[1]);
    DropPageCache(db);
    db.file.changed = 1;
  }
  db.file.nextHeartbeat = now + timings.generationPollMs;
}

void LookAtWriteClock(Database& db) {
  if (db.file.lockDepth <= 0 || SurelyBefore(db, db.file.nextGenerationBump)) return;
  const int64_t now = platform::NowMs();
  if (now < db.file.nextGenerationBump) return;
  // Readers that see the generation move reread the file: what this section
  // holds must be there first.
  FlushHeldWrites(db);
  BumpGeneration(db);
  db.file.nextGenerationBump = now + GetStorageTimings().generationBumpMs;
}

int32_t LockDatabase(Database& db) {
  if (!db.file.descriptor) {
    SetError(db, ErrNoDatabaseFile);
    db.lastErrorText = u"no database file open";
    return -1;
  }
  if (db.file.lockDepth > 0) {
    ++db.file.lockDepth;
    return 0;
  }
  const StorageTimings& timings = GetStorageTimings();
  const uint8_t slot = OwnSlot(db);
  // The record buffer may hold what another process has changed since.
  CountFileChange(db.file, FileChange::LockTaken);
  // A reading taken before a wait for the lock is old by the wait, and the
  // lock's deadlines change.
  ForgetBurstReading(db);
  const int64_t lengthAtRelease = db.file.lengthAtRelease;
  // Others may have written since this handle last held the lock.
  ForgetKnownFileState(db);

  // Alone with the file, the last holder, nobody waiting, and the header's
  // owner free or this slot. The last holder is this handle only when it
  // took the lock as this slot before: a holder that died with the same
  // number may have left its section in the journal.
  uint8_t head[kHeaderLockBytesRead];
  auto aloneAndLast = [&head, &db, slot] {
    return (ReadU64(head + kHeaderUserMask) & ~OwnSlotBit(db)) == 0 && head[kHeaderLastHolder] == slot &&
           head[kHeaderWaitRequest] == 0 && db.file.lockTakenAs == slot;
  };
  auto ownerFree = [&head, slot] { return head[kHeaderLockOwner] == 0 || head[kHeaderLockOwner] == slot; };
  bool fast = false;
  if (db.file.singleUser != 0) {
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
    db.file.changed = 1;
    WriteLockByte(db, kHeaderLockOwner, slot);
    db.file.lockDepth = 1;
    // Nobody held the lock since this handle's release: the file's length
    // is what it was then, as the cache that survives it is.
    if (db.file.singleUser != 0 && lengthAtRelease >= 0) db.file.knownFileLength = lengthAtRelease;
    // Alone with the file, only this handle's own failed section can have
    // left a journal.
    if (db.file.journal.recoverOwn) recovered = Recover(db);
    if (db.file.singleUser == 0) {
      DropPageCache(db);
      db.file.singleUser = 1;
      LoadFreeAreas(db);
    }
  } else {
    if (ReadLockByte(db, kHeaderLastHolder) == slot) {
      if (ReadLockByte(db, kHeaderWaitRequest) != 0) platform::SleepMs(timings.yieldToWaiterMs);
    } else {
      db.file.changed = 1;
    }
    notedLastHolder = WaitForLock(db, notedLastHolder, ReadU16(head + kHeaderLockHeartbeat));
    db.file.lockDepth = 1;
    WriteLockByte(db, kHeaderWaitRequest, 0);
    // A holder that ended in the middle of a section left its journal.
    recovered = Recover(db);
    // Pages cached before another holder wrote go before the pool is taken:
    // its entries are checked against the table headers as they are now.
    if (notedLastHolder != slot) {
      DropPageCache(db);
      WriteLockByte(db, kHeaderLastHolder, slot);
    }
    if (db.file.singleUser != 0) {
      db.file.singleUser = 0;
      DropPageCache(db);
      SaveFreeAreas(db);
    } else if (db.file.freeAreas.empty()) {
      LoadFreeAreas(db);
    }
  }

  // Whoever else is registered may read without the lock while this
  // section writes. The commit number as the section finds it: odd, it was
  // left by a section killed before its first write reached the journal
  // (one whose writes did was rolled back above, which moved it on), so
  // nothing of that section is in the file, and nobody writes now.
  if (!fast || recovered) {
    ReadLockBytes(db, kHeaderUserMask, head + kHeaderUserMask,
                  kHeaderCommitNumber + kHeaderCommitNumberSize - kHeaderUserMask);
  }
  db.file.othersRegistered = (ReadU64(head + kHeaderUserMask) & ~OwnSlotBit(db)) != 0;
  uint8_t* number = head + kHeaderCommitNumber;
  db.file.commitAtLock = ReadU32(number);
  if ((db.file.commitAtLock & 1u) != 0 && !db.file.journal.unrecovered) {
    ++db.file.commitAtLock;
    WriteU32(number, db.file.commitAtLock);
    WriteLockBytes(db, kHeaderCommitNumber, number, kHeaderCommitNumberSize);
  }

  db.file.lockTakenAs = static_cast<int8_t>(slot);
  const int64_t now = platform::NowMs();
  db.file.nextHeartbeat = now + timings.firstHeartbeatMs;
  db.file.nextGenerationBump = now + timings.firstGenerationBumpMs;
  // A rollback is a change that readers without the lock must learn of.
  db.file.wroteInSection = recovered;
  db.file.generationBumpedInSection = false;
  return 0;
}

int32_t UnlockDatabase(Database& db) {
  if (db.file.lockDepth <= 0) {
    db.file.lockDepth = 0;
    return 0;
  }
  // An exclusive handle holds the lock from its open to its close; were its
  // writes held for all that time, a kill would lose the whole session. Its
  // operations' own sections (depth 2 on top of that lock) release instead.
  const int32_t releaseDepth = db.file.exclusive != 0 && db.file.lockDepth == 2 ? 2 : 1;
  if (db.file.lockDepth == releaseDepth) {
    // The release: what the section held goes to the file while the lock is
    // still ours, before LockOwner is cleared and the generation moves.
    if (db.file.held.open) FlushHeldWrites(db);
    // An exclusive handle's operation commits at its own end.
    if (releaseDepth == 2) {
      EndJournalSection(db);
      MarkSectionCommitted(db);
    }
  }
  if (--db.file.lockDepth > 0) return 0;
  ForgetBurstReading(db);
  if (!db.file.descriptor) return 0;
  if (db.file.singleUser == 0 && db.file.freeAreas.size() > 4096) {
    db.file.lockDepth = 1;
    SaveFreeAreas(db);
    db.file.lockDepth = 0;
  }
  // Every write of the section is in the file: it is committed before
  // anybody else can take the lock.
  EndJournalSection(db);
  MarkSectionCommitted(db);
  // Readers that do not lock learn of this section's writes only through
  // the generation byte; the timed increment alone misses short sections.
  if (db.file.singleUser == 0 && db.file.wroteInSection && !db.file.generationBumpedInSection) {
    BumpGeneration(db);
  }
  if (ReadLockByte(db, kHeaderLockOwner) == OwnSlot(db)) WriteLockByte(db, kHeaderLockOwner, 0);
  ReleaseWriterLock(db);
  // The cached pages hold the file as this section left it.
  db.file.commitSeen = db.file.commitAtLock;
  const int64_t length = db.file.knownFileLength;
  ForgetKnownFileState(db);
  // Alone with the file, this handle is the next to change it.
  if (db.file.singleUser != 0) db.file.lengthAtRelease = length;
  db.file.wroteInSection = false;
  db.file.generationBumpedInSection = false;
  // The next section judges its own releases of written pages.
  db.file.writeMadeReleased = 0;
  db.file.writeMadeReloaded = 0;
  ConsolidateFreeAreas(db, false);
  return 0;
}

int32_t HasDatabaseChanged(Database& db) {
  uint8_t head[kHeaderLockBytesRead];
  ReadLockBytes(db, 0, head, kHeaderLockBytesRead);
  if (head[kHeaderLastHolder] != OwnSlot(db) && db.file.changed == 0) {
    db.file.changed = 1;
    if (head[kHeaderLockOwner] == 0) {
      LockDatabase(db);
      UnlockDatabase(db);
    }
  }
  const int32_t result = db.file.changed != 0 ? 1 : 0;
  db.file.changed = 0;
  return result;
}

void IdleThread() {}

void SetLockPollHook(LockPollHook hook) { lockPollHook = hook; }
