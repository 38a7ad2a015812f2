#pragma once
// A LOOKUP column as the record layer sees it. The query engine makes the
// column's key-to-text table and owns what it means; the record layer only
// knows that a column has one and hands the column's reads and writes to
// the query engine (`QueryCalls`), which shows the text of the key the
// column's slot holds.
//
// What must stay true:
// 1. A column has a table only where the query engine put one into the
//    recordset's `programs.lookups`; the record layer never looks inside it.
// 2. Without the query engine registered the read gives no value and the
//    write changes nothing; both fail with `lastError` ErrLayerCallMissing.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record/recordset.h"
#include "values/field_value.h"

// The column's LOOKUP table, or null when it has none.
LookupTable* ColumnLookup(const Recordset& rs, std::int32_t column);
// The text of the entry whose key is the column's key value (the query
// engine's `ReadLookupText`).
std::u16string GetLookupText(Recordset& rs, std::int32_t column, FieldValue& value);
// Writes the key of the first entry whose text equals `text` (the query
// engine's `WriteLookupByText`). 0.
std::int32_t SetLookupByText(Recordset& rs, std::int32_t column, FieldValue& value, std::u16string_view text);
