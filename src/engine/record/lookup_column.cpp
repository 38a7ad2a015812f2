/*
 * Finds a column's LOOKUP table by number and forwards reads and writes of its text to the
 * functions registered by the query engine. Both forwarders check their function pointer first and
 * record an error on the recordset's database when it is null.
 */
#include "engine/record/lookup_column.h"

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/upward_calls.h"

namespace {

void QueryEngineMissing(Database& db) {
  SetError(db, ErrLayerCallMissing, u"LOOKUP-Spalten brauchen die Abfragemaschine, die nicht angemeldet ist");
}

}  // namespace

LookupTable* ColumnLookup(const Recordset& rs, std::int32_t column) {
  if (column < 1 || static_cast<std::size_t>(column) >= rs.columns.size()) return nullptr;
  const std::int32_t k = rs.columns[static_cast<std::size_t>(column)].lookup;
  // `lookup` counts from 1: 3 names `lookups[2]`, while 0 or a number past the end gives null.
  if (k < 1 || static_cast<std::size_t>(k) > rs.programs.lookups.size()) return nullptr;
  return rs.programs.lookups[static_cast<std::size_t>(k - 1)].get();
}

std::u16string GetLookupText(Recordset& rs, std::int32_t column, FieldValue& value) {
  const QueryCalls& calls = RegisteredQueryCalls();
  if (calls.readLookupText == nullptr) {
    QueryEngineMissing(*rs.database);
    // Marks `value` null so that an earlier state doesn't pass for a result.
    value.state = StatusNull;
    return std::u16string();
  }
  return calls.readLookupText(rs, column, value);
}

std::int32_t SetLookupByText(Recordset& rs, std::int32_t column, FieldValue& value, std::u16string_view text) {
  const QueryCalls& calls = RegisteredQueryCalls();
  if (calls.writeLookupByText == nullptr) {
    QueryEngineMissing(*rs.database);
    return 0;
  }
  return calls.writeLookupByText(rs, column, value, text);
}
