// The page cache: 16 KB pages of the database file kept in memory.
//
// What must stay true:
// 1. `pages[p]` has a buffer exactly when page p is cached; `cachedPages`
//    counts those buffers. A buffer holds the bytes of page p as the file had
//    them when it was loaded, changed by this process's own writes since
//    (held ones too: a write copies into every cached page it touches), and
//    zeros past what the read returned (`bytesRead`).
// 2. While writes are held, every page they touch is cached and notes the
//    batch (`heldBatch`); eviction, DropPageCache and a walk that frees the
//    pages it passed write the held bytes before they free such a page.
// 3. Page buffers come from `pagePool` (page_pool.h): buffers of freed pages
//    are kept for reuse while the pool and the cached pages together stay
//    within the limit, beyond it their memory goes back to the system. A
//    buffer is zeroed past what its read returned unless it is known to hold
//    zeros; what the read fills is never zeroed first.
// 4. Pages that writes made wholly past the end of the file (no read loaded
//    them) are freed once nothing is held, all but the file's last page: an
//    append then cycles through the same few buffers instead of keeping the
//    whole new part of the file in fresh memory. What reads load stays.
// 5. `pageLru` names pages in the order of loading, oldest first; an entry of
//    a page dropped since stays until eviction or DropPageCache removes it.
// 6. Positions below 65,583 (the header) never come from the cache.
// 7. When `cachedPages` passes `maxCachedPages`, half the limit is freed from
//    the oldest end.
// 8. Read-ahead: inside a lock section (nobody else writes, so a page read
//    early holds what it would hold later) a miss on the page behind two or
//    more pages read from the file one after another reads up to 8 pages in
//    one call, as far as the file and the room left under the limit reach.
//    Outside a lock section too, after four pages in order: a page read a
//    moment early is no staler than the pages cached before it, and all of
//    them are dropped together when the write generation shows another
//    process's writes.

#include "engine/file/page_cache.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/file/file_lock.h"
#include "platform/core/memory_status.h"

