#include "query/statements/open_query.h"

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/record/field_access.h"
#include "engine/table/catalog.h"
#include "engine/table/info_window.h"
#include "engine/table/table_opener.h"
#include "platform/core/case_map.h"
#include "query/statements/executor.h"

Recordset* OpenQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                     std::int32_t materialize, std::int32_t structureOnly) {
  const OpenScope scope(db);
  return OpenSqlRecordset(db, name, sql, materialize, structureOnly);
}

Recordset* OpenQueryWithProgress(Database& db, std::u16string_view name, std::u16string_view sql,
                                 std::int32_t materialize, std::int32_t structureOnly) {
  if (structureOnly != 0) return OpenQuery(db, name, sql, materialize, structureOnly);
  InfoWindow progress = QueryInfoWindow(sql);
  OpenInfoWindow(progress);
  Recordset* rs = OpenQuery(db, name, sql, materialize, structureOnly);
  CloseInfoWindow(progress);
  return rs;
}

Recordset* OpenSavedQuery(Database& db, std::u16string_view alias, std::u16string_view name,
                          std::int32_t loadRows, std::int32_t structureOnly) {
  const std::u16string wanted = platform::ToUpper(name);
  const CatalogEntry* match = nullptr;
  for (const CatalogEntry& e : db.table.savedQueries) {
    if (platform::ToUpper(e.name) == wanted) match = &e;
  }
  if (match == nullptr) {
    SetError(db, ErrTableNotFound);
    return nullptr;
  }
  Recordset* queries = db.record.savedQueryRecordset;
  if (queries == nullptr) {
    SetError(db, ErrNoSavedQuerySql);
    return nullptr;
  }
  queries->cursor = match->position;
  queries->endFlag = 0;
  FieldValue v;
  const std::u16string sql = GetFieldValueByName(*queries, u"SQL", v);
  // A NULL text is stored as a present empty one, so both are caught here:
  // the executor would run the alias in place of the missing text.
  if (v.state != StatusPresent || sql.empty()) {
    SetError(db, ErrNoSavedQuerySql, std::u16string(name) + u": gespeicherte Abfrage ohne SQL");
    return nullptr;
  }
  SetError(db, ErrNone);
  // The executor counts this open toward the nesting limit of query texts,
  // as it counts every other.
  return OpenSqlRecordset(db, alias, sql, (loadRows & 1) != 0 ? 1 : 0, structureOnly);
}
