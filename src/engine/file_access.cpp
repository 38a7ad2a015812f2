// ReadAt and WriteAt: every byte of the database file passes through them.
//
// What must stay true:
// - No read or write reaches past position 2^31 - 1; a write that would is
//   refused with ErrPositionTooLarge and writes nothing.
// - A read never leaves bytes of the caller's buffer undefined: what lies
//   past the end of the file (or past 2^31 - 1) is zero.
// - Every write happens with the lock held; a caller without the lock gets
//   one lock section around the single write.
// - Writes go to the kernel at once (pwrite on an unbuffered descriptor), so
//   every other process sees them without a flush; the disk is not synced
//   per write or per lock section.
// - A block placed at position -1 lies behind the header, in a free area cut
//   from the front or at the end of the file.
// - `knownFileLength`, when not -1, is the file's length: set from the file
//   inside a lock section, raised by every write that extends the file and
//   forgotten after a write that failed (it may have extended it partly).

#include <algorithm>
#include <cstring>

#include "engine/database.h"
#include "engine/file_lock.h"
#include "engine/page_cache.h"
#include "engine/table_layout.h"

namespace {

void SetError(Database& db, int32_t code, std::u16string text) {
  db.lastError = code;
  db.lastErrorText = std::move(text);
}

// The number as decimal digits, for error details.
std::u16string DecimalText(int64_t value) {
  std::u16string digits;
  const bool negative = value < 0;
  uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + rest % 10));
    rest /= 10;
  } while (rest != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

BeforeWriteHook beforeWrite = nullptr;

// The write itself, at a checked position, with the lock held.
bool WriteLocked(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  if (beforeWrite != nullptr) beforeWrite(db, position, buffer, length);
  UpdateCacheForWrite(db, position, buffer, length);
  if (position < HeaderTextTreeRootOffset + 4 && position + length > HeaderTextTreeRootOffset) {
    db.treeRootKnown = false;
  }
  if (!platform::WriteFileAt(*db.file, position,
                             std::span<const uint8_t>(buffer, static_cast<size_t>(length)))) {
    db.knownFileLength = -1;
    return false;
  }
  NoteWrittenUpTo(db, int64_t{position} + length);
  db.wroteInSection = true;
  // A write over the generation byte (a whole header written back) undoes an
  // increment made earlier in the section: the release makes it again.
  if (position <= kHeaderWriteGeneration && position + length > kHeaderWriteGeneration) {
    db.generationBumpedInSection = false;
  }
  return true;
}

// Position -1: the first fitting free area, or the end of the file.
int32_t WriteAllocated(Database& db, const uint8_t* buffer, int32_t length) {
  if (db.largestFreeArea >= length) {
    for (size_t i = 0; i < db.freeAreas.size(); ++i) {
      FreeArea& area = db.freeAreas[i];
      if (area.length < length) continue;
      const int32_t position = area.position;
      if (area.length == length) {
        db.freeAreas.erase(db.freeAreas.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        area.position += length;
        area.length -= length;
      }
      return WriteAt(db, position, buffer, length);
    }
    ConsolidateFreeAreas(db, true);
  }
  LockDatabase(db);
  const int32_t end = EndOfFileFor(db, length);
  const int32_t written = end != 0 ? WriteAt(db, end, buffer, length) : 0;
  UnlockDatabase(db);
  return written;
}

}  // namespace

int32_t EndOfFileFor(Database& db, int32_t length) {
  int64_t end = DatabaseFileLength(db);
  if (end < 0) {
    SetError(db, ErrFileAccess, u"file length unknown");
    return 0;
  }
  end = std::max<int64_t>(end, kFileHeaderSize);
  if (end + length - 1 > kMaxFilePosition) {
    SetError(db, ErrPositionTooLarge, u"file full at " + DecimalText(end));
    return 0;
  }
  return static_cast<int32_t>(end);
}

std::unique_ptr<platform::File> OpenDatabaseFile(std::u16string_view path, int32_t mode,
                                                 int8_t exclusive) {
  const platform::FileShare share = (mode == 12 && exclusive == 0) ? platform::FileShare::Shared
                                                                    : platform::FileShare::Exclusive;
  return platform::OpenFile(path, platform::FileAccess::ReadWrite, share);
}

int64_t DatabaseFileLength(Database& db) {
  if (!db.file) return -1;
  if (db.lockDepth > 0 && db.knownFileLength >= 0) return db.knownFileLength;
  const int64_t length = platform::FileLength(*db.file);
  // Outside a lock section another process may extend the file at any time.
  if (db.lockDepth > 0 && length >= 0) db.knownFileLength = length;
  return length;
}

int32_t ReadAt(Database& db, int32_t position, uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  if (!db.file || position < 0) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    return 0;
  }
  MarkUsage(db, position, length);
  RunReadClock(db);

  // Nothing lies beyond 2^31 - 1: that part of the request reads as zeros.
  const int64_t reachable = std::min<int64_t>(length, kMaxFilePosition + 1 - position);
  const int32_t inRange = static_cast<int32_t>(reachable);
  std::memset(buffer + inRange, 0, static_cast<size_t>(length - inRange));

  if (inRange <= kPageSize && position >= kFirstCachedPosition && db.lowMemory == 0) {
    return ReadThroughCache(db, position, buffer, inRange);
  }
  int64_t got = platform::ReadFileAt(*db.file, position,
                                     std::span<uint8_t>(buffer, static_cast<size_t>(inRange)));
  if (got < 0) got = 0;
  std::memset(buffer + got, 0, static_cast<size_t>(inRange - got));
  return static_cast<int32_t>(got);
}

int32_t WriteAt(Database& db, int32_t position, const uint8_t* buffer, int32_t length) {
  if (!db.file) {
    SetError(db, ErrNoDatabaseFile, u"no database file open");
    return 0;
  }
  if (length <= 0 || buffer == nullptr) return position > 0 ? position : 0;
  if (db.lockDepth > 0) RunWriteClock(db);
  if (position == -1) return WriteAllocated(db, buffer, length);
  if (position < 0 || int64_t{position} + length - 1 > kMaxFilePosition) {
    SetError(db, ErrPositionTooLarge, u"write at " + DecimalText(position) + u" of " +
                                          DecimalText(length) + u" bytes");
    return 0;
  }
  bool done;
  if (db.lockDepth > 0) {
    done = WriteLocked(db, position, buffer, length);
  } else {
    LockDatabase(db);
    done = WriteLocked(db, position, buffer, length);
    UnlockDatabase(db);
  }
  if (!done) {
    SetError(db, ErrFileAccess, u"write failed at " + DecimalText(position));
    return 0;
  }
  return position;
}

void SetBeforeWriteHook(BeforeWriteHook hook) { beforeWrite = hook; }

int32_t WriteNewBlock(Database& db, const uint8_t* buffer, int32_t length) {
  return WriteAt(db, -1, buffer, length);
}
