/*
 * Walks the combinations of the sources' rows and appends one result row for each. The sources'
 * own cursors are the loop state, and `BuildRow` reads values through them, so nothing may move a
 * source between a step and the build that follows. The walk ends when the last source wraps, the
 * limit is reached or `lastError` is set.
 */
#include "query/row_production.h"

#include <algorithm>

#include "engine/database.h"
#include "engine/field_access.h"
#include "engine/le_bytes.h"
#include "engine/lookup_table.h"
#include "engine/string_pool.h"
#include "engine/table_layout.h"
#include "formula/computed_column.h"
#include "query/query_errors.h"

namespace {

// Source numbers count from 1; one out of range gives null, and `BuildRow` then leaves the column
// without a value.
Recordset* SourceOf(Recordset& result, std::int32_t column) {
  const std::int32_t s = result.columnSources[static_cast<std::size_t>(column)];
  if (s < 1 || static_cast<std::size_t>(s) > result.sources.size()) return nullptr;
  return result.sources[static_cast<std::size_t>(s - 1)];
}

// The current combination of the sources as one row. False with
// `lastError` set when a column cannot be filled.
bool BuildRow(Recordset& result, std::span<std::uint8_t> row) {
  Database& db = *result.database;
  for (std::int32_t c = 1; c <= result.totalColumns; ++c) {
    const auto i = static_cast<std::size_t>(c);
    FieldValue v;
    std::u16string text;
    if (result.columnFormulas[i] != 0) {
      // A Derived row computes it when it is read.
      if (result.kind == Derived) continue;
      text = EvaluateComputedColumn(result, c, v, FromSourceRows);
    } else {
      Recordset* source = SourceOf(result, c);
      if (source == nullptr || result.sourceColumns[i] < 1) continue;
      if (result.kind == Derived) {
        // The slot takes the 4-byte cursor instead of a value, and no presence bit is set.
        WriteI32(row.data() + result.columnOffsets[i], source->cursor);
        continue;
      }
      text = GetFieldValue(*source, result.sourceColumns[i], v);
    }
    // A LOOKUP column keeps its key.
    const FieldType type = SlotType(result, c);
    if (v.state != StatusPresent) continue;
    if (type == TypeText) {
      StoreRowText(result, row, c, text);
      continue;
    }
    const int width = db.typeSizes[type];
    const std::int32_t offset = result.columnOffsets[i];
    // A slot that would run past the row is skipped: offset 12 with width 8 needs 20 bytes.
    if (offset < 0 || static_cast<std::size_t>(offset + width) > row.size()) continue;
    std::copy_n(v.value.begin(), width, row.begin() + offset);
    SetRecordHasValue(row, result.bitmapOffset, c, true);
  }
  return true;
}

}  // namespace

std::int32_t FillResultRows(Recordset& result, QueryPlan& plan, std::int32_t limit) {
  Database& db = *result.database;
  if (!plan.where.empty()) {
    db.lastError = ErrQueryPartUnavailable;
    db.lastErrorText = u"WHERE-Bedingungen werden in dieser Version noch nicht ausgewertet";
    return 0;
  }
  if (result.sources.empty()) return 0;
  for (Recordset* source : result.sources) {
    // One source without rows empties the whole product.
    if (MoveFirst(source) == 0) return 0;
  }
  // An error already set on entry means that no row is made.
  while (db.lastError == 0) {
    const RowHandle handle = AppendRow(result);
    if (handle == 0) {
      db.lastError = ErrOutOfMemory;
      db.lastErrorText.clear();
      return -1;
    }
    if (!BuildRow(result, RowBytes(result, handle))) return 0;
    result.cursor = handle;
    if (limit > 0 && static_cast<std::int32_t>(result.rows.size()) >= limit) return limit;
    // The odometer: the first source moves fastest.
    std::size_t s = 0;
    // Sources of 2 and 3 rows give (1,1), (2,1), (1,2), (2,2), (1,3), (2,3); then both wrap, `s`
    // reaches 2 and the walk ends.
    for (; s < result.sources.size(); ++s) {
      if (MoveNext(*result.sources[s]) != 0) break;
      MoveFirst(result.sources[s]);
    }
    if (s == result.sources.size()) break;
  }
  return 0;
}
