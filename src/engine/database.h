#pragma once
// `Database`: the handle of one open database file, and the operations of
// file access, the page cache, the multi-user file lock and free space.
//
// One plain struct in sections; each section names the folder and the
// source files that own its members. The folders are layers, lowest first:
// file/, store/, record/, table/ (each folder's README.md says what it owns);
// this header, the error table and the calls across layers sit above them
// all and are seen by every one. A `Database` is used by one thread at a time (the
// user-interface thread, or a background closer that was handed the whole
// handle).
//
// What must stay true:
// - Every byte of the database file is read through `ReadAt` and written
//   through `WriteAt`; the lock bytes of the header alone are read and
//   written directly (file_lock.cpp).
// - A position is a signed 32-bit byte offset; no read or write reaches past
//   2^31 - 1, and a read past the end of the file yields zero bytes.
// - Every change to the file is made while `lockDepth` > 0. Inside an
//   outermost section the changes may be held in memory (`held`) and reach
//   the file at the release; reads of this handle see them meanwhile.

#include <array>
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
#include "engine/stored_format.h"
#include "engine/table/catalog.h"
#include "engine/file/page_pool.h"
#include "engine/record/recordset.h"
#include "engine/table/table_opener.h"
#include "engine/store/text_store.h"
#include "platform/core/file.h"
#include "platform/core/thread.h"

// ---- Limits of the file layer (file/); the stored format: stored_format.h ----

inline constexpr int32_t kFirstCachedPosition = kHeaderReservedByte;  // lower positions bypass the cache
inline constexpr int32_t kMinCachedPages = 4;
inline constexpr int32_t kMaxCachedPages = 131071;
inline constexpr int32_t kRecordCacheSize = 4096;

// ---- Records of the file layer (file/) -------------------------------------

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
// A zero-filled block of memory from calloc; empty means none.
using GuardedBlock = std::unique_ptr<uint8_t[], FreeDeleter>;

// One 16 KB page of the page cache; `buffer` is empty while the page is not
// cached.
struct CachedPage {
  PageBuffer buffer;
  int32_t filePos = 0;
  int32_t bytesRead = 0;
  bool madeByWrite = false;  // made for a write wholly past the file's end, not read
};

// The entries of the page cache by page number, built a chunk at a time as
// pages of its range are first cached: opening a database costs no table,
// and a file of a few megabytes gets one chunk.
struct PageTable {
  static constexpr int32_t kChunkBits = 10;
  static constexpr int32_t kChunkPages = 1 << kChunkBits;
  std::array<std::unique_ptr<CachedPage[]>, kPageCount / kChunkPages> chunks;
  bool used = false;

  // No chunk built yet.
  bool empty() const { return !used; }
  // The entry of `page`, nullptr while its chunk is not built (not cached).
  CachedPage* Find(int32_t page) const {
    const auto& chunk = chunks[static_cast<size_t>(page) >> kChunkBits];
    return chunk ? &chunk[static_cast<size_t>(page) & (kChunkPages - 1)] : nullptr;
  }
  // The entry of `page`, its chunk built when missing.
  CachedPage& operator[](size_t page) {
    auto& chunk = chunks[page >> kChunkBits];
    if (!chunk) {
      chunk = std::make_unique<CachedPage[]>(kChunkPages);
      used = true;
    }
    return chunk[page & (kChunkPages - 1)];
  }
};

// A free area of the database file.
struct FreeArea {
  int32_t position = 0;
  int32_t length = 0;
};

// Byte ranges [start, end) of the database file, kept disjoint: touching or
// overlapping ranges are joined when added (file_access.cpp).
struct ByteRanges {
  std::map<int64_t, int64_t> ends;  // start -> end
};
void AddByteRange(ByteRanges& ranges, int64_t start, int64_t end);
bool OverlapsByteRanges(const ByteRanges& ranges, int64_t start, int64_t end);
bool InsideByteRanges(const ByteRanges& ranges, int64_t start, int64_t end);

// One in-place write held back until the release, its bytes in
// `HeldWrites::orderedBytes`.
struct OrderedWrite {
  int32_t position = 0;
  int32_t length = 0;
  size_t offset = 0;
};

