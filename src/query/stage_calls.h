#pragma once
// The calls a lower stage folder of the query engine makes into a higher
// one. The stages are parsing, planning and execution, lowest first, with
// the executor on top; a lower folder never names a higher one. Where one
// must run a whole query text of its own (a join side, a LOOKUP or an IN
// subquery), it calls through the entry here, which the top of src/query
// fills (stage_calls.cpp) when the program is linked, before any code runs.
//
// What must stay true:
// - An entry that is empty (a test took it away) makes the nested query
//   fail with `lastError` ErrLayerCallMissing and a text naming the call;
//   it never reports a result it did not make.

#include <cstdint>
#include <string_view>

struct Database;
struct Recordset;

struct StageCalls {
  // The executor's OpenSqlRecordset.
  Recordset* (*openSqlRecordset)(Database& db, std::u16string_view name, std::u16string_view sql,
                                 std::int32_t materialize, std::int32_t structureOnly) = nullptr;
};

const StageCalls& QueryStageCalls();
// Puts other entries in place (tests of a missing entry); returns those
// that were in place.
StageCalls ReplaceQueryStageCalls(const StageCalls& calls);

// Runs a query text inside the one being planned or run, through the
// executor: none with `lastError` set on failure.
Recordset* OpenNestedQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                           std::int32_t materialize, std::int32_t structureOnly);
