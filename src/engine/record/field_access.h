#pragma once
// Reading and writing the values of a recordset's current row, by column
// number or by name. (A table opens by its name in the table layer,
// table/table_opener.h; a query text in the query engine's `OpenQuery`.)
//
// What must stay true:
// 1. A column number outside 1..totalColumns is refused with error 5 and
//    touches no memory of the row.
// 2. A stored record is read through the database's one-record buffer, which
//    is trusted for 4,000 ms after a read, 1,000 ms after a write, and for as
//    long as this process holds the file lock.
// 3. A write rereads the record under the file lock, changes one slot and
//    its presence bit, and writes the whole record back.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/database.h"
#include "engine/record/recordset.h"
#include "engine/record/table_layout.h"
#include "values/field_value.h"

// The text of a text value, else the empty text.
std::u16string GetFieldValue(Recordset& rs, std::int32_t column, FieldValue& value);
// After a move without the lock: the record the move read into the record
// buffer becomes the snapshot of the row the cursor stands on (with its
// texts and BLOBs while other processes have the file open, all of one
// commit: a commit while they are read makes the record be read again, at
// last under the lock). False when the record read again is deleted: the
// move goes on from it, as it would have had it come after that commit.
// Inline up to the texts and BLOBs: it runs at every step of a walk.
bool SnapshotMovedRecordWhole(Recordset& rs);
inline bool SnapshotMovedRecord(Recordset& rs) {
  Database& db = *rs.database;
  if (db.file.lockDepth != 0 || db.file.headerView == nullptr || rs.cursor == 0) return true;
  // The move read the whole record into the buffer, or found it there valid,
  // as the file stood after the last commit it saw: a commit that the read
  // itself met (and which makes the buffer void for other reads) came
  // before the bytes it gave.
  if (db.record.recordCachePos != rs.cursor || rs.rowSize < RecordHeadSize || rs.rowSize > RecordBufferSize) return true;
  PinRowSnapshotUnsized(db.record, rs, TakeFileStamp(db.file, StampKind::Commits));
  if (!OthersHaveFileOpen(db)) return true;
  return SnapshotMovedRecordWhole(rs);
}
// Called before a row snapshot reads a value its record names outside
// itself (a text, a BLOB); none by default. Tests let another process
// commit at that point with it.
using OutsideValueReadHook = void (*)(Recordset& rs, std::int32_t column);
void SetOutsideValueReadHook(OutsideValueReadHook hook);
// Makes a TableCursor keep the texts and BLOBs it decodes, by record and
// column, while the file's bytes stand still as this handle sees them: for
// a cursor whose rows are read again and again, as a join's sources are. A
// Derived recordset passes it on to its sources as they are read.
void KeepDecodedValues(Recordset& rs);
// Tells a Derived recordset that the rows naming one row of its source
// `source` (1-based) follow each other: that source keeps what it decodes of
// its current record only, unless the recordset's own rows are read again
// apart from each other.
void ReadSourceInRuns(Recordset& rs, std::int32_t source);
// The stored bytes of the record a TableCursor stands on, read through the
// same one-record buffer as GetFieldValue, for tests that look at a slot
// without decoding the row; empty when there is no such record (none, or
// deleted). Inline where the snapshot that the cursor's move took serves as
// it stands, in the buffer, as it does right after a move without the lock:
// the byte filter and the keys of a walk look at every record so.
std::span<const std::uint8_t> StoredRecordBytesRead(Recordset& rs);
inline std::span<const std::uint8_t> StoredRecordBytes(Recordset& rs) {
  const Database& db = *rs.database;
  const RowSnapshot& row = rs.walk.row;
  if (rs.kind == TableCursor && rs.cursor != 0 && !StandsOnDeletedRecord(rs) && db.file.lockDepth == 0 &&
      db.file.headerView != nullptr && row.position == rs.cursor && !row.kept && row.edits == db.record.rowEdits &&
      db.record.rowOwner == &rs && db.record.rowOwnerPos == rs.cursor && row.commits.Holds(db.file) &&
      rs.rowSize >= 0 && rs.rowSize <= RecordBufferSize) {
    const std::span<const std::uint8_t> record(db.record.recordCache.data(), static_cast<std::size_t>(rs.rowSize));
    if (RecordIsDeleted(record)) return {};
    return record;
  }
  return StoredRecordBytesRead(rs);
}
// Where a number value lies in the records of a TableCursor, so that its
// bytes are copied as a read of the value gives them, with no value made:
// a join's key, the numbers a result copies from its sources' records.
struct StoredNumberPlace {
  std::int32_t column = 0;  // 0: none
  std::int32_t offset = 0;
  std::int32_t width = 0;
};
// The place of column `column` of the TableCursor `rs` when it is a number
// stored in its record as `type` in `width` bytes (no text, BLOB, large
// object or LOOKUP key, and inside the record); none otherwise.
StoredNumberPlace PlaceStoredNumber(const Recordset& rs, std::int32_t column, FieldType type, int width);
// Before the numbers of the rows the cursors stand on are copied: a commit
// of another process since they moved is seen first, as the read of a value
// sees it, so that what is copied comes from the records as they stand
// after it.
inline void LookForCommitsBeforeCopies(Database& db) { WatchCommits(db); }
// Copies the number at `place` out of `record` (StoredRecordBytes of its
// cursor) to `to`: false, with nothing copied, when there is no record (none,
// or deleted) or the value is NULL.
inline bool CopyStoredNumber(std::span<const std::uint8_t> record, const StoredNumberPlace& place, std::uint8_t* to) {
  if (record.empty() || !RecordHasValue(record, RecordBitmapAt, place.column)) return false;
  std::copy_n(record.begin() + place.offset, place.width, to);
  return true;
}
// The same into the slot at `offset` of a row held in memory (the slot
// inside the row, as wide as the place).
inline bool CopyStoredNumber(std::span<const std::uint8_t> record, const StoredNumberPlace& place,
                             std::span<std::uint8_t> row, std::int32_t offset) {
  return CopyStoredNumber(record, place, row.data() + offset);
}
// The number at `place` of the record the cursor stands on, as a read of
// the value gives it (after a look for a commit, as that read makes): the
// slot's bytes and its state, the other bytes of `value` cleared.
inline void ReadStoredNumber(Recordset& rs, const StoredNumberPlace& place, FieldType type, FieldValue& value) {
  LookForCommitsBeforeCopies(*rs.database);
  const std::span<const std::uint8_t> record = StoredRecordBytes(rs);
  value.value.fill(0);
  value.type = type;
  value.state = CopyStoredNumber(record, place, value.value.data()) ? StatusPresent : StatusNull;
}

