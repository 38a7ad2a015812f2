// Free space of the database file: this process's free list and the shared
// pool in the header's free-area table.
//
// What must stay true:
// 1. Every area in the list or the pool lies behind the header (position
//    >= 65,584), has a length above 0 and ends at or before 2^31 - 1; areas
//    that do not are never taken in.
// 2. After a consolidation the list holds no two areas that touch or overlap
//    (a header torn by a crash may hold the same area twice) and is sorted by
//    length, smallest first; `largestFreeArea` is the last length. Areas
//    added since stand behind, in the order of their addition.
// 3. An area is in at most one list or in the pool: taking the pool clears
//    it in the file before the areas are used.
// 4. An entry of the pool is taken only when it can be free space: a
//    positive position, inside the file, clear of the blocks every table
//    shows without a walk of its records (its header, name, column and
//    attribute blocks, first and last record) and of the text-tree root. A
//    damaged entry is dropped with the rest of the table (its space leaks,
//    nothing is overwritten) and reported as damaged data.
// 5. The pool is read and written only under the file lock; the time of the
//    next unforced consolidation is shared by all databases of the process.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <vector>

#include "engine/file/free_space.h"
#include "engine/database.h"
#include "engine/layer_calls.h"
#include "engine/le_bytes.h"
#include "engine/file/storage_timings.h"
#include "platform/core/clock.h"

namespace {

constexpr size_t kConsolidateAbove = 32768;
constexpr int32_t kFreeAreaTableBytes = kFreeAreaTableEntries * 8;

std::atomic<int64_t> nextConsolidation{0};

bool IsValidArea(int64_t position, int64_t length) {
  return length > 0 && position >= kFileHeaderSize && position + length - 1 <= kMaxFilePosition;
}

// Whether an entry read from the pool can be free space. Positions freed on
// purpose in their encoded, negative form never reach the pool: a negative
// one there is damage.
bool IsSoundPoolEntry(const LiveBlocks& live, int32_t position, int32_t length) {
  if (position <= 0 || !IsValidArea(position, length)) return false;
  if (live.fileLength < 0 || int64_t{position} + length > live.fileLength) return false;
  return !live.Overlaps(position, length);
}

// The blocks every table shows, from the record layer, which knows their
// layout. Without that call no entry can be told sound: the file length
// stays unknown, so every entry is dropped (its space leaks, nothing is
// overwritten).
LiveBlocks LiveBlocksOfTables(Database& db) {
  const LayerCalls& calls = EngineLayerCalls();
  if (calls.findLiveBlocks != nullptr) return calls.findLiveBlocks(db);
  SetError(db, ErrLayerCallMissing);
  db.lastErrorText = u"Freibereichstabelle: die Suche der belegten Tabellenblöcke ist nicht angemeldet";
  return LiveBlocks{};
}

void ReportDamagedPool(Database& db) {
  SetError(db, ErrDamagedData);
  db.lastErrorText = u"Freibereichstabelle";
}

// Moves every sound entry of a free-area table into the list and clears the
// whole table. Returns whether an entry was cleared.
bool TakeTableEntries(Database& db, uint8_t* table) {
  bool moved = false;
  bool damaged = false;
  LiveBlocks live;
  bool liveKnown = false;
  for (int32_t i = 0; i < kFreeAreaTableEntries; ++i) {
    uint8_t* entry = table + i * 8;
    const int32_t position = ReadI32(entry);
    if (position == 0) continue;
    const int32_t length = ReadI32(entry + 4);
    WriteI32(entry, 0);
    WriteI32(entry + 4, 0);
    moved = true;
    if (!liveKnown) {
      live = LiveBlocksOfTables(db);
      liveKnown = true;
    }
    if (IsSoundPoolEntry(live, position, length)) {
      AddFreeArea(db, position, length);
    } else {
      damaged = true;
    }
  }
  if (damaged && db.lastError != ErrLayerCallMissing) ReportDamagedPool(db);
  return moved;
}

void WriteTableEntry(uint8_t* table, int32_t index, const FreeArea& area) {
  WriteI32(table + index * 8, area.position);
  WriteI32(table + index * 8 + 4, area.length);
}

}  // namespace

int32_t AddFreeArea(Database& db, int32_t position, int32_t length) {
  if (position == 0 || length == 0) return 0;
  int64_t start = position;
  if (start < 0) start = -start;
  if (!IsValidArea(start, length)) return 0;
  // While writes are held, the file may still reach this area through them:
  // it is not written over before they are (file_access.cpp).
  if (db.file.held.open) AddByteRange(db.file.held.freedInBatch, start, start + length);
  db.file.freeAreas.push_back({static_cast<int32_t>(start), length});
  if (length > db.file.largestFreeArea) db.file.largestFreeArea = length;
  if (db.file.freeAreas.size() > kConsolidateAbove) ConsolidateFreeAreas(db, false);
  return 0;
}

int32_t ReleaseArea(Database& db, int32_t position, int32_t length) {
  if (position != 0 && length != 0) AddFreeArea(db, position, length);
  return 0;
}