// A run of new space written in a batch, and the segment of its last write.
struct HeldSpan {
  int64_t end = 0;
  int32_t segment = 0;
};

// Bytes of new space as they stood at the end of `segment`, rewritten in the
// later segment `rewrittenIn`; empty when dropped. The release writes such a
// rewrite after the rest of its segment, in the order the rewrites came:
// those bytes may be reachable by then.
struct HeldSnapshot {
  int64_t position = 0;
  int32_t segment = 0;
  int32_t rewrittenIn = 0;
  size_t offset = 0;    // of its bytes in `HeldWrites::snapshotBytes`
  int32_t length = 0;   // 0: dropped
};

// A write that may go first, its bytes in `HeldWrites::firstBytes`.
struct HeldFirstWrite {
  size_t offset = 0;
  int32_t length = 0;
};

// The writes of an outermost lock section, held in memory and written at the
// release (file_access.cpp). Every held byte is also in the page cache, whose
// pages with held bytes stay cached until the bytes are written.
// - New space: what lies at or beyond `batchStartLength`, or inside a block
//   cut in this batch from an area that was free when it began. Nothing in
//   the file reaches it until an ordered write links it.
// - Ordered writes: changes of bytes the file may already reach (links,
//   counters, records rewritten), written in the order they were made; a
//   write of the same range as the last one replaces it and moves behind
//   what was written since.
// - The release writes all new space first, each byte as the segment that
//   first wrote it left it (runs of adjacent bytes in one write), then what
//   may go first (`first`), then for each segment its rewrites of earlier
//   segments' bytes and the ordered write that ends it: so a reader without
//   the lock sees what some moment of the section left, with each new block
//   whole before what links it, and at most counts raised and new leaves
//   hung early. A kill is undone whole by the journal (JournalState).
struct HeldWrites {
  bool open = false;               // bytes are held (a batch has begun)
  int64_t batchStartLength = 0;    // the file's length when the batch began
  std::vector<OrderedWrite> ordered;
  std::vector<uint8_t> orderedBytes;
  std::map<int64_t, HeldSpan> spans;        // new space written, by start
  std::vector<HeldSnapshot> snapshots;
  std::vector<uint8_t> snapshotBytes;       // the snapshots' bytes, one after another
  std::vector<std::pair<int64_t, int64_t>> touchedNow;  // new space written in the open segment
  std::vector<size_t> snapshotsNow;          // snapshots taken in the open segment
  ByteRanges newBlocks;            // cut this batch from areas free before it
  ByteRanges freedInBatch;         // areas freed while their unlinking is held
  int64_t heldBytes = 0;           // bytes taken in, repeats counted again
  // Writes that may reach the file before every ordered write (see
  // WriteAtMayGoFirst), by position; a repeat of the same range replaces
  // the bytes. Never bytes an ordered write of the batch touched.
  std::map<int64_t, HeldFirstWrite> first;
  std::vector<uint8_t> firstBytes;          // their bytes, one after another
  ByteRanges orderedRanges;        // the bytes the ordered writes touched
  // The shared-string tree was reshaped in this batch (a link moved or cut):
  // from then on no new leaf is hung in ahead of the ordered writes.
  bool treeReshaped = false;
};
// The rollback journal of the open lock section (journal.cpp).
struct JournalState {
  std::unique_ptr<platform::File> file;  // none: the handle writes without a journal
  int64_t startLength = -1;     // the file's length before the section's first write
  ByteRanges covered;           // bytes below it whose old contents the journal holds
  int64_t end = 0;              // journal bytes written for the section
  uint32_t segments = 0;
  uint64_t section = 0;         // the number of the section in its segments
  bool failed = false;          // a write of the section may be missing
  bool recoverOwn = false;      // a failed section of this handle awaits its rollback
  bool unrecovered = false;     // the last lock found a journal it could not write back
  std::vector<int32_t> bigDataToDelete;  // large objects let go of in the section
  // The old contents of the bytes the open batch of held writes overwrites,
  // copied from the page cache before the batch first wrote over them: laid
  // out as the records of the segment the batch's release writes (behind
  // room for its head), so that no old byte is read from the file again.
  std::vector<uint8_t> kept;
  uint32_t keptRecords = 0;
  ByteRanges keptRanges;        // the bytes `kept` holds, never any of `covered`
  bool keptMissed = false;      // a held byte's old contents could not be kept
  // The release under way writes only bytes whose old contents the journal
  // holds: every byte of its batch was kept or covered already.
  bool releaseCovered = false;
  int64_t oldContentReads = 0;  // reads of old contents from the file
  std::vector<uint8_t> staging;
};

