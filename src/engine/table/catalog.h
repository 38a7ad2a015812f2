#pragma once
// The catalogs of tables and saved queries that every name lookup goes
// through, the catalog version that tells a process when another one changed
// the table set, the classification of query texts, and the operations that
// create tables, give them their columns and read a table's definition.
//
// What must stay true:
// 1. `tables` lists the table chain in chain order (creation order); it is
//    rebuilt only when the file's catalog version differs from
//    `catalogVersion`, and every table creation adds 1 to the version.
// 2. The chain walk stops at the first header that cannot be a table, and a
//    chain that comes back to a header already seen ends there: a damaged
//    file yields a shorter catalog, never a crash or an endless walk.
// 3. A refused request writes nothing: names, types, column counts and link
//    texts are checked before the first write. The one exception is the
//    column list of `CreateTable`: the table is made first and the list is
//    then given to `AddColumns`, so a list that it refuses leaves the new
//    table in the file without columns, and `CreateTable` returns the code
//    of `AddColumns`.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record/table_layout.h"
#include "values/name_rules.h"

struct Database;

struct CatalogEntry {
  std::u16string name;
  std::int32_t position = 0;  // table header; for a saved query its SysQueries record
  std::int8_t external = 0;   // 1 for a linked table
  std::int64_t created = 0;
  std::int64_t modified = 0;
  std::uint8_t kind = 0;      // tableKind, or a saved query's StatementKind
  std::int32_t next = 0;      // nextTable; 0 for saved queries
};

using StatementKind = std::uint8_t;
inline constexpr StatementKind StatementSelect = 0;  // also a bare table name
inline constexpr StatementKind StatementPivot = 1;
inline constexpr StatementKind StatementUpdate = 2;
inline constexpr StatementKind StatementDelete = 3;
inline constexpr StatementKind StatementInsert = 4;  // insert or append
inline constexpr StatementKind StatementOther = 255;

// Indexes into `TableInfo::texts`.
inline constexpr int TableInfoCommentText = 256;   // table comment or link description
inline constexpr int TableInfoColumnComments = 256; // + column number
inline constexpr int TableInfoDefaults = 512;      // + column number
inline constexpr int TableInfoNameText = 768;

struct TableInfo {
  TableHeader header;
  std::array<std::u16string, 769> texts;
  std::array<FieldType, 256> types{};
  std::array<std::int16_t, 256> offsets{};
  std::int8_t external = 0;
};

// The columns of the saved-query table, as AddColumns reads them.
inline constexpr std::u16string_view SysQueriesName = u"SysQueries";
inline constexpr std::u16string_view SysQueriesColumns =
    u"NAME,10,SQL,10,CREATE,9,MODIFIED,9,COMMENT,10,TYP,3";
inline constexpr std::uint8_t DefaultTableKind = 255;
// The longest name of a table or a column, in characters.
inline constexpr std::int32_t MaxNameLength = 255;
inline constexpr std::u16string_view OwnSourceKind = u"KOLM";

// The database's catalogs as the name check reads them.
NameCatalogs CatalogsOf(Database& db);

std::int32_t RefreshCatalog(Database& db);
std::int32_t BumpCatalogVersion(Database& db);
std::int32_t FindTable(Database& db, std::u16string_view name);
std::int32_t FindSavedQuery(Database& db, std::u16string_view name);
std::u16string GetSavedQuerySql(Database& db, std::u16string_view name);
StatementKind GetStatementKind(Database& db, std::u16string_view text);
// The classification of a query text by its first word alone.
StatementKind ClassifyStatementText(std::u16string_view text);
std::int32_t ClearLastError(Database& db);

std::int32_t CreateTable(Database& db, std::u16string_view name, std::uint8_t kind,
                         std::u16string_view linkPath, std::u16string_view linkTable,
                         std::u16string_view sourceKind, std::u16string_view columnList);
std::int32_t AddColumns(Database& db, std::u16string_view tableName, std::u16string_view columnList);
std::int32_t AddColumn(Database& db, std::u16string_view tableName, std::u16string_view columnName,
                       FieldType type, bool showProgress);
// With attributes, a comment or default-value block that cannot be unpacked
// reads as none: `lastError` ErrDamagedData with "fehler beim entpacken von
// comment" (or "... defaultvalue"), told to the user under "Fehler".
std::int32_t ReadTableInfo(Database& db, std::u16string_view tableName, TableInfo& info,
                           bool withAttributes);