namespace {

// A list far longer than any cache (pages reloaded after writes leave
// entries behind) is cleared of entries that name no cached page.
constexpr size_t kLruCompactSize = 4 * static_cast<size_t>(kPageCount);

int32_t CacheLimit(const Database& db) { return std::max(db.file.maxCachedPages, kMinCachedPages); }

// A page buffer from the pool; `zeroed` tells whether it holds zeros.
PageBuffer TakePageBuffer(Database& db, bool& zeroed) {
  return TakePoolBuffer(db.file.pagePool, CacheLimit(db), zeroed);
}

// Frees a cached page's buffer into the pool (the caller counts it).
void ReturnPageBuffer(Database& db, CachedPage& page) {
  if (!page.buffer) return;
  CountFileChange(db.file, FileChange::PageRelease);
  const bool keep = static_cast<int64_t>(db.file.pagePool.size()) + db.file.cachedPages < CacheLimit(db);
  ReturnPoolBuffer(db.file.pagePool, page.buffer, keep);
  page.buffer.reset();
}

// Zeros past what the read returned, unless the buffer holds zeros already.
void ZeroTail(CachedPage& page, bool zeroed) {
  if (!zeroed) std::memset(page.buffer.get() + page.bytesRead, 0, static_cast<size_t>(kPageSize - page.bytesRead));
}

// False when held bytes had to be written first and could not be.
bool EvictOldestPages(Database& db) {
  const int32_t limit = CacheLimit(db);
  if (db.file.cachedPages <= limit) return true;
  // Pages with held bytes are never freed before those bytes are written.
  const bool flushed = !db.file.held.open || FlushHeldWrites(db);
  int32_t toFree = limit / 2;
  while (toFree > 0 && !db.file.pageLru.empty()) {
    const int32_t page = db.file.pageLru.front();
    db.file.pageLru.pop_front();
    CachedPage& entry = db.file.pages[static_cast<size_t>(page)];
    if (entry.buffer) {
      --db.file.cachedPages;
      ReturnPageBuffer(db, entry);
      --toFree;
    }
  }
  return flushed;
}

void CompactLru(Database& db) {
  if (db.file.pageLru.size() < kLruCompactSize) return;
  std::deque<int32_t> kept;
  for (const int32_t page : db.file.pageLru) {
    const CachedPage* entry = db.file.pages.Find(page);
    if (entry != nullptr && entry->buffer) kept.push_back(page);
  }
  db.file.pageLru.swap(kept);
}

// Copies `length` bytes at `offset` of a cached page; counts the bytes that
// the page's read had returned.
int32_t CopyFromPage(const CachedPage& page, int32_t offset, uint8_t* buffer, int32_t length) {
  std::memcpy(buffer, page.buffer.get() + offset, static_cast<size_t>(length));
  return std::clamp(page.bytesRead - offset, 0, length);
}

int32_t ReadDirect(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  int64_t got = platform::ReadFileAt(*db.file.descriptor, position,
                                     std::span<uint8_t>(buffer, static_cast<size_t>(length)));
  if (got < 0) got = 0;
  std::memset(buffer + got, 0, static_cast<size_t>(length - got));
  return static_cast<int32_t>(got);
}

void NotePageRead(Database& db, int32_t pageNumber) {
  db.file.pagesReadInOrder = pageNumber == db.file.lastPageRead + 1 ? db.file.pagesReadInOrder + 1 : 1;
  db.file.lastPageRead = pageNumber;
}

// Makes page `pageNumber` cached: read from the file, or all zeros when it
// lies wholly at or past `fileLength` (-1: read it). False when no buffer
// can be had.
// A page given back after a write loads again.
void NoteReload(Database& db, CachedPage& page) {
  if (!page.releasedAfterWrite) return;
  page.releasedAfterWrite = false;
  ++db.file.writeMadeReloaded;
}

bool LoadPage(Database& db, int32_t pageNumber, int64_t fileLength) {
  CachedPage& page = db.file.pages[static_cast<size_t>(pageNumber)];
  if (page.buffer) return true;
  NoteReload(db, page);
  bool zeroed = false;
  PageBuffer buffer = TakePageBuffer(db, zeroed);
  if (!buffer) return false;
  page.buffer = buffer;
  page.filePos = pageNumber * kPageSize;
  int64_t got = 0;
  if (fileLength < 0 || page.filePos < fileLength) {
    got = platform::ReadFileAt(*db.file.descriptor, page.filePos,
                               std::span<uint8_t>(page.buffer.get(), kPageSize));
    if (got < 0) got = 0;
    ++db.file.pageLoads;
    CountFileChange(db.file, FileChange::PageLoad);
    ++db.file.pageReadCalls;
  }
  page.bytesRead = static_cast<int32_t>(got);
  ZeroTail(page, zeroed);
  page.madeByWrite = fileLength >= 0 && page.filePos >= fileLength;
  if (page.madeByWrite) db.file.writeMadePages.push_back(pageNumber);
  CompactLru(db);
  db.file.pageLru.push_back(pageNumber);
  ++db.file.cachedPages;
  if (got > 0) NotePageRead(db, pageNumber);
  return true;
}

constexpr int32_t kReadAheadPages = 8;

// How many pages from `pageNumber` on one read should bring in: 1, or for
// a walk that goes on from the pages read last, the following pages that are
// not cached, inside the file and inside the room left under the limit.
int32_t PagesToRead(Database& db, int32_t pageNumber) {
  // Outside a lock section only a longer run counts as a walk: a few pages
  // read in order (a record and its texts) bring in nothing unasked.
  const int32_t walkAfter = db.file.lockDepth > 0 ? 2 : 4;
  if (db.file.lastPageRead != pageNumber - 1 || db.file.pagesReadInOrder < walkAfter || db.file.pages.empty()) return 1;
  // The file never shrinks: the longest length seen answers without a
  // system call while it reaches past the pages wanted.
  int64_t length = db.file.fileLengthSeen;
  if (length < int64_t{pageNumber + kReadAheadPages} * kPageSize) length = DatabaseFileLength(db);
  const int64_t pagesInFile = length > 0 ? (length + kPageSize - 1) / kPageSize : 0;
  const int32_t room = CacheLimit(db) - db.file.cachedPages;
  int32_t count = 1;
  while (count < kReadAheadPages && count < room && pageNumber + count < pagesInFile &&
         pageNumber + count < kPageCount) {
    const CachedPage* next = db.file.pages.Find(pageNumber + count);
    if (next != nullptr && next->buffer) break;
    ++count;
  }
  return count;
}

// Pages a long walk through the file keeps behind it.
constexpr int32_t kWalkKeptPages = 1024;

// Whether the page holds bytes of the open batch of held writes.
bool HoldsHeldBytes(const Database& db, const CachedPage& page) {
  return db.file.held.open && page.heldBatch == db.file.heldBatches;
}

// A walk that has read more pages in order than it keeps behind it frees
// the pages it passed that many pages ago for the `count` it reads next:
// their buffers serve again, where fresh memory would have to be cleared
// by the system first (a first walk of a large file spent most of its
// time there, and the time grew faster than the file). Never a page a
// write made. A page passed that holds held bytes has the batch written
// first, as eviction does: a run of deletes along a walk then keeps one
// stretch of the file behind it in memory, not every page it wrote in, and
// the batch goes to the file about once per stretch.
void FreeWalkedPages(Database& db, int32_t first, int32_t count) {
  if (db.file.pagesReadInOrder < kWalkKeptPages) return;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t passed = first + i - kWalkKeptPages;
    if (passed < 0) continue;
    CachedPage* page = db.file.pages.Find(passed);
    if (page == nullptr || !page->buffer || page->madeByWrite) continue;
    if (HoldsHeldBytes(db, *page)) {
      // A batch that cannot be written keeps its pages (the failed release
      // has dropped the cache and marked the section failed by then).
      if (!FlushHeldWrites(db)) return;
      if (!page->buffer) continue;
    }
    --db.file.cachedPages;
    ReturnPageBuffer(db, *page);
  }
}

