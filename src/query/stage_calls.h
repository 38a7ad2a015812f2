#pragma once
// The call a lower stage folder of the query engine makes into a higher
// one. The stages are parsing, planning and execution, lowest first, with
// the executor on top; a lower folder never names a higher one. The
// planner runs no query: it notes its LOOKUP and IN subqueries for the
// executor. The one operator that must run whole query texts of its own,
// the join (its two sides), calls `OpenNestedQuery`, which the top of
// src/query defines (stage_calls.cpp) over the executor.

#include <cstdint>
#include <string_view>

struct Database;
struct Recordset;

// Runs a query text inside the one being planned or run, through the
// executor: none with `lastError` set on failure.
Recordset* OpenNestedQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                           std::int32_t materialize, std::int32_t structureOnly);
