#pragma once
// The two number modes of a formula, the texts by which their numbers are
// written and read, and the conversions of a FormulaValue between the modes
// and text.
//
// What must stay true:
// 1. Every conversion between the modes passes through the decimal text, so
//    a FixedMode number becomes a double of at most ten decimals and a double
//    becomes a FixedMode number of at most eight fraction digits (cut).
// 2. A value that carries an error is never converted.
// 3. The fixed reading never fails: a text that is no number reads as 0.

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/formula_program.h"

// ConvertFormulaValue kinds.
inline constexpr int ToFixedNumber = 0;
inline constexpr int ToDoubleNumber = 1;
inline constexpr int ToText = 2;

// The integer part, numerator and denominator of a FixedMode number.
struct FixedNumber {
  std::int64_t integer = 0;
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
};

// The decimal text of a FixedMode number: the sign, |I|, then the ten-decimal
// text of |N| / |D| without its leading zero. A fraction that rounds to one
// at ten decimals carries into the integer part; one that rounds to zero adds
// nothing, and a number that then shows as 0 has no minus sign.
std::u16string FixedDecimalText(std::int64_t integer, std::int64_t numerator, std::int64_t denominator);

// The fixed reading of a text: the integer reading of the text trimmed of
// blanks, and as fraction the run of digits behind its first point, cut to
// eight; a leading minus puts the sign on the denominator as well.
FixedNumber ReadFixedText(std::u16string_view text);

// A computed double brought to FixedMode: the fixed reading of its decimal
// text (non-finite values read as 0).
FixedNumber DoubleToFixed(double x);

// Converts `v` in place to kind ToFixedNumber, ToDoubleNumber or ToText;
// `fixedFlag` nonzero says a number in `v` is held in FixedMode.
void ConvertFormulaValue(FormulaValue& v, int kind, int fixedFlag);

// gcd by remainders truncated toward zero (negative for some negative
// arguments); gcd(a, 0) = a.
std::int64_t GreatestCommonDivisor(std::int64_t a, std::int64_t b);
// |a * b| / gcd(a, b), carrying the sign of the gcd; false when that does
// not fit in 64 bits.
bool LeastCommonMultiple(std::int64_t a, std::int64_t b, std::int64_t& out);

// The same on 128-bit integers, for the evaluator's exact intermediates.
__int128 GreatestCommonDivisor128(__int128 a, __int128 b);
constexpr bool FitsInt64(__int128 x) { return x >= INT64_MIN && x <= INT64_MAX; }
