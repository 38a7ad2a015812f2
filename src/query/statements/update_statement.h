#pragma once
// The UPDATE statement: «update col = (expr) [table.col = (expr) ...] from
// ...». The rows to change are those of «select * from ...»; every
// assignment's expression is a formula evaluated on each of those rows and
// written into the row's column through the storage engine.
//
// What must stay true:
// 1. The file lock is taken before the selection is opened and released
//    after it is closed, on every path: all rows are written under one lock,
//    and no failure leaves the lock held.
// 2. Nothing is written unless every assignment found its column and its
//    expression compiled; a selection that is not a Derived recordset
//    (DISTINCT, grouping, UNION) writes nothing.
// 3. A value whose evaluation failed is never written; the row keeps what it
//    had for that column.
// 4. The result counts the rows in which at least one value was written.
// 5. Every -1 leaves its reason in `lastError` (and a detail where the code's
//    message needs one); trying an expression as a query leaves nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "query/parsing/parsed_query.h"

struct Database;

// -1 when nothing was done (no UPDATE text, no FROM part, no assignment,
// an assignment whose column the selection does not show, an expression
// that does not compile, a selection that does not open as Derived); with
// `countOnly` the number of selected rows, else the number of rows written.
// A compile error is error 116 with the compiler's message in
// `lastErrorText`; no FROM part 104, no assignment 101, an assignment whose
// column is not selected 18, a selection that cannot be changed 2. An
// expression may read every column of the selection; one that names a table,
// a saved query or a query with rows stands for the first value of its first
// row, as a text.
std::int32_t ExecuteUpdateStatement(Database& db, std::u16string_view text, bool countOnly);

// Reads the assignments of the UPDATE clause in `list` and appends one
// SelectItem per assignment to the query's select list: `table` the target's
// table (lower case, empty when not given), `field` its column (lower case),
// `alias` the expression text, `kind` SelectComputed. Sets the query's TOP to
// 0. Returns the number of assignments read; reading stops at the first
// tokens that do not form an assignment.
std::int32_t ParseUpdateSet(const TokenList& list, ParsedQuery& query);

// The FROM part's first character in an UPDATE text (the "f" of the first
// whole word «from» outside apostrophes, brackets and parentheses), or npos.
std::size_t FindUpdateFrom(std::u16string_view text);

// A formula text literal that yields `text` exactly: quoted with
// apostrophes, or double quotes when it holds apostrophes, or pieces joined
// with "+" when it holds both.
std::u16string QuoteFormulaText(std::u16string_view text);