// Makes `count` pages from `first` on cached with one read (none of them is
// cached yet). False when not even one buffer can be had.
bool LoadPages(Database& db, int32_t first, int32_t count) {
  if (count <= 1) return LoadPage(db, first, -1);
  FreeWalkedPages(db, first, count);
  std::array<PageBuffer, kReadAheadPages> buffers;
  std::array<bool, kReadAheadPages> zeroed{};
  std::array<std::span<uint8_t>, kReadAheadPages> spans;
  int32_t taken = 0;
  for (; taken < count; ++taken) {
    buffers[static_cast<size_t>(taken)] = TakePageBuffer(db, zeroed[static_cast<size_t>(taken)]);
    if (!buffers[static_cast<size_t>(taken)]) break;
    spans[static_cast<size_t>(taken)] = std::span<uint8_t>(buffers[static_cast<size_t>(taken)].get(), kPageSize);
  }
  if (taken == 0) return false;
  int64_t got = platform::ReadFileAtScattered(*db.file.descriptor, int64_t{first} * kPageSize,
                                              std::span<const std::span<uint8_t>>(spans.data(), static_cast<size_t>(taken)));
  if (got < 0) got = 0;
  ++db.file.pageReadCalls;
  CompactLru(db);
  for (int32_t i = 0; i < taken; ++i) {
    CachedPage& page = db.file.pages[static_cast<size_t>(first + i)];
    NoteReload(db, page);
    page.buffer = buffers[static_cast<size_t>(i)];
    page.filePos = (first + i) * kPageSize;
    page.bytesRead = static_cast<int32_t>(std::clamp<int64_t>(got - int64_t{i} * kPageSize, 0, kPageSize));
    ZeroTail(page, zeroed[static_cast<size_t>(i)]);
    page.madeByWrite = false;
    db.file.pageLru.push_back(first + i);
    ++db.file.cachedPages;
    ++db.file.pageLoads;
    CountFileChange(db.file, FileChange::PageLoad);
    if (page.bytesRead > 0) NotePageRead(db, first + i);
  }
  return true;
}

// One read that lies inside a single page.
int32_t ReadFromPage(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  const int32_t pageNumber = position / kPageSize;
  if (const CachedPage* page = db.file.pages.Find(pageNumber); page != nullptr && page->buffer) {
    return CopyFromPage(*page, position - page->filePos, buffer, length);
  }
  if (!LoadPages(db, pageNumber, PagesToRead(db, pageNumber))) {
    DropPageCache(db);
    return ReadDirect(db, position, buffer, length);
  }
  const CachedPage& page = db.file.pages[static_cast<size_t>(pageNumber)];
  const int32_t fromFile = CopyFromPage(page, position - page.filePos, buffer, length);
  EvictOldestPages(db);
  return fromFile;
}

// Copies the part of a write that falls into a cached page.
void CopyIntoPage(CachedPage& page, int64_t position, const uint8_t* buffer, int32_t length) {
  const int64_t start = std::max<int64_t>(position, page.filePos);
  const int64_t end = std::min<int64_t>(position + length, int64_t{page.filePos} + kPageSize);
  if (start >= end) return;
  const int32_t offset = static_cast<int32_t>(start - page.filePos);
  std::memcpy(page.buffer.get() + offset, buffer + (start - position), static_cast<size_t>(end - start));
  // The page now holds these bytes as the file does, even past its old end.
  page.bytesRead = std::max(page.bytesRead, static_cast<int32_t>(end - page.filePos));
}

}  // namespace

