/*
 * Computes the value of a token range by recursion: the deciding token selects an operator, a
 * function or a single operand, and the chosen branch fills the FormulaValue passed by reference.
 * A FixedMode number travels as integer part plus fraction, a DoubleMode number as a double kept
 * in the same value field, so the arithmetic depends on the mode of the program. Function calls go
 * to EvaluateFormulaFunction, whose handlers come back to EvaluateTokenRange for their arguments.
 * EvaluateFormula has to store the row mode in the program before the recursion starts, because
 * column operands read it from there. A result means something only once its error field is known
 * to be 0.
 */
#include "formula/formula_evaluator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "formula/formula_compiler.h"
#include "formula/formula_functions.h"
#include "formula/number_modes.h"
#include "values/convert_value.h"
#include "values/format_value.h"
#include "values/number_text.h"

namespace {

using i128 = __int128;

// The shift is done unsigned because 2^127 is no signed 128-bit value. This is the one 128-bit
// number whose negation does not fit, so StoreQuotient refuses it.
constexpr i128 Int128Min = static_cast<i128>(static_cast<unsigned __int128>(1) << 127);

bool IsFixed(const FormulaProgram& p) { return p.fixedMode != 0; }

bool IsText(const FormulaValue& v) { return v.type == FormulaTextValue; }

// Sets the error alone; type, value and text keep whatever they held, so callers must test the
// error before reading them.
void Fail(FormulaValue& r, std::int32_t code) { r.error = code; }

// A FixedMode number is integer + numerator / denominator, with the fraction on the same side of
// zero as the integer part: -3.5 is -3 and -1/2. A numerator of 0 marks a whole number, whatever
// the denominator says.
void SetFixed(FormulaValue& r, std::int64_t integer, std::int64_t numerator, std::int64_t denominator) {
  r.type = FormulaNumber;
  r.value = integer;
  r.numerator = numerator;
  r.denominator = denominator;
}

void SetDouble(FormulaValue& r, double x) {
  r.type = FormulaNumber;
  SetValueDouble(r, x);
}

// Both signs count, because a denominator can be negative: (-2)^-1 is stored as 1/-2, and 7 / -2
// as -3 and 1/-2.
bool FractionIsNegative(std::int64_t numerator, std::int64_t denominator) {
  return numerator != 0 && denominator != 0 && ((numerator < 0) != (denominator < 0));
}

// The denominator as the fraction arithmetic uses it: an integer's is 1.
std::int64_t EffectiveDenominator(const FormulaValue& v) { return v.numerator == 0 ? 1 : v.denominator; }

// t / m as integer part and reduced remainder fraction (both truncated
// toward zero). Error 1 when a part does not fit in 64 bits.
void StoreQuotient(FormulaValue& r, i128 t, i128 m) {
  if (m == 0) return Fail(r, FormulaDivisionByZero);
  // Dividing the smallest 128-bit number by -1 has no representable quotient and would trap.
  if (t == Int128Min || m == Int128Min) return Fail(r, FormulaBadValue);
  const i128 q = t / m;
  // The remainder takes the sign of t, so -7/2 gives q = -3 and rest = -1, which add up to -3.5
  // again.
  i128 rest = t % m;
  i128 d = m;
  if (rest != 0) {
    const i128 g = GreatestCommonDivisor128(rest, d);
    if (g != 0) {
      rest /= g;
      d /= g;
    }
  }
  // The divisor matters only when a fraction is left; a whole quotient is accepted even if d is
  // beyond 64 bits, and then 1 is stored in its place.
  if (!FitsInt64(q) || !FitsInt64(rest) || (rest != 0 && !FitsInt64(d))) return Fail(r, FormulaBadValue);
  // A whole quotient keeps the unreduced divisor: 6/3 is stored as 2, 0, 3. Code that reads a
  // denominator must therefore look at the numerator first, as EffectiveDenominator does.
  SetFixed(r, static_cast<std::int64_t>(q), static_cast<std::int64_t>(rest),
           FitsInt64(d) ? static_cast<std::int64_t>(d) : 1);
}

// Both operands as whole counts of 1/m, m the common multiple of their
// denominators. False (error set) when m does not fit.
bool CommonDenominator(const FormulaValue& L, const FormulaValue& R, i128& a, i128& b, i128& m,
                       FormulaValue& r) {
  const std::int64_t dl = EffectiveDenominator(L);
  const std::int64_t dr = EffectiveDenominator(R);
  std::int64_t common = 0;
  // A denominator of 0 under a nonzero numerator is no number; it has to be caught here because
  // the lines below divide by dl and dr.
  if (dl == 0 || dr == 0 || !LeastCommonMultiple(dl, dr, common) || common == 0) {
    Fail(r, FormulaBadValue);
    return false;
  }
  m = common;
  // For 1/2 and 1/3, m is 6, a is 3 and b is 2. The operands are 64-bit, so a and b each fit in
  // 128 bits, but their sum may not, which is why FixedSum adds them with an overflow check.
  a = static_cast<i128>(L.value) * m + (m / dl) * L.numerator;
  b = static_cast<i128>(R.value) * m + (m / dr) * R.numerator;
  return true;
}

void FixedSum(const FormulaValue& L, const FormulaValue& R, bool subtract, FormulaValue& r) {
  // Two whole numbers need no common denominator; the 128-bit sum cannot wrap, so the range test
  // sees the true result.
  if (L.numerator == 0 && R.numerator == 0) {
    const i128 t = subtract ? static_cast<i128>(L.value) - R.value : static_cast<i128>(L.value) + R.value;
    if (!FitsInt64(t)) return Fail(r, FormulaBadValue);
    return SetFixed(r, static_cast<std::int64_t>(t), 0, 1);
  }
  i128 a = 0;
  i128 b = 0;
  i128 m = 0;
  if (!CommonDenominator(L, R, a, b, m, r)) return;
  i128 t = 0;
  const bool overflow = subtract ? __builtin_sub_overflow(a, b, &t) : __builtin_add_overflow(a, b, &t);
  if (overflow) return Fail(r, FormulaBadValue);
  StoreQuotient(r, t, m);
}

void FixedProduct(const FormulaValue& L, const FormulaValue& R, FormulaValue& r) {
  if (L.numerator == 0 && R.numerator == 0) {
    const i128 t = static_cast<i128>(L.value) * R.value;
    if (!FitsInt64(t)) return Fail(r, FormulaBadValue);
    return SetFixed(r, static_cast<std::int64_t>(t), 0, 1);
  }
  i128 dl = EffectiveDenominator(L);
  i128 dr = EffectiveDenominator(R);
  if (dl == 0 || dr == 0) return Fail(r, FormulaBadValue);
  // Each operand becomes one improper fraction: 1 1/2 times 2/3 is 3/2 times 2/3. Cancelling 3
  // against 3 and 2 against 2 leaves 1/1, and StoreQuotient turns that into the integer 1.
  i128 al = static_cast<i128>(L.value) * dl + L.numerator;
  i128 ar = static_cast<i128>(R.value) * dr + R.numerator;
  // Cancelled crosswise first (the value stays the same), so that the
  // product stays within 128 bits wherever the result can fit.
  if (const i128 g = GreatestCommonDivisor128(al, dr); g != 0) {
    al /= g;
    dr /= g;
  }
  if (const i128 g = GreatestCommonDivisor128(ar, dl); g != 0) {
    ar /= g;
    dl /= g;
  }
  i128 p = 0;
  i128 q = 0;
  if (__builtin_mul_overflow(al, ar, &p) || __builtin_mul_overflow(dl, dr, &q)) return Fail(r, FormulaBadValue);
  StoreQuotient(r, p, q);
}

void FixedQuotient(const FormulaValue& L, const FormulaValue& R, FormulaValue& r) {
  // Over a common denominator the m cancels out, so a / b is the quotient: 1/2 divided by 1/3 has
  // a = 3 and b = 2, giving 1 and 1/2. Whole operands can be divided as they are.
  i128 a = L.value;
  i128 b = R.value;
  if (L.numerator != 0 || R.numerator != 0) {
    i128 m = 0;
    if (!CommonDenominator(L, R, a, b, m, r)) return;
  }
  if (b == 0) return Fail(r, FormulaDivisionByZero);
  StoreQuotient(r, a, b);
}

// An integer to an integer power, exactly: a negative exponent gives the
// fraction 1 / base^k.
void FixedIntegerPower(std::int64_t base, std::int64_t exponent, FormulaValue& r) {
  // The exponent is tested before the base, so 0^0 is 1. The bases 1, 0 and -1 must all be settled
  // before the limit on k, since their powers never grow and any exponent is valid for them.
  if (exponent == 0 || base == 1) return SetFixed(r, 1, 0, 1);
  if (base == 0) {
    if (exponent < 0) return Fail(r, FormulaDivisionByZero);
    return SetFixed(r, 0, 0, 1);
  }
  if (base == -1) return SetFixed(r, (exponent & 1) != 0 ? -1 : 1, 0, 1);
  // Widened before the negation, because the smallest 64-bit exponent has no positive 64-bit
  // counterpart.
  const i128 k = exponent < 0 ? -static_cast<i128>(exponent) : static_cast<i128>(exponent);
  if (k >= 64) return Fail(r, FormulaBadValue);  // |base| >= 2: beyond 64 bits
  i128 power = 1;
  for (i128 i = 0; i < k; ++i) {
    power *= base;
    // Tested after each factor, so the next product of two 64-bit numbers stays within 128 bits.
    // 2^63 fails here, while (-2)^63 just fits.
    if (!FitsInt64(power)) return Fail(r, FormulaBadValue);
  }
  if (exponent > 0) return SetFixed(r, static_cast<std::int64_t>(power), 0, 1);
  // The sign of a negative power stays in the denominator: (-2)^-3 becomes 0 and 1/-8.
  SetFixed(r, 0, 1, static_cast<std::int64_t>(power));
}

// Takes its argument by value, so the conversion leaves the caller's operand in its FixedMode
// form.
double AsDoubleNumber(FormulaValue v, bool fixed) {
  ConvertFormulaValue(v, ToDoubleNumber, fixed ? 1 : 0);
  return ValueDouble(v);
}

void Power(const FormulaProgram& p, const FormulaValue& L, const FormulaValue& R, FormulaValue& r) {
  if (IsText(L) || IsText(R)) return Fail(r, FormulaTextInArithmetic);
  if (!IsFixed(p)) return SetDouble(r, std::pow(ValueDouble(L), ValueDouble(R)));
  // Whole operands are raised exactly; as soon as one has a fraction, as in 4^(1/2), the result is
  // computed with doubles and converted back.
  if (L.numerator == 0 && R.numerator == 0) return FixedIntegerPower(L.value, R.value, r);
  const double base = AsDoubleNumber(L, true);
  const double exponent = AsDoubleNumber(R, true);
  // Tested ahead of pow, whose infinity would otherwise be reported below as a bad value instead
  // of a division by zero.
  if (base == 0 && exponent < 0) return Fail(r, FormulaDivisionByZero);
  const double x = std::pow(base, exponent);
  // No real result (a negative base to a fractional power) or one beyond 64
  // bits is an error: a NaN or a wrapped number would pass for a value.
  if (!std::isfinite(x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0)
    return Fail(r, FormulaBadValue);
  const FixedNumber f = DoubleToFixed(x);
  SetFixed(r, f.integer, f.numerator, f.denominator);
}

void Compare(const FormulaProgram& p, std::int8_t code, const FormulaValue& L, const FormulaValue& R,
             FormulaValue& r) {
  r.type = FormulaNumber;
  // A number never equals a text: comparing 1 with "1" is an error, not a false result.
  if (L.type != R.type) return Fail(r, FormulaTypeMismatch);
  bool outcome = false;
  if (!IsText(L)) {
    // FixedMode operands are compared as doubles, so fractions with different denominators need no
    // common one.
    const double a = IsFixed(p) ? AsDoubleNumber(L, true) : ValueDouble(L);
    const double b = IsFixed(p) ? AsDoubleNumber(R, true) : ValueDouble(R);
    switch (code) {
      case TokEqual: outcome = a == b; break;
      case TokGreater: outcome = a > b; break;
      case TokGreaterEqual: outcome = a >= b; break;
      case TokLess: outcome = a < b; break;
      case TokLessEqual: outcome = a <= b; break;
      case TokNotEqual: outcome = a != b; break;
      case TokAnd: outcome = a != 0 && b != 0; break;
      case TokOr: outcome = a != 0 || b != 0; break;
      default: break;
    }
  } else {
    // Texts have no truth value.
    if (code == TokAnd || code == TokOr) return Fail(r, FormulaTypeMismatch);
    // Compares code unit by code unit, so case counts and "B" sorts before "a".
    const int order = L.text.compare(R.text);
    switch (code) {
      case TokEqual: outcome = order == 0; break;
      case TokGreater: outcome = order > 0; break;
      case TokGreaterEqual: outcome = order >= 0; break;
      case TokLess: outcome = order < 0; break;
      case TokLessEqual: outcome = order <= 0; break;
      case TokNotEqual: outcome = order != 0; break;
      default: break;
    }
  }
  // The truth value is an ordinary number in the mode of the program, so it can be used in further
  // arithmetic: (3>2)+1 is 2.
  if (IsFixed(p))
    SetFixed(r, outcome ? 1 : 0, 0, 1);
  else
    SetDouble(r, outcome ? 1.0 : 0.0);
}

void Minus(const FormulaProgram& p, const FormulaValue& L, const FormulaValue& R, FormulaValue& r) {
  if (IsText(L) || IsText(R)) return Fail(r, FormulaTextInArithmetic);
  if (!IsFixed(p)) return SetDouble(r, ValueDouble(L) - ValueDouble(R));
  FixedSum(L, R, true, r);
}

void Plus(const FormulaProgram& p, const FormulaValue& L, const FormulaValue& R, FormulaValue& r) {
  if (IsText(L) && IsText(R)) {
    // Tested before the texts are joined, so an oversized result is never built.
    if (L.text.size() + R.text.size() > MaxFormulaTextLength) return Fail(r, FormulaBadValue);
    r.type = FormulaTextValue;
    r.text = L.text + R.text;
    return;
  }
  if (IsText(L) || IsText(R)) return Fail(r, FormulaTextInArithmetic);
  if (!IsFixed(p)) return SetDouble(r, ValueDouble(L) + ValueDouble(R));
  FixedSum(L, R, false, r);
}

// The operands are not const because the text case may swap them and converts the count in place.
void Multiply(const FormulaProgram& p, FormulaValue& L, FormulaValue& R, FormulaValue& r) {
  if (IsText(L) || IsText(R) || L.type != R.type) {
    // A text repeated: the text on the left, the count on the right.
    if (IsText(R)) std::swap(L, R);
    // After the swap R holds the count. With two texts the left one becomes the count, so "3"*"ab"
    // gives "ababab".
    ConvertFormulaValue(R, ToFixedNumber, IsFixed(p) ? 1 : 0);
    const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(R.value));  // low 32 bits
    r.type = FormulaTextValue;
    r.text.clear();
    // A count below 1 gives the empty text without an error. A minus before a text, compiled as -1
    // times the text, ends here too.
    if (count < 1 || L.text.empty()) return;
    // Dividing the limit avoids forming the product: for 3 units repeated 400000 times the limit
    // allows 1048576 / 400000 = 2 units, so the result is refused before memory is reserved.
    if (L.text.size() > MaxFormulaTextLength / static_cast<std::size_t>(count)) return Fail(r, FormulaBadValue);
    r.text.reserve(L.text.size() * static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) r.text += L.text;
    return;
  }
  if (!IsFixed(p)) return SetDouble(r, ValueDouble(L) * ValueDouble(R));
  FixedProduct(L, R, r);
}

void Divide(const FormulaProgram& p, const FormulaValue& L, const FormulaValue& R, FormulaValue& r) {
  if (IsText(L) || IsText(R)) return Fail(r, FormulaTextInArithmetic);
  if (!IsFixed(p)) {
    const double divisor = ValueDouble(R);
    // A NaN divisor counts as a division by zero as well, so it does not spread silently into the
    // quotient.
    if (divisor == 0 || std::isnan(divisor)) return Fail(r, FormulaDivisionByZero);
    return SetDouble(r, ValueDouble(L) / divisor);
  }
  FixedQuotient(L, R, r);
}

bool SlotInRange(std::int16_t slot) { return slot >= 0 && slot < MaxFormulaSlots; }

void ColumnOperand(const FormulaProgram& p, std::int16_t slot, FormulaValue& r) {
  // Set in advance so that each early return below reports a failure; only a completed read clears
  // it.
  r.error = FormulaBadValue;
  Recordset* rs = p.bindRecordset;
  if (rs == nullptr || !SlotInRange(slot)) return;
  // The column number is the slot's low 32 bits.
  const auto column = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.values[slot]));
  if (column < 1 || column > rs->totalColumns) return;
  const auto at = static_cast<std::size_t>(column);
  FieldValue field;
  std::u16string text;
  if (p.rowMode == 0) {
    text = GetFieldValue(*rs, column, field);
  } else {
    if (at >= rs->columns.size() || at >= rs->columns.size() || at >= rs->columns.size())
      return;
    // The columns list is indexed by the one-based column number itself, whereas a source number
    // is reduced by 1 to index the sources.
    const std::int32_t source = rs->columns[at].source;
    rs->derived.current = source;
    if (rs->columns[at].formula != 0) {
      // A computed column has no row of its own to read from here.
      if (rs->database != nullptr) SetError(*rs->database, ErrComputedColumnInRow);
    } else {
      if (source < 1 || source > static_cast<std::int32_t>(rs->derived.sources.size())) return;
      Recordset* from = rs->derived.sources[static_cast<std::size_t>(source - 1)];
      if (from == nullptr) return;
      text = GetFieldValue(*from, rs->columns[at].sourceColumn, field);
    }
  }
  if (field.type == TypeText) {
    r.type = FormulaTextValue;
    r.text = std::move(text);
    // A text column without a present value fails the formula instead of counting as an empty
    // text.
    r.error = field.state == StatusPresent ? 0 : FormulaBadValue;
    return;
  }
  // Relabelled so that the formatter writes the plain count of seconds instead of a calendar date;
  // the date functions take that number as their argument.
  if (field.type == TypeDate) field.type = TypeInt64;
  // Both modes read the number back from this decimal text, which keeps one path for the numeric
  // column types.
  const std::u16string shown = FormatValue(field, u"", u"");
  if (IsFixed(p)) {
    const FixedNumber f = ReadFixedText(shown);
    SetFixed(r, f.integer, f.numerator, f.denominator);
  } else {
    SetDouble(r, ParseFloatText(shown, false));
  }
  r.error = 0;
}

