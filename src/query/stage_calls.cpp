#include "query/stage_calls.h"

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "query/statements/executor.h"

namespace {

// Constant-initialised: the entry holds its function before any
// constructor of the program runs.
constinit StageCalls stageCalls{
    .openSqlRecordset = &OpenSqlRecordset,
};

}  // namespace

const StageCalls& QueryStageCalls() { return stageCalls; }

StageCalls ReplaceQueryStageCalls(const StageCalls& calls) {
  const StageCalls before = stageCalls;
  stageCalls = calls;
  return before;
}

Recordset* OpenNestedQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                           std::int32_t materialize, std::int32_t structureOnly) {
  if (stageCalls.openSqlRecordset == nullptr) {
    db.lastError = ErrLayerCallMissing;
    db.lastErrorText = u"OpenSqlRecordset: der Aufruf des Abfrageausführers fehlt";
    return nullptr;
  }
  return stageCalls.openSqlRecordset(db, name, sql, materialize, structureOnly);
}
