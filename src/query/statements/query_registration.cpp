#include "query/statements/query_registration.h"

#include "engine/upward_calls.h"
#include "formula/formula_registration.h"
#include "query/execution/derived_rows.h"
#include "query/planning/lookup_table.h"
#include "query/statements/open_query.h"

void RegisterQueryEngine() {
  // The query engine compiles formulas of its own, so whoever runs queries
  // also has the formula language in place.
  RegisterFormulaLanguage();
  QueryCalls calls;
  calls.openSavedQuery = &OpenSavedQuery;
  calls.appendDerivedRow = &AppendDerivedRow;
  calls.insertDerivedRowValues = &InsertDerivedRowValues;
  calls.removeDerivedRow = &RemoveDerivedRow;
  calls.readLookupText = &ReadLookupText;
  calls.writeLookupByText = &WriteLookupByText;
  RegisterQueryCalls(calls);
}