int32_t ReadThroughCache(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  // Most reads are a few bytes of a page that is cached: answered here.
  const int32_t firstPage = position / kPageSize;
  const int32_t offset = position - firstPage * kPageSize;
  if (offset + length <= kPageSize) {
    if (const CachedPage* page = db.file.pages.Find(firstPage); page != nullptr && page->buffer)
      return CopyFromPage(*page, position - page->filePos, buffer, length);
    return ReadFromPage(db, position, buffer, length);
  }
  const int32_t head = (firstPage + 1) * kPageSize - position;
  const int32_t gotHead = ReadFromPage(db, position, buffer, head);
  const int32_t gotTail = ReadFromPage(db, position + head, buffer + head, length - head);
  return gotHead < head ? gotHead : head + gotTail;
}

namespace {

// Copies a write into the cached pages it touches; `heldBatch`, when not
// zero, marks them as holding bytes of that batch of held writes.
void PutIntoCachedPages(Database& db, int32_t position, const uint8_t* buffer, int32_t length, int64_t heldBatch) {
  CountFileChange(db.file, FileChange::Write);
  if (db.file.cachedPages == 0 || db.file.pages.empty() || length <= 0) return;
  // Header bytes below 65,583 are never cached; the rest of such a write is.
  const int64_t start = std::max<int64_t>(position, kFirstCachedPosition);
  const int64_t end = int64_t{position} + length;
  if (start >= end) return;
  const int32_t firstPage = static_cast<int32_t>(start / kPageSize);
  const int32_t lastPage = static_cast<int32_t>((end - 1) / kPageSize);
  for (int32_t p = firstPage; p <= lastPage && p < kPageCount; ++p) {
    CachedPage* page = db.file.pages.Find(p);
    if (page == nullptr || !page->buffer) continue;
    CopyIntoPage(*page, position, buffer, length);
    if (heldBatch != 0) page->heldBatch = heldBatch;
  }
}

}  // namespace

void UpdateCacheForWrite(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  PutIntoCachedPages(db, position, buffer, length, 0);
}

void HoldInCache(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  PutIntoCachedPages(db, position, buffer, length, db.file.heldBatches);
}

bool CachePagesFor(Database& db, int32_t position, int32_t length, int64_t fileLength) {
  if (length <= 0 || position < kFirstCachedPosition) return length <= 0;
  const int32_t firstPage = position / kPageSize;
  const int32_t lastPage = static_cast<int32_t>((int64_t{position} + length - 1) / kPageSize);
  for (int32_t p = firstPage; p <= lastPage; ++p) {
    if (!LoadPage(db, p, fileLength)) return false;
  }
  return true;
}

bool CacheWrite(Database& db, int32_t position, const uint8_t* buffer, int32_t length,
                 int64_t fileLength) {
  const bool cached = CachePagesFor(db, position, length, fileLength);
  UpdateCacheForWrite(db, position, buffer, length);
  return cached;
}

std::span<const uint8_t> CachedBytesInPlace(Database& db, int32_t position, int32_t length) {
  if (length <= 0 || position < kFirstCachedPosition || db.file.lowMemory != 0 || db.file.pages.empty()) return {};
  const int32_t pageNumber = position / kPageSize;
  if (static_cast<int32_t>((int64_t{position} + length - 1) / kPageSize) != pageNumber) return {};
  // Pages cached before another process's commit are not served.
  WatchCommits(db);
  const CachedPage* page = db.file.pages.Find(pageNumber);
  if (page == nullptr || !page->buffer) return {};
  MarkUsage(db, position, length);
  RunReadClock(db);
  // The read clock drops the cache when another process moved the file on.
  page = db.file.pages.Find(pageNumber);
  if (page == nullptr || !page->buffer) return {};
  return std::span<const uint8_t>(page->buffer.get() + (position - page->filePos), static_cast<size_t>(length));
}

const uint8_t* CachedPageBytes(const Database& db, int64_t position, int32_t length) {
  if (length <= 0 || position < kFirstCachedPosition || db.file.pages.empty()) return nullptr;
  const int64_t pageNumber = position / kPageSize;
  if ((position + length - 1) / kPageSize != pageNumber || pageNumber >= kPageCount) return nullptr;
  const CachedPage* page = db.file.pages.Find(static_cast<int32_t>(pageNumber));
  if (page == nullptr || !page->buffer) return nullptr;
  return page->buffer.get() + (position - page->filePos);
}

bool CopyFromCache(const Database& db, int64_t position, uint8_t* buffer, int32_t length) {
  if (length <= 0) return true;
  if (db.file.pages.empty() || position < kFirstCachedPosition) return false;
  const int64_t end = position + length;
  for (int64_t at = position; at < end;) {
    const CachedPage* page = db.file.pages.Find(static_cast<int32_t>(at / kPageSize));
    if (page == nullptr || !page->buffer) return false;
    const int64_t pageEnd = std::min<int64_t>(end, int64_t{page->filePos} + kPageSize);
    std::memcpy(buffer + (at - position), page->buffer.get() + (at - page->filePos),
                static_cast<size_t>(pageEnd - at));
    at = pageEnd;
  }
  return true;
}