// In the handler table, 50 to 71 are the text and date functions, and 19 and 20 are min and max.
bool IsLeftFirstFunction(int code) { return (code >= 50 && code <= 71) || code == 19 || code == 20; }

// Scales a FixedMode result to one integer with `decimals` decimals.
void ScaleFixedResult(FormulaValue& r, bool roundFlag, int decimals) {
  // The sign is taken first because the lines below work on magnitudes. An integer part of 0
  // carries no sign, so the fraction decides: -1/4 with 2 decimals is scaled to 25 and then
  // becomes -25.
  const bool negative = r.value < 0 || (r.value == 0 && FractionIsNegative(r.numerator, r.denominator));
  const i128 whole = r.value < 0 ? -static_cast<i128>(r.value) : static_cast<i128>(r.value);
  const i128 n = r.numerator < 0 ? -static_cast<i128>(r.numerator) : static_cast<i128>(r.numerator);
  const i128 d = r.denominator < 0 ? -static_cast<i128>(r.denominator) : static_cast<i128>(r.denominator);
  const bool hasFraction = n != 0 && d != 0;
  i128 scaled = whole;
  if (decimals > 0) {
    // The caller limits decimals to 18, so a 64-bit part times the power stays within 128 bits. -1
    // 51/200 with 2 decimals gives 100 + 5100 / 200 = 125, then -125; the round flag plays no part
    // here.
    const i128 power = PowersOfTen[static_cast<std::size_t>(decimals)];
    scaled = whole * power;
    if (hasFraction) scaled += n * power / d;  // digits beyond the decimals are cut
  } else if (roundFlag && hasFraction && n * 10 / d >= 5) {
    scaled = whole + 1;
    r.numerator = 0;
    r.denominator = 1;
  }
  if (negative) scaled = -scaled;
  if (!FitsInt64(scaled)) return Fail(r, FormulaBadValue);
  r.value = static_cast<std::int64_t>(scaled);
}

}  // namespace

