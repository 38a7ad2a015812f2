#pragma once
// `CompileFormula` turns a formula text once into a FormulaProgram: pass 1
// normalises the text (lower case, blanks dropped outside quotes and square
// brackets), pass 2 cuts it into tokens, converting literals for the number
// mode and binding names to columns, and pass 3 checks the order of the
// tokens. `InferFormulaResultType` predicts whether a program yields text.
//
// What must stay true:
// 1. A formula that needs more than MaxFormulaTokens tokens or
//    MaxFormulaSlots value slots is refused, never cut.
// 2. A unary minus before a literal or constant is folded into it; before a
//    function, "(", column or text it becomes "-1 *", and behind "/" or "^"
//    that product is bracketed, so that the negation binds to its operand
//    alone (2/-x is 2/(-1*x)); elsewhere -x^2 stays -(x^2).
// 3. A name binds to the first available column of that name; a column that
//    is not in the bind recordset yet is appended to it as a hidden column
//    once, and a second mention reuses it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "formula/available_column.h"
#include "formula/formula_program.h"

// Compile error codes beyond those of the token check.
inline constexpr std::int32_t FormulaErrorUnboundName = -1;
inline constexpr std::int32_t FormulaErrorNoOperator = 2;
inline constexpr std::int32_t FormulaErrorNoOperand = 3;
inline constexpr std::int32_t FormulaErrorOperandBeforeBracket = 4;
inline constexpr std::int32_t FormulaErrorNoOperandBeforeClose = 5;
inline constexpr std::int32_t FormulaErrorBrackets = 50;
inline constexpr std::int32_t FormulaErrorTooLong = 51;
inline constexpr std::int32_t FormulaErrorInvalidDate = 52;
inline constexpr std::int32_t FormulaErrorTooManyColumns = 53;
inline constexpr std::int32_t FormulaErrorUnknown = 99;

// -1 on success, 0 on error (errorCode and errorText of the program tell
// which). `numberMode` 0 compiles in FixedMode, any other value in
// DoubleMode. `columns` and `bind` may be null.
int CompileFormula(std::u16string_view text, FormulaProgram& program, std::vector<AvailableColumn>* columns,
                   Recordset* bind, int numberMode);

// Writes into out.type the predicted kind of tokens from..to (0 number, 1
// text, -1 a column that is not text) and returns the code of the token it
// decided on.
std::int32_t InferFormulaResultType(const FormulaProgram& program, std::int32_t from, std::int32_t to,
                                    FormulaValue& out);
