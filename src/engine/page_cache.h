#pragma once
// The page cache of one database file, as used by ReadAt and WriteAt.

#include <cstdint>

#include "engine/database.h"

// Serves a read of at most one page size at a position >= 65,583 from the
// cache, loading pages as needed; bytes past the file end are zeros. Returns
// how many of the bytes came from the file.
int32_t ReadThroughCache(Database& db, int32_t position, uint8_t* buffer, int32_t length);

// Keeps the cache true to a write: a write inside one cached page is copied
// into it, a write over several pages drops them.
void UpdateCacheForWrite(Database& db, int32_t position, const uint8_t* buffer, int32_t length);

// Marks the bytes of a read in the usage bitmap, clipped to the bitmap.
void MarkUsage(Database& db, int32_t position, int32_t length);