void EvaluateTokenRange(const FormulaProgram& p, std::int32_t from, std::int32_t to, FormulaValue& r) {
  r.error = 0;
  // An empty range is no error: r keeps the value it came with and error 0.
  if (to < from || from < 0 || to < 0) return;
  if (to >= MaxFormulaTokens) return Fail(r, FormulaBadValue);
  int depth = 0;
  // Splitting at the rightmost of equal operators makes them group from the left: 10-4-3 splits at
  // the second minus and is evaluated as (10-4)-3 = 3.
  const std::int32_t split = DecidingToken(p, from, to, depth);
  if (split < 0) {
    // With no token to split at, the range can only be one bracketed expression; the outer pair is
    // dropped and the inside evaluated, so (1+2) continues as 1+2.
    if (depth == 0 && p.tokens[static_cast<std::size_t>(from)].code == TokOpen &&
        p.tokens[static_cast<std::size_t>(to)].code == TokClose)
      return EvaluateTokenRange(p, from + 1, to - 1, r);
    return Fail(r, FormulaBadValue);  // no compiled formula has such a range
  }
  const std::int8_t code = p.tokens[static_cast<std::size_t>(split)].code;
  const std::int16_t slot = p.tokens[static_cast<std::size_t>(split)].argument;
  if (code >= TokPower && code <= TokNotEqual && code != 107 && code != 108 && code != 109) {
    FormulaValue L;
    FormulaValue R;
    // Both sides are evaluated for each operator, and/or included, so an error on the right fails
    // the formula even if the left side already settles the outcome. If the left side fails, the
    // right one is not evaluated and its columns are not read.
    EvaluateTokenRange(p, from, split - 1, L);
    if (L.error != 0) return Fail(r, L.error);
    EvaluateTokenRange(p, split + 1, to, R);
    if (R.error != 0) return Fail(r, R.error);
    switch (code) {
      case TokPower: return Power(p, L, R, r);
      case TokDivide: return Divide(p, L, R, r);
      case TokMultiply: return Multiply(p, L, R, r);
      case TokMinus: return Minus(p, L, R, r);
      case TokPlus: return Plus(p, L, R, r);
      default: return Compare(p, code, L, R, r);
    }
  }
  // The call runs from its name at split to its closing bracket at to; the handlers rely on that
  // and look for the arguments from split + 2 to to - 1.
  if (IsFunctionCode(code) || IsLeftFirstFunction(code)) return EvaluateFormulaFunction(p, split, to, r);
  switch (code) {
    case TokText:
      if (!SlotInRange(slot)) return Fail(r, FormulaBadValue);
      r.type = FormulaTextValue;
      r.text = p.texts[static_cast<std::size_t>(slot)];
      return;
    case TokNumber:
      if (!SlotInRange(slot)) return Fail(r, FormulaBadValue);
      r.type = FormulaNumber;
      // In DoubleMode the slot holds the bits of a double; they are copied unchanged and read back
      // through ValueDouble.
      r.value = p.values[static_cast<std::size_t>(slot)];
      r.numerator = IsFixed(p) ? p.numerators[static_cast<std::size_t>(slot)] : 0;
      r.denominator = IsFixed(p) ? p.denominators[static_cast<std::size_t>(slot)] : 0;
      return;
    case TokColumn:
      return ColumnOperand(p, slot, r);
    default:
      // "," at depth 0 or an unknown token: no value to give.
      return Fail(r, FormulaBadValue);
  }
}

