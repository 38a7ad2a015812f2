#pragma once
// The page cache of one database file, as used by ReadAt and WriteAt.

#include <cstdint>
#include <span>

#include "engine/database.h"
#include "engine/file/file_lock.h"

// Serves a read of at most one page size at a position >= 65,583 from the
// cache, loading pages as needed; bytes past the file end are zeros. Returns
// how many of the bytes came from the file.
int32_t ReadThroughCache(Database& db, int32_t position, uint8_t* buffer, int32_t length);

// Keeps the cache true to a write that went to the file: the bytes are
// copied into every cached page they touch.
void UpdateCacheForWrite(Database& db, int32_t position, const uint8_t* buffer, int32_t length);

// Puts the bytes of a held write into the cached pages it touches (all of
// them cached) and marks those pages as holding bytes of the open batch.
void HoldInCache(Database& db, int32_t position, const uint8_t* buffer, int32_t length);

// Puts the bytes of a write (position >= 65,583) into the cache: every page
// they touch is made cached first (read from the file, or zeros when it lies
// wholly at or past `fileLength`; -1: unknown, read). Evicts nothing. False
// when a page buffer cannot be had; then only pages already cached got the
// bytes.
bool CacheWrite(Database& db, int32_t position, const uint8_t* buffer, int32_t length,
                 int64_t fileLength);

// Makes every page of [position, position + length) cached, as CacheWrite
// does, without writing; false when a page buffer cannot be had.
bool CachePagesFor(Database& db, int32_t position, int32_t length, int64_t fileLength);

// The bytes [position, position + length) in place in their cached page,
// read as ReadAt would read them (usage marked, the read clock run); empty
// when they do not lie in one cached page, and with the cache bypassed for
// low memory. The span holds only until the next read or write of the file.
std::span<const uint8_t> CachedBytesInPlace(Database& db, int32_t position, int32_t length);

// Marks the bytes of a read in the usage bitmap, clipped to the bitmap.
void MarkUsage(Database& db, int32_t position, int32_t length);

// A step of several reads of cached bytes that follow each other at once (a
// cursor's move: the head of the record it leaves, then the record it
// reaches): the look at the commit number and the read clock's look that
// every read makes, made once for the whole step, in that order. Returns the
// coarse reading of the clock the look took, for the step's own deadline
// checks at the same moment. Inline: it runs once for every move of a walk.
inline int64_t LookBeforeReads(Database& db) {
  // A commit of another process drops the pages first; the read clock may
  // drop them too (another process moved the file on): the reads of the
  // step look the pages up after both.
  WatchCommits(db);
  return RunReadClockReading(db);
}

// The bytes [position, position + length) in place in their cached page, for
// a read of the step that LookBeforeReads began just before (usage marked,
// no look of its own); empty where CachedBytesInPlace would give none and
// where a byte of them lies past what the file held when the page was read.
// Inline: it runs once for every record a walk moves to.
inline std::span<const uint8_t> CachedBytesOfStep(Database& db, int32_t position, int32_t length) {
  if (position < kFirstCachedPosition || length <= 0 || length > kPageSize || db.file.lowMemory != 0) return {};
  const auto at = static_cast<uint32_t>(position);
  const auto offset = static_cast<int32_t>(at % kPageSize);
  if (offset + length > kPageSize) return {};
  const CachedPage* page = db.file.pages.Find(static_cast<int32_t>(at / kPageSize));
  if (page == nullptr || !page->buffer || offset + length > page->bytesRead) return {};
  if (!db.file.usageBitmap.empty()) MarkUsage(db, position, length);
  return std::span<const uint8_t>(page->buffer.get() + offset, static_cast<size_t>(length));
}

// The bytes [position, position + length) in place in their cached page, as
// the cache holds them (no look at the clock or the commits, no usage
// marked): what a release writes from. nullptr when they do not lie in one
// cached page. Holds until the cache next changes.
const uint8_t* CachedPageBytes(const Database& db, int64_t position, int32_t length);

// Copies cached bytes out; false when a page of the range is not cached.
bool CopyFromCache(const Database& db, int64_t position, uint8_t* buffer, int32_t length);

// Evicts from the oldest end when the cache is over its limit, writing what
// is held first; false when that write failed.
bool TrimPageCache(Database& db);