inline constexpr int64_t kMaxHeldBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxOrderedWrites = 16384;

struct Database {
  // ---- File and file lock (file/: file_access.cpp, file_lock.cpp) ----
  std::unique_ptr<platform::File> file;
  int32_t lockDepth = 0;
  int32_t singleUser = 0;
  int8_t userSlot = 0;    // 1..64; 66..124 while registering
  int8_t exclusive = 0;
  // The slot this handle last took the lock as (0: never). LastHolder names
  // this handle only while it names that slot: a process that died with the
  // same number (a temporary one drawn again) is another holder.
  int8_t lockTakenAs = 0;
  bool osLockHeld = false;          // the OS lock of the outermost section
  bool wroteInSection = false;      // the outermost section wrote to the file
  bool generationBumpedInSection = false;
  int64_t nextHeartbeat = 0;        // millisecond clock values
  int64_t nextGenerationBump = 0;
  int8_t lastGeneration = 0;
  int8_t changed = 0;
  // The file length as this handle knows it, -1 when unknown. Trusted only
  // inside a lock section: nobody else writes then, and this handle's own
  // writes keep it up to date. Forgotten when a section begins or ends and
  // whenever the page cache is dropped.
  int64_t knownFileLength = -1;
  // The file's length at this handle's last release while it was alone with
  // the file (single-user mode), -1 when unknown: the next lock section
  // starts from it when nobody held the lock in between.
  int64_t lengthAtRelease = -1;
  // The largest length the file was seen to have. The file never shrinks
  // (no process of this system cuts it), so whatever lies below this
  // length lies inside the file at any time, lock or no lock.
  int64_t fileLengthSeen = -1;
  HeldWrites held;
  // The last released batch, emptied: its vectors keep their capacity, so
  // that a section of many small writes does not grow them anew each time.
  HeldWrites heldSpare;
  JournalState journal;
  // The bytes of the release's writes are put together here; kept from one
  // release to the next, so that its pages are not faulted in again.
  std::vector<uint8_t> releaseStaging;

  // ---- Page cache (file/: page_cache.cpp) ----
  std::deque<int32_t> pageLru;      // page numbers, oldest load first
  PageTable pages;
  int32_t cachedPages = 0;
  int32_t maxCachedPages = kMinCachedPages;
  int32_t lowMemory = 0;
  // The memory of the page buffers; the buffers of dropped or evicted pages
  // wait there for the next loads, with the cached pages never more than
  // the cache's limit.
  PagePool pagePool;
  int64_t pageLoads = 0;            // pages read from the file, ever
  int32_t lastPageRead = -1;        // the page read from the file last
  int32_t pagesReadInOrder = 0;     // pages read one after another up to it
  int64_t pageReadCalls = 0;        // reads of the file that loaded pages, ever
  // Moves whenever bytes a read of this handle may see could have changed:
  // a write of this handle, a page loaded from the file, the cache dropped.
  // While it stands still, what a layer above decoded from those bytes holds.
  int64_t contentChanges = 0;
  std::vector<int32_t> writeMadePages;  // pages made for writes since the last release of them

  // ---- The one-record buffer of the stored-table cursors (record/) ----
  std::vector<uint8_t> recordCache = std::vector<uint8_t>(kRecordCacheSize);
  int32_t recordCachePos = 0;       // 0 or -1: none
  int64_t recordCacheExpiry = 0;

  // ---- Free space (file/: free_space.cpp) ----
  std::vector<FreeArea> freeAreas;
  int32_t largestFreeArea = 0;
  std::vector<uint8_t> usageBitmap;  // empty: no free-area scan running

