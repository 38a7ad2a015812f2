/*
 * Lets a query with neither group columns nor aggregates through untouched with 0; any other gets
 * 1, with the error left in the result's database.
 */
#include "query/grouping.h"

#include <algorithm>

#include "engine/database.h"
#include "query/query_errors.h"

std::int32_t GroupAndAggregate(Recordset& result, QueryPlan&, const FunctionCodes& codes, const GroupColumns& groups) {
  const std::int32_t last = std::min<std::int32_t>(result.totalColumns, 255);
  bool aggregates = false;
  // Columns count from 1, so slot 0 is skipped; codes from FunctionSum upward count as aggregates.
  for (std::int32_t i = 1; i <= last; ++i) aggregates = aggregates || codes[static_cast<std::size_t>(i)] >= FunctionSum;
  if (groups[0] == 0 && !aggregates) return 0;
  result.database->lastError = ErrQueryPartUnavailable;
  result.database->lastErrorText = u"GROUP BY und Aggregatfunktionen werden in dieser Version noch nicht berechnet";
  return 1;
}
