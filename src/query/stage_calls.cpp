/*
 * Passes a nested query's arguments unchanged to the executor and returns its recordset as it is.
 */
#include "query/stage_calls.h"

#include "query/statements/executor.h"

Recordset* OpenNestedQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                           std::int32_t materialize, std::int32_t structureOnly) {
  return OpenSqlRecordset(db, name, sql, materialize, structureOnly);
}
