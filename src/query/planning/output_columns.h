#pragma once
// The output columns of a SELECT: the columns every source offers
// (`AvailableColumn`s of the query), the visible columns the select list
// makes of them, the GROUP BY columns and the sort keys of ORDER BY, the
// last two adding hidden columns behind the visible ones where needed.
//
// What must stay true:
// - A result has at most 255 columns, visible and hidden together; a
//   column past that is refused with error 18, never written.
// - A select item that gives no column fails the query with error 18 and
//   the item as detail; every item is still looked at.

#include <cstdint>

#include "engine/record/recordset.h"
#include "query/parsing/parsed_query.h"
#include "query/planning/query_plan.h"

// 0 when every select item gave its columns, 1 when one failed (error 18,
// the last failing item's detail). A LOOKUP whose pairs come from a
// subquery is noted in `subqueries`, its table left empty.
std::int32_t ResolveSelectColumns(Recordset& result, ParsedQuery& query, FunctionCodes& codes,
                                  SelectSubqueries& subqueries);
// A LOOKUP's pairs from the first two columns of a subquery's rows, sorted
// by key; false when the subquery has fewer than two columns.
bool FillLookupEntries(LookupTable& table, Recordset& sub);
// Appends one empty visible column in front of the hidden ones. False
// (error 18) when the result has 255 columns already.
bool InsertOutputColumn(Recordset& result, ParsedQuery& query);
// A hidden column behind the last, taken from an available column (its
// names, type and source); 0 with error 18 when the result is full.
std::int32_t AddHiddenColumn(Recordset& result, const AvailableColumn& entry);
// 0; error 112 when a GROUP BY column already has a function code.
std::int32_t ResolveGroupBy(Recordset& result, ParsedQuery& query, FunctionCodes& codes, GroupColumns& groups);
// 0 when every ORDER BY item became a sort key, 1 when it stopped at an
// item that names no column (no error).
std::int32_t ResolveOrderBy(Recordset& result, ParsedQuery& query, QueryPlan& plan);
