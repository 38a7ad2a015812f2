#pragma once
// A compiled formula and the value record its evaluation fills.
//
// A `FormulaProgram` is a flat list of tokens (no tree); literals are already
// numbers in the program's number mode and every column name is bound to a
// column number of the bind recordset. The evaluator rescans the list for
// every evaluation, splitting a range at its depth-0 token of highest code,
// so a higher operator code binds more weakly.
//
// What must stay true:
// 1. At most `MaxFormulaTokens` tokens and `MaxFormulaSlots` value slots are
//    ever written; a formula that needs more does not compile.
// 2. A token refers to its value slot by its argument; slots are handed out
//    in the order the literals, constants, texts and columns appear.
// 3. After a failed compilation `lastToken` is -1 and the program must not
//    be evaluated (an evaluation of it writes nothing).
// 4. In `FixedMode` a number is I + N / D, all signed 64-bit; I and N / D
//    never have opposite signs and |N| < |D| when N is not 0; N = 0 is an
//    integer whatever D holds.

#include <array>
#include <bit>
#include <cstdint>
#include <string>

struct Recordset;

inline constexpr int MaxFormulaTokens = 512;
inline constexpr int MaxFormulaSlots = 200;

// Token codes. A function's code is its entry in the function table.
inline constexpr std::int8_t TokPendingMinus = -3;  // compiling only, never stored
inline constexpr std::int8_t TokText = -2;
inline constexpr std::int8_t TokColumn = -1;
inline constexpr std::int8_t TokNumber = 0;
inline constexpr std::int8_t TokComma = 1;
inline constexpr std::int8_t TokFirstMathFunction = 2;
inline constexpr std::int8_t TokLastMathFunction = 21;
inline constexpr std::int8_t TokFirstTextFunction = 50;
inline constexpr std::int8_t TokLastTextFunction = 71;
inline constexpr std::int8_t TokUnknown = 99;
inline constexpr std::int8_t TokPower = 102;
inline constexpr std::int8_t TokDivide = 103;
inline constexpr std::int8_t TokMultiply = 104;
inline constexpr std::int8_t TokMinus = 105;
inline constexpr std::int8_t TokPlus = 106;
inline constexpr std::int8_t TokEqual = 110;
inline constexpr std::int8_t TokGreater = 111;
inline constexpr std::int8_t TokGreaterEqual = 112;
inline constexpr std::int8_t TokLess = 113;
inline constexpr std::int8_t TokLessEqual = 114;
inline constexpr std::int8_t TokAnd = 115;
inline constexpr std::int8_t TokOr = 116;
inline constexpr std::int8_t TokNotEqual = 117;
inline constexpr std::int8_t TokOpen = 119;
inline constexpr std::int8_t TokClose = 120;

constexpr bool IsFunctionCode(int code) {
  return (code >= TokFirstMathFunction && code <= TokLastMathFunction) ||
         (code >= TokFirstTextFunction && code <= TokLastTextFunction);
}
constexpr bool IsOperandCode(int code) { return code == TokNumber || code == TokColumn || code == TokText; }

// The number modes of a program's fixedMode byte.
inline constexpr std::int8_t FixedMode = -1;
inline constexpr std::int8_t DoubleMode = 0;

struct FormulaToken {
  std::int8_t code = 0;
  // The value slot of a number, text or column; the bracket depth after an
  // "(" or ")"; unused otherwise.
  std::int16_t argument = 0;
};

struct FormulaProgram {
  std::array<FormulaToken, MaxFormulaTokens> tokens{};
  // A double (DoubleMode literal), the integer part (FixedMode literal), or
  // for a column token the column number; read through the helpers below.
  std::array<std::int64_t, MaxFormulaSlots> values{};
  std::array<std::int64_t, MaxFormulaSlots> denominators{};
  // FixedMode literals: the numerator; column tokens: the column's FieldType.
  std::array<std::int64_t, MaxFormulaSlots> numerators{};
  std::array<std::u16string, MaxFormulaSlots> texts;
  Recordset* bindRecordset = nullptr;
  std::int32_t errorCode = 0;
  std::u16string errorText;
  std::int8_t fixedMode = DoubleMode;
  std::int8_t rowMode = 0;
  std::int32_t lastToken = -1;
};

// Error codes of a FormulaValue.
inline constexpr std::int32_t FormulaDivisionByZero = -1;
inline constexpr std::int32_t FormulaTypeMismatch = -2;
inline constexpr std::int32_t FormulaArgumentMissing = -4;
inline constexpr std::int32_t FormulaBadValue = 1;
inline constexpr std::int32_t FormulaTextInArithmetic = 2;

// Kinds of the type field.
inline constexpr std::int32_t FormulaNumber = 0;
inline constexpr std::int32_t FormulaTextValue = 1;
inline constexpr std::int32_t FormulaOtherColumn = -1;  // type prediction only

struct FormulaValue {
  // A double in DoubleMode, the integer part in FixedMode (the bytes of
  // one 8-byte field either way).
  std::int64_t value = 0;
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  std::int32_t error = 0;
  std::u16string text;
  std::int32_t type = FormulaNumber;
};

inline double AsDouble(std::int64_t bits) { return std::bit_cast<double>(bits); }
inline std::int64_t DoubleBits(double x) { return std::bit_cast<std::int64_t>(x); }
inline double ValueDouble(const FormulaValue& v) { return AsDouble(v.value); }
inline void SetValueDouble(FormulaValue& v, double x) { v.value = DoubleBits(x); }

// The deciding token of a range: the depth-0 token of highest code, ")"
// excluded, the rightmost on ties; -1 when there is none. `finalDepth` is
// the depth after the range. The compiler predicts result types and the
// evaluator splits ranges by it, so both must find the same token.
inline std::int32_t DecidingToken(const FormulaProgram& p, std::int32_t from, std::int32_t to, int& finalDepth) {
  int depth = 0;
  int best = TokPendingMinus;
  std::int32_t at = -1;
  for (std::int32_t i = from; i <= to; ++i) {
    const int code = p.tokens[static_cast<std::size_t>(i)].code;
    if (code == TokOpen) ++depth;
    if (code == TokClose) --depth;
    if (depth == 0 && code != TokClose && code >= best) {
      best = code;
      at = i;
    }
  }
  finalDepth = depth;
  return at;
}
