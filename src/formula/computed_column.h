#pragma once
// The value of a query result's computed column: its formula evaluated for
// the result's current row, in the form a row slot holds it.
//
// What must stay true:
// 1. The value bytes are the evaluation's 8 value bytes (the integer of an
//    exact-mode number rounded to no decimals, a double's bits, a date's
//    seconds); a failed evaluation gives state 0 with the evaluator's text.
// 2. A text column always gets a text, a number result as its decimal text.
// 3. Computed columns that read computed columns nest only so deep; deeper
//    reads give null instead of running out of stack.

#include <cstdint>
#include <string>

#include "engine/record/recordset.h"
#include "values/field_value.h"

// How the columns the formula names are read.
enum ComputedRead : std::int8_t {
  FromResultRow = 0,   // through the result's own current row (Derived reads)
  FromSourceRows = 1,  // from the sources' current rows (row production)
};

// Into `value` (type = the column's type); returns a text result's text.
std::u16string EvaluateComputedColumn(Recordset& rs, std::int32_t column, FieldValue& value, ComputedRead read);
// EvaluateComputedColumn reading through the result's row: the engine's
// entry for the computed columns of a Derived recordset.
std::u16string ReadComputedColumn(Recordset& rs, std::int32_t column, FieldValue& value);
