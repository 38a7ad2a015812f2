#pragma once
// Opening a stored table as a recordset, the databases that linked tables
// are opened in (`LinkedDatabase`), and the engine's own open of a table by
// its name. Query texts and saved queries are the query engine's
// (query/statements/open_query.h); a name that is no table is handed to it.
//
// What must stay true:
// - A `TableCursor` raises its table's use count by one, read and written
//   under the file lock, and `CloseRecordset` lowers it again; a table whose
//   use count is negative (being restructured) is not opened.
// - A table is opened only when its header and column block describe a
//   record that fits the record buffer; every failure sets `lastError` and
//   leaves no recordset in the database's list.
// - An attached database is shared by the recordsets that use it and is
//   closed (in the background) when its use count falls to 0. Two spellings
//   of one file are one attached database; a link to the database itself,
//   or to a database that is being opened further up the same chain of
//   links, is refused (it would wait for its own lock).
// - Saved queries, subqueries and linked tables that refer to themselves
//   end at a nesting limit with an error, never in a stack overflow.
// - Every open by a name or a query text stands inside an `OpenScope`: the
//   free list is merged when its time has come, the catalog is read
//   afresh, and while this process is alone with the file the lock is held
//   for the whole open.
// - Loading the rows of a table walks its chain under the file lock, at
//   most as many steps as records fit in the file, and only over positions
//   behind the file header whose record lies inside the file.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/record/recordset.h"

struct Database;

struct LinkedDatabase {
  std::int32_t useCount = 0;
  std::int32_t sourceKind = 1;  // 1 = a database of this format
  std::unique_ptr<Database> database;
};

// Nesting of queries, saved queries and linked tables on this thread
// (across databases: a link may lead into another database and back).
inline constexpr std::int32_t MaxQueryNesting = 40;

// One level of nesting for as long as it lives. `entered` is false (and
// `lastError` of `db` ErrQueryNesting, with `what` as detail) when the
// limit is passed; the level is left at destruction either way.
struct QueryNestingLevel {
  QueryNestingLevel(Database& db, std::u16string_view what);
  ~QueryNestingLevel();
  QueryNestingLevel(const QueryNestingLevel&) = delete;
  QueryNestingLevel& operator=(const QueryNestingLevel&) = delete;
  bool entered = false;
};

// Alias: the recordset's name (empty: the name); name: the table (empty:
// the alias). loadRows bit 0 loads the rows into memory; structureOnly reads
// no rows. A name that is no table but a saved query is run by the query
// engine (`QueryCalls::openSavedQuery`); neither gives error 16. None on
// failure, with `lastError` set.
Recordset* OpenTableRecordset(Database& db, std::u16string_view alias, std::u16string_view name,
                              std::int32_t loadRows, std::int32_t structureOnly);

// The opener of a linked table whose source is of another kind than this
// system's own databases (`sourceKind` as the link stores it). No such kind
// can be read: it opens nothing and fails with error 19 "Format nicht
// bekannt". `attached` is the database the source was attached as, or null.
Recordset* OpenForeignTableRecordset(Database& db, Database* attached, std::u16string_view sourceKind,
                                     std::u16string_view tableName, std::int32_t loadRows,
                                     std::int32_t structureOnly);

// Lowers the use of the attached database that `source` lives in, closes the
// source while others still use it, and closes the attached database when
// the last use ends.
void ReleaseLinkedSource(Database& db, Recordset* source);

// What an open by a name or a query text stands inside, for as long as it
// lives: the free list merged when its time has come (not forced), the file
// lock held while this process is alone with the file (no other process can
// wait for it then), and the catalog read afresh, so that the open finds
// the tables and saved queries as they stand.
struct OpenScope {
  explicit OpenScope(Database& db);
  ~OpenScope();
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
  Database& db;
  bool locked = false;
};

// Opens a stored or linked table by its name inside an `OpenScope`, with
// the error fields cleared first: the engine's own opens (SysQueries when a
// database opens, every table in the free-area scan) and a program that has
// no query engine. `text` names the table when given, `name` being the
// recordset's name then; otherwise `name` is both (blanks around the table's
// name do not count). A name that is no table fails with error 103 and the
// name; a saved query's name or an SQL text fails (only the
// query engine runs them) with error 100; an empty one with error 102.
Recordset* OpenTableByName(Database& db, std::u16string_view name, std::u16string_view text,
                           std::int32_t loadRows, std::int32_t structureOnly);
