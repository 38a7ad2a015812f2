/*
 * Hands `OpenSqlRecordset` to the engine as a callback in `QueryCalls`.
 */
#include "query/query_registration.h"

#include "engine/upward_calls.h"
#include "query/executor.h"

void RegisterQueryEngine() {
  QueryCalls calls;
  calls.openSqlRecordset = &OpenSqlRecordset;
  RegisterQueryCalls(calls);
}
