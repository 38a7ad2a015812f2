/*
 * Refuses a PIVOT query: the error goes into the database and the caller gets a null recordset.
 */
#include "query/pivot.h"

#include "engine/database.h"
#include "query/query_errors.h"

Recordset* PivotRecordset(Database& db, Recordset&, QueryPlan&, const FunctionCodes&, const GroupColumns&) {
  db.lastError = ErrQueryPartUnavailable;
  db.lastErrorText = u"PIVOT wird in dieser Version noch nicht ausgeführt";
  return nullptr;
}
