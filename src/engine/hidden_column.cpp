/*
 * Gives a recordset one more blank column by clearing its entry in the parallel per-column vectors
 * first and raising `totalColumns` last.
 */
#include "engine/record/hidden_column.h"

#include <string>
#include <vector>

namespace {

// Entry `column` of the vector exists and holds `empty`.
template <typename T>
void ClearEntry(std::vector<T>& v, std::size_t column, const T& empty) {
  if (v.size() <= column) v.resize(column + 1, empty);
  // A vector that was already long enough is not resized, so this assignment wipes what an old
  // entry held.
  v[column] = empty;
}

}  // namespace

std::int32_t AppendHiddenColumn(Recordset& rs) {
  // Columns count from 1, which leaves 0 for failure: with 3 columns the new one is 4.
  if (rs.totalColumns < 0 || rs.totalColumns >= MaxResultColumns) return 0;
  const std::int32_t column = rs.totalColumns + 1;
  const auto at = static_cast<std::size_t>(column);
  ClearEntry<FieldType>(rs.columnTypes, at, 0);
  ClearEntry<std::int32_t>(rs.columnOffsets, at, 0);
  ClearEntry<std::u16string>(rs.columnNames, at, std::u16string());
  ClearEntry<std::u16string>(rs.columnTables, at, std::u16string());
  ClearEntry<std::int32_t>(rs.sourceColumns, at, 0);
  ClearEntry<std::int32_t>(rs.columnSources, at, 0);
  ClearEntry<std::uint8_t>(rs.columnEditable, at, 0);
  ClearEntry<std::int32_t>(rs.columnFormulas, at, 0);
  ClearEntry<std::int32_t>(rs.columnLookups, at, 0);
  rs.totalColumns = column;
  return column;
}
