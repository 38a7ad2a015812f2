#pragma once
// The query executor: runs one query text (a SELECT, a PIVOT, SELECTs
// joined by UNION, a saved query's name or a bare table name) to a result
// recordset in the database's list.
//
// What must stay true:
// - A failure returns none with `lastError` set and leaves the database's
//   list of recordsets as it was: every recordset made for the query,
//   nested ones included, is closed again.
// - Errors travel only through `lastError`: it is cleared on entry (also
//   for nested queries), and a step that sets it fails the query before
//   rows are produced, or after them for the steps that follow.
// - «union» splits a text only as a whole word outside parentheses and
//   double quotes; outer parentheses are removed only when they belong
//   together.
// - A Derived result's rows hold one 4-byte source cursor per column that
//   is not computed, and are at least one byte long.
// - Every query text opened here, the outermost and each nested one (FROM
//   items, join and UNION sides, saved queries, LOOKUP and IN subqueries),
//   takes one level of the one nesting count, so no text that leads back
//   into itself can overflow the stack; a FROM item without a name fails.

#include <cstdint>
#include <string_view>

#include "engine/record/recordset.h"
#include "query/parsing/parsed_query.h"

struct Database;

// Name: the result's name (empty: the text); sql: the text (empty: the
// name). Materialize 0 lets the query decide, 1 forces Materialized, any
// other value returns none without an error. Structure only builds the
// columns and produces no row.
Recordset* OpenSqlRecordset(Database& db, std::u16string_view name, std::u16string_view sql,
                            std::int32_t materialize, std::int32_t structureOnly);
// 0 when every FROM item opened into `result.sources`; nonzero when one
// failed, with every source opened for it closed again.
std::int32_t OpenQuerySources(Recordset& result, const ParsedQuery& query, std::int32_t structureOnly);
// Gives visible columns of equal name and table their source's table as a
// prefix ("table_name"). Returns 0.
std::int32_t MakeColumnNamesUnique(Recordset& result);

// The parts of the text-level steps, for their tests.
// The text without outer parentheses that enclose all of it.
std::u16string StripOuterParentheses(std::u16string_view text);
// The 0-based place of the blank after the first whole-word «union» outside
// parentheses and double quotes, or npos.
std::size_t FindUnion(std::u16string_view text);
