/*
 * Adds and removes rows whose slots hold the numbers of records in source recordsets. An addition
 * first appends a record to each source, then makes a row and writes the sources' cursors into its
 * slots. A removal goes the other way: it reads the numbers back from the slots, places each
 * source on its record, deletes that and drops the row last. Both reach a source through one
 * wrapper, which locks a foreign database and carries its error back to the recordset's own.
 */
#include "query/execution/derived_rows.h"

#include <algorithm>
#include <span>

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/row_slots.h"
#include "engine/upward_calls.h"

namespace {

// A source that lives in another database is changed under that
// database's lock; the caller holds only its own.
template <typename Change>
std::int32_t InSourceDatabase(Recordset& rs, Recordset& source, Change change) {
  Database& own = *rs.database;
  Database& theirs = *source.database;
  if (&theirs == &own) return change();
  // The 0 of a refused lock reads like a failed append, so AppendDerivedRow starts taking back.
  if (LockDatabase(theirs) != 0) return 0;
  const std::int32_t result = change();
  UnlockDatabase(theirs);
  // An error there is the error of this operation.
  if (theirs.lastError != 0) {
    own.lastError = theirs.lastError;
    own.lastErrorText = theirs.lastErrorText;
  }
  return result;
}

// The source cursor in the row's slot of `column`, 0 when it has none.
std::int32_t SlotCursor(Recordset& rs, RowHandle row, std::int32_t column) {
  return SourceRecordOfRow(rs, column, RowBytes(static_cast<const Recordset&>(rs), row));
}

// `source` counts from 1, as `columns[i].source` does; a formula column never counts as read from
// a source.
bool IsSourceColumn(const Recordset& rs, std::int32_t column, std::int32_t source) {
  const auto i = static_cast<std::size_t>(column);
  return rs.columns[i].formula == 0 && rs.columns[i].source == source;
}

// The row before `place` becomes current, or none.
void StandBefore(Recordset& rs, std::int32_t place) {
  // `place` is the index the removed row had. With rows A, B, C and B removed, place is 1 and A
  // becomes current; place 0 leaves no current row.
  rs.cursor = place > 0 && place <= static_cast<std::int32_t>(rs.held.rows.size())
                  ? rs.held.rows[static_cast<std::size_t>(place - 1)]
                  : 0;
  rs.endFlag = rs.cursor != 0 ? 0 : 255;
}

}  // namespace

std::int32_t AppendDerivedRow(Recordset& rs) {
  Database& db = *rs.database;
  const auto sourceCount = static_cast<std::int32_t>(rs.derived.sources.size());
  // Without a source there is no table to hold what the row would show.
  if (sourceCount == 0) {
    SetError(db, ErrCannotAdd);
    return 0;
  }
  std::int32_t added = 0;
  for (; added < sourceCount; ++added) {
    Recordset& source = *rs.derived.sources[static_cast<std::size_t>(added)];
    if (InSourceDatabase(rs, source, [&source] { return AppendRecord(source); }) == 0) break;
  }
  if (added < sourceCount) {
    // Take back what the sources before the failing one were given; the
    // error of the failure stands.
    const std::int32_t error = db.lastError != 0 ? db.lastError : ErrCannotAdd;
    // Kept aside because the removals below can overwrite both error fields.
    const std::u16string text = db.lastErrorText;
    // `added` is the index of the source that failed: if the third of three fails it is 2, and the
    // sources at 1 and 0 are undone, newest first.
    for (std::int32_t s = added - 1; s >= 0; --s) {
      Recordset& source = *rs.derived.sources[static_cast<std::size_t>(s)];
      InSourceDatabase(rs, source, [&source] { return RemoveRecord(source, 0); });
    }
    db.lastError = error;
    db.lastErrorText = text;
    return 0;
  }
  const RowHandle previous = rs.cursor;
  const RowHandle row = AppendRow(rs);
  std::span<std::uint8_t> bytes = RowBytes(rs, row);
  bool complete = !bytes.empty();
  for (std::int32_t c = 1; complete && c <= rs.totalColumns; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (rs.columns[i].formula != 0) continue;
    const std::int32_t s = rs.columns[i].source;
    if (s < 1 || s > sourceCount) continue;
    // Relies on the source still standing on the record appended above, so nothing may move its
    // cursor in between.
    const std::int32_t cursor = rs.derived.sources[static_cast<std::size_t>(s - 1)]->cursor;
    if (cursor == 0 || !SetRecordNumberAt(bytes, rs.columns[i].offset, cursor)) {
      complete = false;
      break;
    }
  }
  if (!complete) {
    if (row != 0) {
      FreeRowBuffer(rs, row);
      // The new row is the last in `rows`, so taking off the end removes exactly its handle.
      rs.held.rows.pop_back();
    }
    rs.cursor = previous;
    // An error already set is more precise and stays.
    if (db.lastError == 0) SetError(db, ErrCannotAdd);
    return 0;
  }
  // A negative count is left untouched.
  if (rs.recordCount >= 0) rs.recordCount += 1;
  rs.cursor = row;
  rs.endFlag = 0;
  return row;
}

std::int32_t InsertDerivedRowValues(Recordset& rs, const FieldValueSet& values) {
  const std::int32_t row = AppendDerivedRow(rs);
  if (row == 0) return 0;
  // Values and columns both count from 1; five values for three columns write three.
  const std::int32_t count = std::min(values.count, std::min(rs.totalColumns, MaxColumns));
  for (std::int32_t c = 1; c <= count; ++c) {
    FieldValue v = values.values[static_cast<std::size_t>(c)];
    SetFieldValue(rs, c, v, values.texts[static_cast<std::size_t>(c)], false);
  }
  rs.endFlag = 0;
  return row;
}

std::int32_t RemoveDerivedRow(Recordset& rs) {
  Database& db = *rs.database;
  const RowHandle row = rs.cursor;
  // Looked up before any source is touched, so a cursor outside `rows` changes nothing.
  const std::int32_t place = RowPlace(rs, row);
  if (place < 0) {
    SetError(db, ErrNoCurrentRecord);
    return 0;
  }
  const auto sourceCount = static_cast<std::int32_t>(rs.derived.sources.size());
  for (std::int32_t s = 1; s <= sourceCount; ++s) {
    // The last column read from the source names its record.
    std::int32_t column = 0;
    for (std::int32_t c = rs.totalColumns; c >= 1 && column == 0; --c) {
      if (IsSourceColumn(rs, c, s)) column = c;
    }
    const std::int32_t cursor = column != 0 ? SlotCursor(rs, row, column) : 0;
    if (cursor == 0) {
      SetError(db, ErrNoCurrentRecord, u"Ursprungsdatensatz konnte nicht gefunden werden");
      NotifyUser(u"FEHLER in DELETE RECORD", db.lastErrorText);
      // The other sources still lose their records, and the row itself still goes.
      continue;
    }
    Recordset& source = *rs.derived.sources[static_cast<std::size_t>(s - 1)];
    // RemoveRecord is given no record number, so the source must stand on the right record first.
    source.cursor = cursor;
    source.endFlag = 0;
    InSourceDatabase(rs, source, [&source] { return RemoveRecord(source, 1); });
  }
  // Freed only now, since the loop reads the row's slots for each source.
  FreeRowBuffer(rs, row);
  rs.held.rows.erase(rs.held.rows.begin() + place);
  if (rs.recordCount > 0) rs.recordCount -= 1;
  StandBefore(rs, place);
  return 0;
}
