#include "engine/table/free_area_scan.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/table/free_area_overview.h"
#include "engine/le_bytes.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "engine/upward_calls.h"
#include "platform/core/memory_status.h"

namespace {

// The bitmap must leave this much memory to the rest of the program.
constexpr std::int64_t MemoryReserve = 64 * 1024 * 1024;
constexpr std::int32_t HeaderBitmapBytes = kFileHeaderSize / 8;  // 8,198 bytes of header bits

// The message goes to the user; the caller, which gets nothing, learns why
// from `lastError`.
bool RefusedUnlessSingleUser(Database& db) {
  if (db.file.singleUser != 0) return false;
  UnlockDatabase(db);
  SetError(db, ErrNotSingleUser, u"Funktion nur als SingleUser möglich");
  NotifyUser(u"Achtung", db.lastErrorText);
  return true;
}

// Reads every record of a stored table with all its values, so that the
// records, their texts and BLOB areas are marked. Large objects live in the
// other file: only their size is asked for. False when the table cannot be
// opened (being restructured, damaged): its records would look free.
bool ReadEveryRecord(Database& db, const CatalogEntry& table) {
  Recordset* rs = OpenTableByName(db, table.name, u"", 0, 0);
  if (rs == nullptr) return false;
  // A record already in the record buffer would not be read again.
  ForgetRecordBuffer(db);
  // A walk that ended at damage has not read the records behind it: they
  // would be taken for free space. Any error of the walk stops the scan.
  const std::int32_t earlierError = std::exchange(db.lastError, 0);
  for (std::int32_t cursor = MoveFirst(rs); cursor != 0; cursor = MoveNext(*rs)) {
    for (std::int32_t i = 1; i <= rs->visibleColumns; ++i) {
      FieldValue value;
      if (rs->columns[i].type == TypeLargeObject) value.type = TypeAskStoredSize;
      GetFieldValue(*rs, i, value);
    }
  }
  const bool whole = db.lastError == 0;
  if (whole) db.lastError = earlierError;
  CloseRecordset(rs);
  return whole;
}

}  // namespace

std::vector<std::uint8_t> BuildUsageBitmap(Database& db) {
  LockDatabase(db);
  if (RefusedUnlessSingleUser(db)) return {};
  LoadFreeAreas(db);
  ConsolidateFreeAreas(db, true);

  const std::int64_t length = db.file.descriptor ? platform::FileLength(*db.file.descriptor) : -1;
  const std::int64_t size = std::max<std::int64_t>(length, kFileHeaderSize) / 8 + 1;
  if (length < 0 || platform::GetMemoryStatus().availableMemory < size + MemoryReserve) {
    SetError(db, ErrOutOfMemory);
    db.lastErrorText = u"Bitmap der belegten Bereiche";
    UnlockDatabase(db);
    return {};
  }
  BeginUsageMarking(db.file, static_cast<std::size_t>(size), HeaderBitmapBytes);

  // Both catalogs are read afresh, so that every table header and name is
  // marked.
  std::uint8_t version[4] = {};
  ReadAt(db, HeaderCatalogVersionOffset, version, 4);
  db.table.catalogVersion = static_cast<std::int32_t>(ReadU32(version) + 1u);
  RefreshCatalog(db);
  MarkTextTree(db);
  const std::vector<CatalogEntry> tables = db.table.tables;
  auto info = std::make_unique<TableInfo>();
  for (const CatalogEntry& table : tables) {
    *info = TableInfo{};
    // A linked table's definition lies in this file, its rows elsewhere.
    const bool read = ReadTableInfo(db, table.name, *info, true) != 0 || table.external != 0;
    if (!read || (table.external == 0 && !ReadEveryRecord(db, table))) {
      // Whatever this table holds would be taken for free space.
      if (db.lastError == 0) SetError(db, ErrTableNotFound);
      db.lastErrorText = table.name;
      EndUsageMarking(db.file);
      UnlockDatabase(db);
      return {};
    }
  }

  std::vector<std::uint8_t> bitmap = EndUsageMarking(db.file);
  UnlockDatabase(db);
  return bitmap;
}

std::int32_t ScanFreeAreas(Database& db, bool showOverview) {
  LockDatabase(db);
  if (RefusedUnlessSingleUser(db)) return 0;
  LoadFreeAreas(db);
  std::vector<std::uint8_t> bitmap = BuildUsageBitmap(db);
  if (bitmap.empty()) {
    UnlockDatabase(db);
    return 0;
  }
  const std::int64_t length =
      std::min<std::int64_t>(platform::FileLength(*db.file.descriptor), static_cast<std::int64_t>(bitmap.size()) * 8);

  // The picture shows the list as it was, so it is begun before the list goes.
  platform::PlainPicture overview;
  const bool pictured = showOverview && StartOverview(db, length, overview);
  ForgetFreeAreas(db.file);
  std::int64_t runStart = -1;
  auto endRun = [&](std::int64_t end) {
    if (runStart >= 0) AddFreeArea(db, static_cast<std::int32_t>(runStart),
                                   static_cast<std::int32_t>(end - runStart));
    runStart = -1;
  };
  for (std::int64_t n = 0; n < length;) {
    const std::uint8_t byte = bitmap[static_cast<std::size_t>(n / 8)];
    // Whole bytes of eight used or eight unused file bytes at a time.
    if (n % 8 == 0 && n + 8 <= length && (byte == 0xFF || byte == 0x00)) {
      if (byte == 0xFF) {
        endRun(n);
      } else if (runStart < 0) {
        runStart = n;
      }
      n += 8;
      continue;
    }
    if ((byte >> (n % 8)) & 1) {
      endRun(n);
    } else if (runStart < 0) {
      runStart = n;
    }
    ++n;
  }
  endRun(length);
  if (pictured) PaintOverview(overview, bitmap, length);
  bitmap = {};
  ConsolidateFreeAreas(db, true);
  // The window waits for the user with the lock still held: the picture
  // stays true while it is looked at.
  if (showOverview) ShowOverview(std::move(overview));
  UnlockDatabase(db);
  return 1;
}
