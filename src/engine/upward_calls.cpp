#include "engine/upward_calls.h"

namespace {
QueryCalls queryCalls;
FormulaCalls formulaCalls;
}  // namespace

void RegisterQueryCalls(const QueryCalls& calls) { queryCalls = calls; }
void RegisterFormulaCalls(const FormulaCalls& calls) { formulaCalls = calls; }
const QueryCalls& RegisteredQueryCalls() { return queryCalls; }
const FormulaCalls& RegisteredFormulaCalls() { return formulaCalls; }