bool TrimPageCache(Database& db) { return EvictOldestPages(db); }

void DropPageCache(Database& db) {
  // A page with held bytes goes only after they are in the file.
  if (db.file.held.open) FlushHeldWrites(db);
  CountFileChange(db.file, FileChange::CacheDrop);
  if (db.file.cachedPages > 0) {
    for (const int32_t page : db.file.pageLru) {
      CachedPage& entry = db.file.pages[static_cast<size_t>(page)];
      if (!entry.buffer) continue;
      --db.file.cachedPages;
      ReturnPageBuffer(db, entry);
    }
  }
  db.file.pageLru.clear();
  db.file.cachedPages = 0;
  db.file.writeMadePages.clear();
  // The cache is dropped when another process may have written: what was
  // learnt of the file earlier may be stale as well.
  ForgetKnownFileState(db);
}

// Pages given back in a section before their loads again are judged: at
// least this many, and more than half of them loaded again.
constexpr int64_t kJudgedReleases = 64;

void ReleaseWrittenPages(Database& db) {
  if (db.file.writeMadePages.empty() || db.file.held.open) return;
  if (db.file.writeMadeReleased >= kJudgedReleases && db.file.writeMadeReloaded * 2 > db.file.writeMadeReleased) {
    // The section keeps coming back to what it wrote: the pages stay, as
    // pages a read loaded do (the cache's limit still holds them in).
    db.file.writeMadePages.clear();
    return;
  }
  const int64_t length = db.file.knownFileLength >= 0 ? db.file.knownFileLength : db.file.fileLengthSeen;
  const int32_t lastPage = length > 0 ? static_cast<int32_t>((length - 1) / kPageSize) : -1;
  bool keptLast = false;
  for (const int32_t p : db.file.writeMadePages) {
    CachedPage* page = db.file.pages.Find(p);
    if (page == nullptr || !page->buffer || !page->madeByWrite) continue;
    if (p == lastPage) {
      keptLast = true;  // the next append writes into it
      continue;
    }
    --db.file.cachedPages;
    ReturnPageBuffer(db, *page);
    page->releasedAfterWrite = true;
    ++db.file.writeMadeReleased;
  }
  db.file.writeMadePages.clear();
  if (keptLast) db.file.writeMadePages.push_back(lastPage);
}

void ReleasePagePool(Database& db) {
  ReleasePoolMemory(db.file.pagePool, db.file.cachedPages == 0);
  db.file.releaseStaging.clear();
  db.file.releaseStaging.shrink_to_fit();
}

void MarkUsage(Database& db, int32_t position, int32_t length) {
  std::vector<uint8_t>& bitmap = db.file.usageBitmap;
  if (bitmap.empty() || length <= 0 || position < 0) return;
  const int64_t bits = static_cast<int64_t>(bitmap.size()) * 8;
  const int64_t first = position;
  const int64_t end = std::min<int64_t>(first + length, bits);  // one past the last marked bit
  if (first >= end) return;
  auto mark = [&bitmap](int64_t n) {
    bitmap[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1u << (n % 8));
  };
  if (end - first < 25) {
    for (int64_t n = first; n < end; ++n) mark(n);
    return;
  }
  // Whole bytes inside the range at once, the ragged ends bit by bit.
  const int64_t firstWholeByte = (first + 7) / 8;
  const int64_t endWholeByte = end / 8;
  for (int64_t n = first; n < firstWholeByte * 8; ++n) mark(n);
  if (endWholeByte > firstWholeByte) {
    std::memset(bitmap.data() + firstWholeByte, 0xFF,
                static_cast<size_t>(endWholeByte - firstWholeByte));
  }
  for (int64_t n = std::max(endWholeByte * 8, firstWholeByte * 8); n < end; ++n) mark(n);
}

int32_t ComputeMaxCachedPages() {
  const platform::MemoryStatus status = platform::GetMemoryStatus();
  int64_t memory = std::min<int64_t>(status.totalPhysical, kMaxFilePosition);
  if (status.availableMemory > 0 && status.availableMemory < memory) memory = status.availableMemory;
  const int64_t pages = memory / 2 / kPageSize;
  return static_cast<int32_t>(std::clamp<int64_t>(pages, kMinCachedPages, kMaxCachedPages));
}
