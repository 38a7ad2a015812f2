#pragma once
// The door through which the designer, the UPDATE statement and every
// other caller hand a table name, a saved query's name or an SQL text to
// the executor, and the run of a saved query by its name.
//
// What must stay true:
// - Every query stands inside the engine's `OpenScope` for its whole run:
//   the free list merged when its time has come, the catalog read afresh,
//   the file lock held throughout while this process is alone with the
//   file, and given back before the result (or none) is returned.
// - A saved query runs its stored SQL under the name it was asked for; one
//   without a text (or a database without its SysQueries recordset) is
//   error 7, never the run of its name.

#include <cstdint>
#include <string_view>

struct Database;
struct Recordset;

// The query given as the name with an empty SQL text, or as the SQL text
// (the name then names the result); materialize 1 forces Materialized rows,
// structure only makes the columns alone. None on failure, with `lastError`
// set by the executor.
Recordset* OpenQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                     std::int32_t materialize, std::int32_t structureOnly);

// `OpenQuery` with the progress window "Abfrage läuft" open while the rows
// are made (not for a structure-only open), for a caller that lets the user
// watch a long query. The window has no cancel button and is not updated.
Recordset* OpenQueryWithProgress(Database& db, std::u16string_view name, std::u16string_view sql,
                                 std::int32_t materialize, std::int32_t structureOnly);

// Runs the saved query `name` (without regard to case; the last of equal
// names counts) under `alias`: error 16 when there is none, error 7 when it
// has no SQL text or the database no SysQueries recordset. Load rows bit 0
// forces Materialized rows.
Recordset* OpenSavedQuery(Database& db, std::u16string_view alias, std::u16string_view name,
                          std::int32_t loadRows, std::int32_t structureOnly);
