/*
 * A query without WHERE items passes with an empty condition list; one with items is refused with
 * an error, so its conditions are never silently ignored.
 */
#include "query/where_conditions.h"

#include "engine/database.h"
#include "query/query_errors.h"

namespace {
std::int32_t Unavailable(Recordset& result, const char16_t* what) {
  result.database->lastError = ErrQueryPartUnavailable;
  result.database->lastErrorText = what;
  return 1;
}
}  // namespace

std::int32_t PrepareWhereConditions(Recordset& result, ParsedQuery& query, QueryPlan& plan) {
  plan.where.clear();
  if (query.where.empty()) return 0;
  return Unavailable(result, u"WHERE-Bedingungen werden in dieser Version noch nicht ausgewertet");
}