std::int32_t EvaluateFormula(FormulaProgram& program, FormulaValue& result, int roundFlag, int rowMode,
                             int decimals) {
  // Stored in the program because the recursion passes no row mode along; evaluations of one
  // program share this field, so they must not overlap with different modes.
  program.rowMode = rowMode != 0 ? 1 : 0;
  result.type = FormulaNumber;
  result.error = 0;
  EvaluateTokenRange(program, 0, program.lastToken, result);
  // Texts, failed results and DoubleMode numbers are left as they are, so decimals has no effect
  // on them. The clamp keeps the index into PowersOfTen within bounds.
  if (result.error == 0 && IsFixed(program) && !IsText(result))
    ScaleFixedResult(result, roundFlag != 0, std::clamp(decimals, 0, 18));
  return 0;
}

std::u16string EvaluateExpressionText(std::u16string_view text, FieldType columnType, FieldValue& out) {
  // Cleared first, so that a failure leaves no earlier value behind the null state.
  out.value.fill(0);
  out.data.clear();
  out.dataSize = 0;
  auto program = std::make_unique<FormulaProgram>();
  // A text that does not compile (an unquoted word, say) is no value.
  if (CompileFormula(text, *program, nullptr, nullptr, 0) == 0) {
    out.state = StatusNull;
    return {};
  }
  FormulaValue v;
  // With no rounding and no decimals the fraction survives the scaling: 5/2 comes back as 2 and
  // 1/2, and the conversion to double below turns it into 2.5.
  EvaluateFormula(*program, v, 0, 0, 0);
  if (v.error != 0) {
    out.state = StatusNull;
    return {};
  }
  out.state = StatusPresent;
  if (columnType != 0) {
    ConvertFormulaValue(v, ToDoubleNumber, 1);
    // Marked as text before the conversion, because v.text is what ConvertValue is given to turn
    // into the column type.
    out.type = TypeText;
    return ConvertValue(out, columnType, v.text);
  }
  if (IsText(v)) {
    out.type = TypeText;
    return v.text;
  }
  ConvertFormulaValue(v, ToDoubleNumber, 1);
  out.type = TypeDouble;
  // A number is handed over in the payload of out alone; the returned text stays empty although
  // the state is present.
  SetPayloadDouble(out, ValueDouble(v));
  return {};
}
