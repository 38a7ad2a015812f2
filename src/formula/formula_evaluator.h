#pragma once
// The evaluation of a compiled formula: `EvaluateTokenRange` splits a token
// range at its weakest operator (the depth-0 token of highest code, the
// rightmost on ties), evaluates both sides and combines them; no tree is
// built. `EvaluateFormula` is the entry of every caller and scales a
// FixedMode result to the decimals of a fixed-decimal column;
// `EvaluateExpressionText` evaluates a column's default-value text.
//
// What must stay true:
// 1. Errors go into the result's error field, never into the program; the
//    first error met wins (the left operand's before the right one's).
// 2. FixedMode arithmetic is exact: intermediates are 128-bit, and a result
//    whose integer part or fraction does not fit in 64 bits is error 1, so
//    nothing wraps or traps.
// 3. A text result never exceeds MaxFormulaTextLength code units (error 1).
// 4. In row mode a column read moves the bind recordset's current source to
//    the column's source; reading a computed column there sets lastError 114
//    of the database and yields 0.

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/formula_program.h"
#include "values/field_value.h"

inline constexpr std::size_t MaxFormulaTextLength = 1u << 20;

// Always 0; the outcome is in result.error. `decimals` (0 to 8) is the
// number of decimals of a fixed-decimal target, else 0.
std::int32_t EvaluateFormula(FormulaProgram& program, FormulaValue& result, int roundFlag, int rowMode,
                             int decimals);

void EvaluateTokenRange(const FormulaProgram& program, std::int32_t from, std::int32_t to, FormulaValue& result);

// The value of an expression text for a column of type `columnType` (0: any)
// in `out`, and its text. A text that does not compile, or whose evaluation
// fails, gives state 0 (null) and the empty text.
std::u16string EvaluateExpressionText(std::u16string_view text, FieldType columnType, FieldValue& out);