  // ---- Stored texts and the shared-string tree (store/: text_store.cpp) ----
  int8_t compressTexts = 0;         // 0 or -1, from header byte 33
  int8_t directTexts = 0;           // 0 or -1, from header byte 34
  int32_t textTreeChanges = 0;      // insertions plus removals since the last maintenance
  // The root position of header byte 39 as last read, trusted like
  // `knownFileLength`; forgotten also by any write over those bytes.
  int32_t knownTreeRoot = 0;
  bool treeRootKnown = false;
  int64_t nextTreeMaintenance = 0;  // millisecond clock value

  // ---- What a lock section learnt of the shared-string tree (store/: text_store.cpp) ----
  // Trusted only while `treeRootKnown` holds: both are forgotten whenever
  // another process may have written.
  int32_t treeDepthBound = -1;      // the tree is at most this deep, -1: unknown
  std::vector<CachedTextNode> treeNodes;  // open addressing by node position
  std::vector<int32_t> usedTreeSlots;      // the slots taken since the last clearing
  // Texts of nodes in `treeNodes` by hash, open addressing: {hash, node
  // position}. A hit counts only when the node's kept text equals the text,
  // so an entry of a node forgotten since is a miss. Emptied with the nodes.
  std::vector<std::pair<uint32_t, int32_t>> treeTexts;
  size_t treeTextsUsed = 0;
  int64_t textNodeReads = 0;        // tree nodes looked at, for tests
  int64_t textNodeFileReads = 0;    // of them, read from the file
  int64_t textDecodes = 0;          // stored texts decoded, for tests
  int64_t blobDecodes = 0;          // BLOB contents read (and unpacked), for tests
  int64_t textEncodings = 0;        // texts converted to UTF-8 to be stored, for tests

  // ---- Predecessors in the record chains (record/: recordset.cpp, record_edit.cpp) ----
  PredecessorMap predecessors;
  std::uint32_t chainEdits = 0;     // chains this handle unlinked from or mended
  std::int64_t recordReads = 0;     // reads of record bytes by the cursors and edits

  // ---- Large-object file (store/: large_object.cpp) ----
  std::u16string bigDataPath;       // the database path ending in "dbd"

  // ---- Open database, catalog and recordsets (table/: database_open.cpp,
  //      catalog.cpp, table_opener.cpp; record/: recordset.cpp) ----
  std::vector<LinkedDatabase> linkedDatabases;
  std::vector<std::unique_ptr<Recordset>> recordsets;  // the open recordsets
  std::vector<CatalogEntry> tables;                    // in chain order
  std::vector<CatalogEntry> savedQueries;              // in SysQueries order
  Recordset* savedQueryRecordset = nullptr;            // lives in `recordsets`
  int32_t catalogVersion = 0;
  std::array<int8_t, 23> typeSizes{};                  // stored width per FieldType
  std::unique_ptr<platform::Thread> closerThread;      // last closer of linked databases

  // ---- Errors (every folder) ----
  int32_t lastError = 0;
  std::u16string lastErrorText;

  // ---- Names (table/: database_open.cpp) ----
  std::u16string fileName;   // file part of the path
  std::u16string folder;     // folder part, with its trailing separator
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
// name); a repeat of the same range replaces the bytes. Where that cannot
// be (bytes an ordered write of the batch touched, new space, nothing
// held), the write is an ordinary WriteAt. Never for a reference count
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
inline void ForgetKnownFileState(Database& db) {
  db.knownFileLength = -1;
  db.lengthAtRelease = -1;
  db.treeRootKnown = false;
}

// Keeps `knownFileLength` true after a write that reached up to `end`.
inline void NoteWrittenUpTo(Database& db, int64_t end) {
  if (db.knownFileLength >= 0 && end > db.knownFileLength) db.knownFileLength = end;
}

// The page-cache limit for a new handle: half of the memory, in pages,
// clamped to 4 .. 131,071.
int32_t ComputeMaxCachedPages();

// ---- File lock (file/: file_lock.cpp) -------------------------------------

// Take and release the file lock, nested. 0 on success; -1 (with
// `lastError`) only when the handle has no file.
int32_t LockDatabase(Database& db);
int32_t UnlockDatabase(Database& db);

// 1 when another process may have changed the file since the last call.
int32_t HasDatabaseChanged(Database& db);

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