// A stamp of what every read of this handle gives (kind Reads), after a look
// for another process's commit as a read of a value makes: every value read
// while it holds reads the same again.
inline FileStamp StampOfReads(Database& db) {
  WatchCommits(db);
  return TakeFileStamp(db.file, StampKind::Reads);
}
// Whether `stamp` (of kind Reads) still holds, after such a look.
inline bool ReadsStand(Database& db, const FileStamp& stamp) {
  WatchCommits(db);
  return stamp.Holds(db.file);
}

// `value` is changed in place to what was stored (converted value, new text,
// BLOB or large-object reference); its data stays the caller's.
std::int32_t SetFieldValue(Recordset& rs, std::int32_t column, FieldValue& value,
                           std::u16string_view text, bool force);
std::u16string GetFieldValueByName(Recordset& rs, std::u16string_view name, FieldValue& value);
std::int32_t SetFieldValueByName(Recordset& rs, std::u16string_view name, FieldValue& value,
                                 std::u16string_view text);
// 0 outside 1..visibleColumns.
FieldType GetFieldType(const Recordset& rs, std::int32_t column);

// Moves to the next row whose column equals `text` (read in the column's
// type), searching from the row after the current one to the end and then
// once more from the first row, so that a search repeated from a match
// finds the next one and comes round to the first again. 1 on a match (the
// recordset stands on it); 0 otherwise, with the cursor back where it was.
// A column outside 1..visibleColumns matches nothing.
std::int32_t LocateText(Recordset& rs, std::int32_t column, std::u16string_view text);
