/*
 * Extends a recordset by one blank column at its end.
 */
#include "engine/record/hidden_column.h"

std::int32_t AppendHiddenColumn(Recordset& rs) {
  if (rs.totalColumns < 0 || rs.totalColumns >= MaxColumns) return 0;
  const std::int32_t column = rs.totalColumns + 1;
  const auto at = static_cast<std::size_t>(column);
  // Columns count from 1: column 4 needs five slots.
  if (rs.columns.size() <= at) rs.columns.resize(at + 1);
  rs.columns[at] = RecordsetColumn{};
  rs.totalColumns = column;
  return column;
}