int32_t ConsolidateFreeAreas(Database& db, bool force) {
  // Called for every record deleted: the cheap clock answers most calls.
  if (!force && platform::ClockBefore(nextConsolidation.load())) return 0;
  const int64_t now = platform::NowMs();
  std::vector<FreeArea>& areas = db.file.freeAreas;
  std::sort(areas.begin(), areas.end(), [](const FreeArea& a, const FreeArea& b) {
    return a.position != b.position ? a.position < b.position : a.length < b.length;
  });
  size_t kept = 0;
  int64_t keptEnd = 0;  // one past the last byte of areas[kept - 1]
  for (const FreeArea& area : areas) {
    assert(IsValidArea(area.position, area.length) && "the free list holds only areas behind the header");
    const int64_t end = int64_t{area.position} + area.length;
    if (kept > 0 && area.position <= keptEnd) {
      // Touching or overlapping: one area covering both.
      if (end > keptEnd) {
        keptEnd = end;
        areas[kept - 1].length = static_cast<int32_t>(keptEnd - areas[kept - 1].position);
      }
      continue;
    }
    areas[kept++] = area;
    keptEnd = end;
  }
  areas.resize(kept);
  std::stable_sort(areas.begin(), areas.end(),
                   [](const FreeArea& a, const FreeArea& b) { return a.length < b.length; });
  db.file.largestFreeArea = areas.empty() ? 0 : areas.back().length;
  nextConsolidation.store(now + GetStorageTimings().consolidationMs);
  return 0;
}

int32_t LoadFreeAreas(Database& db) {
  std::vector<uint8_t> table(kFreeAreaTableBytes);
  ReadAt(db, kHeaderFreeAreaTable, table.data(), kFreeAreaTableBytes);
  if (TakeTableEntries(db, table.data())) {
    WriteAt(db, kHeaderFreeAreaTable, table.data(), kFreeAreaTableBytes);
  }
  ConsolidateFreeAreas(db, true);
  return 0;
}

int32_t SaveFreeAreas(Database& db) {
  LoadFreeAreas(db);
  std::vector<FreeArea>& areas = db.file.freeAreas;
  if (areas.size() <= 8) return 0;
  // Every third area (the 3rd, 6th, 9th smallest ...) goes to the pool, so
  // that the pool offers all sizes.
  const int32_t last = std::min<int32_t>(static_cast<int32_t>(areas.size() / 4), 8191);
  std::vector<uint8_t> table(kFreeAreaTableBytes);
  std::vector<bool> given(areas.size(), false);
  for (int32_t i = 0; i <= last; ++i) {
    const size_t index = 2 + 3 * static_cast<size_t>(i);
    WriteTableEntry(table.data(), i, areas[index]);
    given[index] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    if (!given[i]) areas[kept++] = areas[i];
  }
  areas.resize(kept);
  db.file.largestFreeArea = areas.empty() ? 0 : areas.back().length;
  WriteAt(db, kHeaderFreeAreaTable, table.data(), kFreeAreaTableBytes);
  return 0;
}

int32_t TakeFreeAreasFromHeader(Database& db, std::span<uint8_t> header) {
  if (header.size() < static_cast<size_t>(kFileHeaderSize)) return 0;
  TakeTableEntries(db, header.data() + kHeaderFreeAreaTable);
  return 0;
}

int32_t PutFreeAreasIntoHeader(Database& db, std::span<uint8_t> header) {
  if (header.size() < static_cast<size_t>(kFileHeaderSize)) return 0;
  uint8_t* table = header.data() + kHeaderFreeAreaTable;
  TakeTableEntries(db, table);
  ConsolidateFreeAreas(db, true);
  std::vector<FreeArea>& areas = db.file.freeAreas;
  std::stable_sort(areas.begin(), areas.end(),
                   [](const FreeArea& a, const FreeArea& b) { return a.length > b.length; });
  const size_t count = std::min<size_t>(areas.size(), kFreeAreaTableEntries);
  for (size_t i = 0; i < count; ++i) WriteTableEntry(table, static_cast<int32_t>(i), areas[i]);
  // The areas now belong to the pool; those that did not fit are given up.
  areas.clear();
  db.file.largestFreeArea = 0;
  return 0;
}

int32_t SetBit(std::span<uint8_t> bitmap, int64_t n, int32_t value) {
  if (n < 0 || n / 8 >= static_cast<int64_t>(bitmap.size())) return 0;
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  if (value == 1) {
    bitmap[static_cast<size_t>(n / 8)] |= mask;
  } else {
    bitmap[static_cast<size_t>(n / 8)] &= static_cast<uint8_t>(~mask);
  }
  return 0;
}

int32_t GetBit(std::span<const uint8_t> bitmap, int64_t n) {
  if (n < 0 || n / 8 >= static_cast<int64_t>(bitmap.size())) return 0;
  return (bitmap[static_cast<size_t>(n / 8)] >> (n % 8)) & 1;
}
