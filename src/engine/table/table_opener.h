#pragma once
// Opening a stored table as a recordset, the databases that linked tables
// are opened in (`LinkedDatabase`), and `OpenQuery`, the door through which
// callers hand a table name, a saved-query name or an SQL text to the query
// side.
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
// no rows. None on failure, with `lastError` set.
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

// Opens a table name, a saved-query name or an SQL text (through the query
// engine when it is registered; without it only a bare table name opens).
Recordset* OpenQuery(Database& db, std::u16string_view name, std::u16string_view sql,
                     std::int32_t materialize, std::int32_t structureOnly, bool showProgress);
