/*
 * Answers each join request with an error: it sets ErrQueryPartUnavailable, names both sources in
 * the error text and returns null, so callers must expect no recordset.
 */
#include "query/join.h"

#include "engine/database.h"
#include "query/query_errors.h"

Recordset* JoinRecordsets(Database& db, std::int32_t, std::u16string_view leftSource, std::u16string_view rightSource,
                          std::u16string_view, std::u16string_view, std::u16string_view, std::int32_t) {
  db.lastError = ErrQueryPartUnavailable;
  db.lastErrorText = u"JOIN von " + std::u16string(leftSource) + u" und " + std::u16string(rightSource) +
                     u" wird in dieser Version noch nicht ausgeführt";
  return nullptr;
}
