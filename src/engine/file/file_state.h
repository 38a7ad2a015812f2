#pragma once
// `FileState`: the file layer's part of the database handle, and the layout
// of the file that this layer reads and writes.
//
// What must stay true:
// 1. Only the code of file/ writes a member of it; the layers above read
//    what they need through the functions of database.h.
// 2. Each group of members keeps the rules of the file its heading names
//    (file_access.cpp, file_lock.cpp, page_cache.cpp, free_space.cpp,
//    journal.cpp), written where that code lives.
// 3. The layers above learn of a change that voids what they keep (another
//    process may have written, a rollback undid a section) by the stamps of
//    file_stamp.h; their counts stand at the end of the part and move only
//    through CountFileChange.
// 4. ClearHeldWrites and SwapHeldWrites name every member of HeldWrites: a
//    member added there is added to both.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/file_stamp.h"
#include "engine/file/page_pool.h"
#include "engine/file/recycled_nodes.h"
#include "engine/stored_format.h"
#include "platform/core/file.h"

// ---- Limits of the file layer (file/); the stored format: stored_format.h ----

inline constexpr int32_t kFirstCachedPosition = kHeaderReservedByte;  // lower positions bypass the cache
inline constexpr int32_t kMinCachedPages = 4;
inline constexpr int32_t kMaxCachedPages = 131071;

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
  // Its buffer was given back once the writes that made it were in the
  // file (ReleaseWrittenPages); a load of it reads back what they wrote.
  bool releasedAfterWrite = false;
  // The batch of held writes (`heldBatches`) that last put bytes into it:
  // while that batch is open, the page holds bytes the file lacks.
  int64_t heldBatch = 0;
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
  using Map = std::map<int64_t, int64_t, std::less<int64_t>, RecycledNodes<std::pair<const int64_t, int64_t>>>;
  Map ends;  // start -> end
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
using HeldSpans = std::map<int64_t, HeldSpan, std::less<int64_t>, RecycledNodes<std::pair<const int64_t, HeldSpan>>>;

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
  int64_t position = 0;
  size_t offset = 0;
  int32_t length = 0;
  int32_t nextInGranule = -1;  // the next write whose start lies in the same granule
};

// The writes that may go first, flat: in the order they came, each found by
// the 32-byte granule its start lies in (open addressing on the granule, a
// chain through the writes of each), so that holding one costs no node of
// its own (file_access.cpp).
struct FirstWrites {
  std::vector<HeldFirstWrite> writes;
  std::vector<std::pair<int64_t, int32_t>> granules;  // {granule, first write}, -1: a free slot
  std::vector<uint32_t> usedGranules;                 // the slots taken
  int32_t longest = 0;                                // the longest write's length
  size_t size() const { return writes.size(); }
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
// ClearHeldWrites and SwapHeldWrites (file_access.cpp) name every member:
// a member added here is added there.
struct HeldWrites {
  bool open = false;               // bytes are held (a batch has begun)
  int64_t batchStartLength = 0;    // the file's length when the batch began
  std::vector<OrderedWrite> ordered;
  std::vector<uint8_t> orderedBytes;
  HeldSpans spans;                 // new space written, by start
  std::vector<HeldSnapshot> snapshots;
  std::vector<uint8_t> snapshotBytes;       // the snapshots' bytes, one after another
  std::vector<std::pair<int64_t, int64_t>> touchedNow;  // new space written in the open segment
  size_t touchedUnmarked = 0;      // touchedNow from here on is not yet marked in `spans`
  std::vector<size_t> snapshotsNow;          // snapshots taken in the open segment
  ByteRanges newBlocks;            // cut this batch from areas free before it
  ByteRanges freedInBatch;         // areas freed while their unlinking is held
  int64_t heldBytes = 0;           // bytes taken in, repeats counted again
  // Writes that may reach the file before every ordered write (see
  // WriteAtMayGoFirst), by position; a repeat of the same range replaces
  // the bytes. Never bytes an ordered write of the batch touched.
  FirstWrites first;
  std::vector<uint8_t> firstBytes;          // their bytes, one after another
  ByteRanges orderedRanges;        // the bytes the ordered writes touched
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
  bool cutAtCommit = false;     // the section's commit empties the journal file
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
  // The order on disk (journal.h). `syncedEnd`: the journal bytes of the
  // open section known to be on the disk; a byte the section began with is
  // overwritten only while it equals `end`.
  int64_t syncedEnd = 0;
  bool folderSynced = false;       // the journal's folder, since this handle opened it
  std::u16string folder;           // the journal's folder, as FolderPart gives it
  bool databaseUnsynced = false;   // the database file was written since its last sync
  bool bigDataUnsynced = false;    // the large-object file likewise
};

inline constexpr int64_t kMaxHeldBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxOrderedWrites = 16384;

struct FileState {
  // ---- File and file lock (file/: file_access.cpp, file_lock.cpp) ----
  std::unique_ptr<platform::File> descriptor;  // the open database file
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
  // While one operation of a layer above runs (ClockBurst), its reads and
  // writes share one coarse reading of the clock, taken anew after
  // `kBurstClockChecks` looks at it; -1: none taken yet. When the reading
  // found neither deadline due, the next `quietClockLooks` looks of the
  // read and write clocks are skipped; any change of the lock ends that.
  int32_t clockBursts = 0;
  int32_t burstClockChecks = 0;
  int64_t burstCoarseMs = -1;
  int32_t quietClockLooks = 0;
  int64_t coarseClockReads = 0;     // coarse readings taken, for tests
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

