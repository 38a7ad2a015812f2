#pragma once
// `Database`: the handle of one open database file, and the operations of
// file access, the page cache, the multi-user file lock and free space.
//
// One plain struct of one part per layer, each declared in its folder
// (file/file_state.h, store/store_state.h, record/record_state.h,
// table/table_state.h) and written only by that folder's code; a folder
// names no member of a higher folder's part (the engine.Layers check). The
// folders are layers, lowest first: file/, store/, record/, table/ (each
// folder's README.md says what it owns); this header, the error table and
// the calls across layers sit above them all and are seen by every one. A `Database` is used by one thread at a time (the
// user-interface thread, or a background closer that was handed the whole
// handle).
//
// What must stay true:
// 1. Every byte of the database file is read through `ReadAt` and written
//    through `WriteAt`; the lock bytes of the header alone are read and
//    written directly (file_lock.cpp).
// 2. A position is a signed 32-bit byte offset; no read or write reaches past
//    2^31 - 1, and a read past the end of the file yields zero bytes.
// 3. Every change to the file is made while `lockDepth` > 0. Inside an
//    outermost section the changes may be held in memory (`held`) and reach
//    the file at the release; reads of this handle see them meanwhile.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/le_bytes.h"
#include "engine/stored_format.h"
#include "engine/file/file_state.h"
#include "engine/record/record_state.h"
#include "engine/store/store_state.h"
#include "engine/table/table_state.h"
#include "platform/core/file.h"

// The handle: one part per layer, each declared in its folder and written
// only by that folder's code, and the error fields, which every layer sets.
struct Database {
  FileState file;      // file/: the file, its lock, journal, page cache and free space
  StoreState store;    // store/: stored texts and the shared-string tree
  RecordState record;  // record/: the record buffer, predecessors, open recordsets
  TableState table;    // table/: the catalog and the linked databases

  // ---- Errors (every folder) ----
  int32_t lastError = 0;
  std::u16string lastErrorText;
};


// ---- File access and page cache (file/: file_access.cpp, page_cache.cpp) --

// Opens the database file: mode 12 with exclusive 0 shares reading, writing
// and deleting with others; any other combination opens without sharing.
// Both create a missing file. nullptr when the file cannot be opened.
std::unique_ptr<platform::File> OpenDatabaseFile(std::u16string_view path, int32_t mode,
                                                 int8_t exclusive);

// Reads `length` bytes at `position`. Bytes past the end of the file (or past
// 2^31 - 1) come back as zeros. Returns how many bytes came from the file.
int32_t ReadAt(Database& db, int32_t position, uint8_t* buffer, int32_t length);

// Writes `length` bytes at `position`; position -1 places the block in a free
// area or at the end of the file. Returns the position written, 0 on failure
// (then `lastError` is set).
int32_t WriteAt(Database& db, int32_t position, const uint8_t* buffer, int32_t length);
int32_t WriteNewBlock(Database& db, const uint8_t* buffer, int32_t length);

// WriteAt for bytes of old space whose early arrival can at worst leak
// space or leave what a kill between two single writes would leave: a
// reference count raised, a new whole leaf hung into an empty link of the
// shared-string tree, the table counters of a delete (written before its
// link anyway). Inside a held batch they may reach the file
// before every ordered write held (right after the new space, which they may
// name); a repeat of the same range replaces the bytes. Bytes of new space
// the batch wrote already go with the block they lie in, as if its write
// had carried them. Where neither can be (bytes an ordered write of the
// batch touched, new space the batch did not write, nothing held), the
// write is an ordinary WriteAt. Never for a reference count
// lowered, for a tree link that moves or cuts anything, or for bytes that
// depend on an earlier ordered write.
int32_t WriteAtMayGoFirst(Database& db, int32_t position, const uint8_t* buffer, int32_t length);

// Where a new block of `length` bytes goes when no free area takes it: the
// end of the file, never inside the header. 0 (with `lastError`) when the
// length is unknown or the block would pass 2^31 - 1. The caller holds the
// lock until the block is written, so that the end cannot move meanwhile.
int32_t EndOfFileFor(Database& db, int32_t length);

// Called with every write of WriteAt just before its bytes go to the file;
// none by default. Fault tests stop a process at a chosen write with it.
using BeforeWriteHook = void (*)(Database& db, int32_t position, const uint8_t* buffer,
                                 int32_t length);
void SetBeforeWriteHook(BeforeWriteHook hook);

// Writes what the handle holds (see HeldWrites) and frees every cached page.
void DropPageCache(Database& db);
// Once nothing is held: frees the pages that writes made past the end of
// the file (no read loaded them; their bytes are in the file now) but the
// last page of the file, so that appending recycles the same buffers
// instead of keeping the whole new part of the file in fresh memory.
void ReleaseWrittenPages(Database& db);
// Frees the buffers kept for reuse as well, the page buffers and the
// release's staging (the memory guard's last resort).
void ReleasePagePool(Database& db);

// Writes every held write now, new blocks first, then the ordered writes in
// their order. False (with `lastError` 90) when a write failed; what was not
// written then is given up and the page cache dropped. Callers that change
// something outside the database file which must come after the held
// writes (deleting a large object that a record stopped naming) call it
// first; the release of the lock does.
bool FlushHeldWrites(Database& db);

// The length of the database file, -1 when it cannot be learnt. Inside a
// lock section it comes from `knownFileLength` after the first look.
int64_t DatabaseFileLength(Database& db);

// Whether the bytes up to `end` lie inside the file. Answered from the
// longest length seen when that reaches far enough, so that the checks of
// every record and text read need no system call; the file is asked only
// when they reach beyond it.
bool ReachesOnlyIntoFile(Database& db, int64_t end);

