#pragma once
// Reading and writing the values of a recordset's current row, by column
// number or by name, and `OpenQuery`, the door through which callers hand a
// table name, a saved-query name or an SQL text to the query side.
//
// What must stay true:
// - A column number outside 1..totalColumns is refused with error 5 and
//   touches no memory of the row.
// - A stored record is read through the database's one-record buffer, which
//   is trusted for 4,000 ms after a read, 1,000 ms after a write, and for as
//   long as this process holds the file lock.
// - A write rereads the record under the file lock, changes one slot and
//   its presence bit, and writes the whole record back.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record/recordset.h"
#include "values/field_value.h"

struct Database;

// The text of a text value, else the empty text.
std::u16string GetFieldValue(Recordset& rs, std::int32_t column, FieldValue& value);
// `value` is changed in place to what was stored (converted value, new text,
// BLOB or large-object reference); its data stays the caller's.
std::int32_t SetFieldValue(Recordset& rs, std::int32_t column, FieldValue& value,
                           std::u16string_view text, bool force);
std::u16string GetFieldValueByName(Recordset& rs, std::u16string_view name, FieldValue& value);
std::int32_t SetFieldValueByName(Recordset& rs, std::u16string_view name, FieldValue& value,
                                 std::u16string_view text);
// 0 outside 1..visibleColumns.
FieldType GetFieldType(const Recordset& rs, std::int32_t column);

Recordset* OpenQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                     std::int32_t materialize, std::int32_t structureOnly, bool showProgress);