  // ---- The commit number (file/: file_lock.cpp) ----
  // The header's first page mapped read-only, for the commit number.
  std::unique_ptr<platform::FileView> headerView;
  // The number the cached pages belong to outside a lock section.
  uint32_t commitSeen = 0;
  // The number found when the lock was taken.
  uint32_t commitAtLock = 0;
  // The odd number this handle's open section wrote, 0 while it wrote none.
  uint32_t commitMark = 0;
  // Other slots were registered when the lock was taken: they may read
  // without the lock while the section writes.
  bool othersRegistered = false;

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
  // Batches of held writes begun, ever: the number of the open batch, which
  // its pages keep (a layer above keeps a stamp of kind HeldBatch instead).
  int64_t heldBatches = 0;
  std::vector<int32_t> writeMadePages;  // pages made for writes since the last release of them
  // Of the pages ReleaseWrittenPages gave back in this lock section, those
  // loaded again since: when most come back (new leaves of the shared-string
  // tree hang in nodes all over what the section wrote), giving them back
  // only costs their reads.
  int64_t writeMadeReleased = 0;
  int64_t writeMadeReloaded = 0;

  // ---- Free space (file/: free_space.cpp) ----
  std::vector<FreeArea> freeAreas;
  int32_t largestFreeArea = 0;
  std::vector<uint8_t> usageBitmap;  // empty: no free-area scan running

  // ---- The large-object file (store/: large_object.cpp works on it; the journal
  //      deletes the objects a committed section let go of) ----
  std::u16string bigDataPath;       // the database path ending in "dbd"

  // ---- Names of the database file (the paths store/ keeps are relative
  //      to `folder`; table/database_open.cpp sets them at the open) ----
  std::u16string fileName;   // file part of the path
  std::u16string folder;     // folder part, with its trailing separator

  // ---- The counts of the stamps the layers above keep (file_stamp.h) ----
  StampCounts stamps;
};

// ---- Stamps (file_stamp.h) ----

inline bool FileStamp::Holds(const FileState& file) const {
  return file.stamps.byKind[static_cast<std::size_t>(kind)] == at;
}
// A stamp of `kind` as the file stands now.
inline FileStamp TakeFileStamp(const FileState& file, StampKind kind) {
  return FileStamp{file.stamps.byKind[static_cast<std::size_t>(kind)], kind};
}
inline void CountFileChange(FileState& file, FileChange change) { CountFileChange(file.stamps, change); }

// Forgets what this handle learnt of the file inside a lock section: from
// now on another process may write.
inline void ForgetKnownFileState(FileState& file) {
  file.knownFileLength = -1;
  file.lengthAtRelease = -1;
  CountFileChange(file, FileChange::StateForgotten);
}

// Whether a read needs not follow the commit `number` the header holds:
// under the lock nobody else commits, and outside it the cached pages
// belong to it already.
inline bool CommitFollowed(const FileState& file, uint32_t number) {
  return number == file.commitSeen || file.lockDepth > 0;
}

// ---- What the open and the close do to the file layer's part ----

// The database file the open just opened, with the page-cache limit for
// the handle; no user slot is taken yet.
inline void TakeDatabaseFile(FileState& file, std::unique_ptr<platform::File> descriptor, int8_t exclusive,
                             int32_t maxCachedPages) {
  file.descriptor = std::move(descriptor);
  file.headerView = file.descriptor ? platform::MapFileStart(*file.descriptor, kHeaderCommitNumber + kHeaderCommitNumberSize)
                                    : nullptr;
  file.maxCachedPages = maxCachedPages;
  file.exclusive = exclusive;
  file.userSlot = 0;
}

// The slot this handle registers as: 1..64, or a temporary number while
// it looks for one.
inline void UseUserSlot(FileState& file, int8_t slot) { file.userSlot = slot; }

// The names of the open database file and of its large-object file.
inline void NameDatabaseFile(FileState& file, std::u16string fileName, std::u16string folder,
                             std::u16string bigDataPath) {
  file.fileName = std::move(fileName);
  file.folder = std::move(folder);
  file.bigDataPath = std::move(bigDataPath);
}

// The file let go at the close, after its last write.
inline void ReleaseDatabaseFile(FileState& file) {
  file.headerView.reset();
  file.descriptor.reset();
}

// A free-area scan marks every byte that something stored reaches: begun
// with a bitmap of `bytes` bytes (the header's marked used), ended by
// taking the bitmap (empty when the scan gave up).
inline void BeginUsageMarking(FileState& file, size_t bytes, size_t headerBytes) {
  file.usageBitmap.assign(bytes, 0);
  std::fill_n(file.usageBitmap.begin(), std::min(headerBytes, bytes), uint8_t{0xFF});
}
inline std::vector<uint8_t> EndUsageMarking(FileState& file) { return std::exchange(file.usageBitmap, {}); }

// Forgets the free areas this handle holds (a scan found them all anew).
inline void ForgetFreeAreas(FileState& file) {
  file.freeAreas.clear();
  file.largestFreeArea = 0;
}