// Forgets what this handle learnt of the file inside a lock section: from
// now on another process may write.
inline void ForgetKnownFileState(Database& db) { ForgetKnownFileState(db.file); }

// Keeps `knownFileLength` true after a write that reached up to `end`.
inline void NoteWrittenUpTo(Database& db, int64_t end) {
  if (db.file.knownFileLength >= 0 && end > db.file.knownFileLength) db.file.knownFileLength = end;
}

// The page-cache limit for a new handle: half of the memory, in pages,
// clamped to 4 .. 131,071.
int32_t ComputeMaxCachedPages();

// ---- File lock (file/: file_lock.cpp) -------------------------------------

// Take and release the file lock, nested. 0 on success; -1 (with
// `lastError`) only when the handle has no file.
int32_t LockDatabase(Database& db);
int32_t UnlockDatabase(Database& db);

// One operation of a layer above (an append, a delete) whose reads and
// writes follow one another at once: while it runs, the file lock's clock
// duties (heartbeat, write generation) look at one coarse reading of the
// clock, taken at its first look and again after every 256 looks, not at
// the clock for each read and write. The manual clock is still followed
// at every look. Nested bursts share the outermost one's reading.
struct ClockBurst {
  explicit ClockBurst(Database& db);
  ~ClockBurst();
  ClockBurst(const ClockBurst&) = delete;
  ClockBurst& operator=(const ClockBurst&) = delete;
  Database& db;
};
// The coarse clock (never ahead of the clock, behind it by at most the
// coarse lag) as the burst under way read it, else read now.
int64_t CoarseClockMs(Database& db);

// 1 when another process may have changed the file since the last call.
int32_t HasDatabaseChanged(Database& db);

// The commit number as the file holds it this moment (the header's mapped
// page, no system call). Inline: a read without the lock looks at it before
// and after itself.
uint32_t CommitNumberFromFile(Database& db);
inline uint32_t CurrentCommitNumber(Database& db) {
  if (!db.file.headerView) return CommitNumberFromFile(db);
  // The page is shared with every writer: each load is really made, the
  // reads of the file before it are done by then (a number read after a
  // read tells whether a section overlapped it), and those after it wait
  // for it. A writer writes the number before its first write and after
  // its commit, each a write of its own, so these loads see them in order.
  std::atomic_thread_fence(std::memory_order_acquire);
  const volatile uint8_t* at = db.file.headerView->bytes + kHeaderCommitNumber;
  const uint32_t number = uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
  std::atomic_thread_fence(std::memory_order_acquire);
  return number;
}
// Whether another process has the file open as the header's user mask shows
// it this moment (the mapped page, no system call).
inline bool OthersHaveFileOpen(const Database& db) {
  if (!db.file.headerView) return db.file.othersRegistered;
  std::atomic_thread_fence(std::memory_order_acquire);
  // The page is shared with every process that opens the file: the fences
  // make the load a real one each time.
  const uint64_t mask = ReadU64(db.file.headerView->bytes + kHeaderUserMask);
  std::atomic_thread_fence(std::memory_order_acquire);
  const int slot = db.file.userSlot;
  const uint64_t own = slot >= 1 && slot <= 64 ? uint64_t{1} << (slot - 1) : 0;
  return (mask & ~own) != 0;
}
// Outside a lock section: when the commit number stands elsewhere than the
// cached pages belong to, another process committed since they were read:
// they are dropped (and a stamp of kind Commits stops holding). Returns the
// number.
uint32_t FollowNewCommit(Database& db, uint32_t number);
inline uint32_t FollowCommits(Database& db) {
  const uint32_t number = CurrentCommitNumber(db);
  if (CommitFollowed(db.file, number)) return number;
  return FollowNewCommit(db, number);
}
// The same, cheap enough for every read of a value: nothing to do under the
// lock, or while the number stands.
inline void WatchCommits(Database& db) {
  if (db.file.lockDepth == 0 && db.file.headerView) FollowCommits(db);
}

// A thread procedure that returns at once, so that a closer handle always
// holds a thread that can be awaited.
void IdleThread();

// ---- Memory guard (file/: memory_guard.cpp) -------------------------------

// Large buffers of the engine and the query engine. Size 0 gives none. When
// no memory can be had: with noAbort 1 none, with noAbort 0 the message
// "Kein Speicher mehr vorhanden Programm wird abgebrochen" and the end of
// the program.
GuardedBlock AllocateGuarded(Database& db, int64_t size, int32_t noAbort);

// ---- Free space (file/: free_space.cpp) -----------------------------------

int32_t LoadFreeAreas(Database& db);
int32_t SaveFreeAreas(Database& db);
int32_t ConsolidateFreeAreas(Database& db, bool force);
int32_t ReleaseArea(Database& db, int32_t position, int32_t length);
int32_t AddFreeArea(Database& db, int32_t position, int32_t length);

// The header's free-area table as open and close move it, on a header copy
// that the caller reads and writes: `TakeFreeAreasFromHeader` moves every
// entry into the list and clears it; `PutFreeAreasIntoHeader` takes the
// table's entries too, consolidates, and writes the 8,192 largest areas into
// the table (the rest are given up); the list is empty afterwards.
int32_t TakeFreeAreasFromHeader(Database& db, std::span<uint8_t> header);
int32_t PutFreeAreasIntoHeader(Database& db, std::span<uint8_t> header);

// Bit n of a bitmap (byte n / 8, mask 1 << n % 8). A bit outside the bitmap
// reads as 0 and is never written.
int32_t SetBit(std::span<uint8_t> bitmap, int64_t n, int32_t value);
int32_t GetBit(std::span<const uint8_t> bitmap, int64_t n);
