#include "formula/formula_functions.h"

#include <algorithm>
#include <cmath>

#include "formula/formula_evaluator.h"
#include "formula/number_modes.h"
#include "platform/core/case_map.h"
#include "values/date_time.h"
#include "values/field_value.h"
#include "values/format_value.h"
#include "values/number_text.h"

namespace {

using FunctionHandler = void (*)(const FormulaProgram& program, std::int32_t callStart, std::int32_t callEnd,
                                 FormulaValue& result);

bool IsFixed(const FormulaProgram& p) { return p.fixedMode != 0; }
int FixedFlag(const FormulaProgram& p) { return IsFixed(p) ? 1 : 0; }
bool IsText(const FormulaValue& v) { return v.type == FormulaTextValue; }
bool IsCleanNumber(const FormulaValue& v) { return v.error == 0 && !IsText(v); }
bool IsCleanText(const FormulaValue& v) { return v.error == 0 && IsText(v); }

bool FractionIsNegative(std::int64_t numerator, std::int64_t denominator) {
  return numerator != 0 && denominator != 0 && ((numerator < 0) != (denominator < 0));
}

void Fail(FormulaValue& r, std::int32_t code) { r.error = code; }

void SetText(FormulaValue& r, std::u16string text) {
  r.type = FormulaTextValue;
  r.error = 0;
  r.text = std::move(text);
}

// A whole number in the program's mode.
void SetInteger(const FormulaProgram& p, FormulaValue& r, std::int64_t n) {
  r.type = FormulaNumber;
  r.error = 0;
  if (IsFixed(p)) {
    r.value = n;
    r.numerator = 0;
    r.denominator = 1;
  } else {
    SetValueDouble(r, static_cast<double>(n));
  }
}

// A computed double in the program's mode: in FixedMode through its decimal
// text (at most eight fraction digits, cut; a value that is not finite
// becomes 0). A finite value beyond the 64-bit integer part is no number of
// that mode: error 1, as for a power.
void SetComputed(const FormulaProgram& p, FormulaValue& r, double x) {
  r.type = FormulaNumber;
  r.error = 0;
  if (!IsFixed(p)) return SetValueDouble(r, x);
  if (std::isfinite(x) && (x >= 9223372036854775808.0 || x <= -9223372036854775808.0))
    return Fail(r, FormulaBadValue);
  const FixedNumber f = DoubleToFixed(x);
  r.value = f.integer;
  r.numerator = f.numerator;
  r.denominator = f.denominator;
}

// n(v): the integer part of a number in its FixedMode form. A double passes
// through its decimal text (so 2.7 gives 2 and -2.7 gives -2); one beyond the
// 64-bit range counts as the nearest 64-bit integer instead of wrapping.
std::int64_t IntegerPart(const FormulaProgram& p, FormulaValue v) {
  if (!IsFixed(p) && !IsText(v)) {
    const double x = ValueDouble(v);
    if (std::isfinite(x)) {
      if (x >= 9223372036854775808.0) return INT64_MAX;
      if (x <= -9223372036854775808.0) return INT64_MIN;
    }
  }
  ConvertFormulaValue(v, ToFixedNumber, FixedFlag(p));
  return v.value;
}

double NumberAsDouble(const FormulaProgram& p, FormulaValue v) {
  ConvertFormulaValue(v, ToDoubleNumber, FixedFlag(p));
  return ValueDouble(v);
}

// The inside of the brackets of a one-argument call into `r`.
void EvaluateSingleArgument(const FormulaProgram& p, std::int32_t callStart, std::int32_t callEnd, FormulaValue& r) {
  FormulaValue x;
  EvaluateTokenRange(p, callStart + 2, callEnd - 1, x);
  r = std::move(x);
}

// ---- Texts ---------------------------------------------------------------

// The functions that need a text argument and start from a copy of it.
template <typename Change>
void ChangeText(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r, Change change) {
  EvaluateSingleArgument(p, s, e, r);
  if (r.error != 0) return;
  if (!IsText(r)) return Fail(r, FormulaBadValue);
  change(r);
}

void Len(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  ChangeText(p, s, e, r, [&p](FormulaValue& v) { SetInteger(p, v, static_cast<std::int64_t>(v.text.size())); });
}

void Val(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  EvaluateSingleArgument(p, s, e, r);
  ConvertFormulaValue(r, IsFixed(p) ? ToFixedNumber : ToDoubleNumber, FixedFlag(p));
}

void Str(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  EvaluateSingleArgument(p, s, e, r);
  if (r.error != 0) return;
  if (IsText(r)) return Fail(r, FormulaTypeMismatch);
  ConvertFormulaValue(r, ToText, FixedFlag(p));
}

void Text(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  EvaluateSingleArgument(p, s, e, r);
  ConvertFormulaValue(r, ToText, FixedFlag(p));
}

// "left" and "right": a text and a count.
void TextEnd(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r, bool fromLeft) {
  FormulaValue x;
  FormulaValue y;
  EvaluateFunctionArguments(p, s + 2, e - 1, x, &y, nullptr);
  if (!IsCleanText(x) || !IsCleanNumber(y)) return Fail(r, FormulaBadValue);
  const std::int64_t n = IntegerPart(p, y);
  const auto length = static_cast<std::int64_t>(x.text.size());
  if (n < 1) return SetText(r, {});
  if (n >= length) return SetText(r, std::move(x.text));
  const auto count = static_cast<std::size_t>(n);
  SetText(r, fromLeft ? x.text.substr(0, count) : x.text.substr(x.text.size() - count));
}

void Left(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { TextEnd(p, s, e, r, true); }
void Right(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { TextEnd(p, s, e, r, false); }

// mid(x, position[, count]): a count that is missing, a text or failed
// means "to the end", and -1 does too; below -1 it takes nothing.
void Mid(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  FormulaValue x;
  FormulaValue y;
  FormulaValue z;
  EvaluateFunctionArguments(p, s + 2, e - 1, x, &y, &z);
  const std::int64_t count = IsCleanNumber(z) ? IntegerPart(p, z) : -1;
  if (!IsCleanText(x) || !IsCleanNumber(y)) return Fail(r, FormulaBadValue);
  const std::int64_t position = std::max<std::int64_t>(IntegerPart(p, y), 1);
  const auto length = static_cast<std::int64_t>(x.text.size());
  if (position > length || count < -1) return SetText(r, {});
  const auto from = static_cast<std::size_t>(position - 1);
  const std::size_t take = count == -1 ? std::u16string::npos : static_cast<std::size_t>(count);
  SetText(r, x.text.substr(from, take));
}

void Ucase(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  ChangeText(p, s, e, r, [](FormulaValue& v) { v.text = platform::ToUpper(v.text); });
}

void Lcase(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  ChangeText(p, s, e, r, [](FormulaValue& v) { v.text = platform::ToLower(v.text); });
}

void Mirror(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  ChangeText(p, s, e, r, [](FormulaValue& v) { std::reverse(v.text.begin(), v.text.end()); });
}

// findstring(x, y[, start]): the position of y in x from `start` on (1 when
// it is missing, a text or failed), case-sensitive; 0 when not found.
void Findstring(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  FormulaValue x;
  FormulaValue y;
  FormulaValue z;
  EvaluateFunctionArguments(p, s + 2, e - 1, x, &y, &z);
  const std::int64_t start = std::max<std::int64_t>(IsCleanNumber(z) ? IntegerPart(p, z) : 1, 1);
  if (!IsCleanText(x) || !IsCleanText(y)) return Fail(r, FormulaBadValue);
  std::int64_t found = 0;
  const auto length = static_cast<std::int64_t>(x.text.size());
  if (!x.text.empty() && !y.text.empty() && start <= length) {
    const std::size_t at = x.text.find(y.text, static_cast<std::size_t>(start - 1));
    if (at != std::u16string::npos) found = static_cast<std::int64_t>(at) + 1;
  }
  SetInteger(p, r, found);
}

void Trim(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  ChangeText(p, s, e, r, [](FormulaValue& v) {
    const std::size_t first = v.text.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
      v.text.clear();
      return;
    }
    v.text = v.text.substr(first, v.text.find_last_not_of(u' ') - first + 1);
  });
}

void Asc(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  ChangeText(p, s, e, r, [&p](FormulaValue& v) { SetInteger(p, v, v.text.empty() ? 0 : v.text.front()); });
}

// One code unit: the low 16 bits of the integer part; unit 0 ends the text
// at once, so chr(0) is the empty text.
void Chr(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  EvaluateSingleArgument(p, s, e, r);
  if (r.error != 0) return;
  if (IsText(r)) return Fail(r, FormulaBadValue);
  const auto unit = static_cast<char16_t>(static_cast<std::uint64_t>(IntegerPart(p, r)) & 0xFFFF);
  SetText(r, unit == 0 ? std::u16string() : std::u16string(1, unit));
}

// ---- Dates ---------------------------------------------------------------

// The argument as a date (seconds since 0000-01-01), or false with the
// result's error set: 1 for a text, the argument's own error otherwise.
bool DateArgument(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r, DateValue& date) {
  EvaluateSingleArgument(p, s, e, r);
  if (r.error != 0) return false;
  if (IsText(r)) {
    Fail(r, FormulaBadValue);
    return false;
  }
  date = IntegerPart(p, r);
  return true;
}

std::u16string FormatDateValue(DateValue date, std::u16string_view mask) {
  FieldValue field;
  field.type = TypeDate;
  field.state = StatusPresent;
  SetPayloadInt64(field, date);
  return FormatValue(field, u"", mask);
}

// One part of a date, read back from its formatted digits.
void DatePart(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r, std::u16string_view mask) {
  DateValue date = 0;
  if (!DateArgument(p, s, e, r, date)) return;
  r.text = FormatDateValue(date, mask);
  r.type = FormulaNumber;
  if (IsFixed(p)) {
    r.value = ParseIntegerText(r.text);
    r.numerator = 0;
    r.denominator = 1;
  } else {
    SetValueDouble(r, ParseFloatText(r.text, false));
  }
}

void Sekunde(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { DatePart(p, s, e, r, u"d:%SS"); }
void Minute(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { DatePart(p, s, e, r, u"d:%II"); }
void Hour(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { DatePart(p, s, e, r, u"d:%HH"); }
void Day(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { DatePart(p, s, e, r, u"d:%DD"); }
void Month(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { DatePart(p, s, e, r, u"d:%MM"); }
void Year(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { DatePart(p, s, e, r, u"d:%YYYY"); }

void Datumtext(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  DateValue date = 0;
  if (!DateArgument(p, s, e, r, date)) return;
  SetText(r, FormatDateValue(date, u""));
}

// Day 1 of the day count (0001-01-01) is a Monday: 0 for Monday up to 6 for
// Sunday; a time alone (day 0) gives -1.
void Weekday(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  DateValue date = 0;
  if (!DateArgument(p, s, e, r, date)) return;
  const std::int64_t day = date / 86400;
  SetInteger(p, r, (day - 1) % 7);
}

// ---- Mathematics ---------------------------------------------------------

// The one number argument of a mathematical function, or false with the
// result's error set: the argument's own, or 2 for a text.
bool NumberArgument(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  EvaluateSingleArgument(p, s, e, r);
  if (r.error != 0) return false;
  if (IsText(r)) {
    Fail(r, FormulaTextInArithmetic);
    return false;
  }
  return true;
}

template <double (*Function)(double)>
void Transcendental(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  if (!NumberArgument(p, s, e, r)) return;
  SetComputed(p, r, Function(NumberAsDouble(p, r)));
}

double Cos(double x) { return std::cos(x); }
double Ln(double x) { return std::log(x); }
double Lg(double x) { return std::log10(x); }
double Exp(double x) { return std::exp(x); }
double Tan(double x) { return std::tan(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Cosh(double x) { return std::cosh(x); }
double Tanh(double x) { return std::tanh(x); }
double Arcsinh(double x) { return std::asinh(x); }
double Arccosh(double x) { return std::acosh(x); }
double Arctanh(double x) { return std::atanh(x); }
double Arcsin(double x) { return std::asin(x); }
double Arccos(double x) { return std::acos(x); }
double Arctan(double x) { return std::atan(x); }

// The largest n whose factorial fits in a signed 64-bit integer.
constexpr std::int64_t MaxFixedFactorial = 20;

// fak(n) for a whole n >= 0. FixedMode refuses what would not fit in 64
// bits; DoubleMode goes to +Infinity from 171 on. A negative or fractional
// argument has no factorial: error 1 at once, so that no count runs down
// through the whole integer range.
void Fak(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  if (!NumberArgument(p, s, e, r)) return;
  if (IsFixed(p)) {
    const std::int64_t n = r.value;
    if (r.numerator != 0 || n < 0 || n > MaxFixedFactorial) return Fail(r, FormulaBadValue);
    std::int64_t product = 1;
    for (std::int64_t k = n; k >= 1; --k) product *= k;
    return SetInteger(p, r, product);
  }
  const double x = ValueDouble(r);
  if (!(x >= 0 && x <= 2147483647.0) || x != std::trunc(x)) return Fail(r, FormulaBadValue);
  double product = 1;
  // Once the product is +Infinity, further factors leave it there.
  for (auto k = static_cast<std::int64_t>(x); k >= 1 && std::isfinite(product); --k)
    product *= static_cast<double>(k);
  r.type = FormulaNumber;
  SetValueDouble(r, product);
}

// FixedMode rounds down (int(-0.5) = -1); DoubleMode cuts toward zero.
void Int(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  if (!NumberArgument(p, s, e, r)) return;
  if (!IsFixed(p)) return SetValueDouble(r, std::trunc(ValueDouble(r)) + 0.0);  // + 0.0: no "-0"
  const bool belowZero = r.value < 0 || (r.value == 0 && FractionIsNegative(r.numerator, r.denominator));
  std::int64_t whole = r.value;
  if (r.numerator != 0 && belowZero) {
    if (whole == INT64_MIN) return Fail(r, FormulaBadValue);
    --whole;
  }
  SetInteger(p, r, whole);
}

void Abs(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) {
  if (!NumberArgument(p, s, e, r)) return;
  if (!IsFixed(p)) return SetValueDouble(r, std::fabs(ValueDouble(r)));
  if (r.numerator == 0) r.denominator = 1;  // an integer's denominator carries nothing
  if (r.value == INT64_MIN || r.numerator == INT64_MIN || r.denominator == INT64_MIN)
    return Fail(r, FormulaBadValue);
  r.value = r.value < 0 ? -r.value : r.value;
  r.numerator = r.numerator < 0 ? -r.numerator : r.numerator;
  r.denominator = r.denominator < 0 ? -r.denominator : r.denominator;
}

// min and max return one of their arguments as it is (min(1/3, 0.5) is
// exactly 1/3); on a tie min gives the second and max the first.
void MinMax(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r, bool wantMin) {
  FormulaValue x;
  FormulaValue y;
  EvaluateFunctionArguments(p, s + 2, e - 1, x, &y, nullptr);
  if (!IsCleanNumber(x) || !IsCleanNumber(y)) return Fail(r, FormulaBadValue);
  const bool xBelow = NumberAsDouble(p, x) < NumberAsDouble(p, y);
  r = (xBelow == wantMin) ? std::move(x) : std::move(y);
}

void Min(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { MinMax(p, s, e, r, true); }
void Max(const FormulaProgram& p, std::int32_t s, std::int32_t e, FormulaValue& r) { MinMax(p, s, e, r, false); }

struct FunctionEntry {
  std::int8_t code;
  FunctionHandler handler;
};

// One entry per function code.
constexpr std::array<FunctionEntry, 42> FunctionHandlers = {{
    {2, Transcendental<Cos>},      {3, Transcendental<Ln>},       {4, Transcendental<Lg>},
    {5, Transcendental<Exp>},      {6, Transcendental<Tan>},      {7, Transcendental<Sin>},
    {8, Transcendental<Sinh>},     {9, Transcendental<Cosh>},     {10, Transcendental<Tanh>},
    {11, Transcendental<Arcsinh>}, {12, Transcendental<Arccosh>}, {13, Transcendental<Arctanh>},
    {14, Transcendental<Arcsin>},  {15, Transcendental<Arccos>},  {16, Transcendental<Arctan>},
    {17, Fak},                     {18, Int},                     {19, Min},
    {20, Max},                     {21, Abs},                     {50, Len},
    {51, Val},                     {52, Str},                     {53, Left},
    {54, Right},                   {55, Mid},                     {56, Ucase},
    {57, Lcase},                   {58, Mirror},                  {59, Findstring},
    {60, Trim},                    {61, Asc},                     {62, Chr},
    {63, Text},                    {64, Sekunde},                 {65, Minute},
    {66, Hour},                    {67, Day},                     {68, Month},
    {69, Year},                    {70, Datumtext},               {71, Weekday},
}};

}  // namespace

std::int8_t FindFormulaFunction(std::u16string_view name) {
  for (const FormulaName& entry : FormulaFunctionNames) {
    if (entry.code == TokUnknown) break;
    if (entry.name == name) return entry.code;
  }
  return TokUnknown;
}

void EvaluateFunctionArguments(const FormulaProgram& program, std::int32_t from, std::int32_t to,
                               FormulaValue& first, FormulaValue* second, FormulaValue* third) {
  FormulaValue* const targets[3] = {&first, second, third};
  for (FormulaValue* target : targets)
    if (target != nullptr) target->error = FormulaArgumentMissing;
  if (from < 0) return;
  int depth = 0;
  int argument = 0;
  std::int32_t start = from;
  // One token beyond the range: the call's own ")" ends the last argument.
  const std::int32_t last = std::min<std::int32_t>(to + 1, MaxFormulaTokens - 1);
  for (std::int32_t i = from; i <= last && argument < 3; ++i) {
    const std::int8_t code = program.tokens[static_cast<std::size_t>(i)].code;
    if (code == TokOpen) ++depth;
    if (code == TokClose) --depth;
    const bool ends = (depth == 0 && code == TokComma) || (i == to + 1 && depth == -1);
    if (!ends) continue;
    FormulaValue* target = targets[argument++];
    if (target != nullptr && start <= i - 1) EvaluateTokenRange(program, start, i - 1, *target);
    start = i + 1;
  }
}

void EvaluateFormulaFunction(const FormulaProgram& program, std::int32_t callStart, std::int32_t callEnd,
                             FormulaValue& result) {
  const std::int8_t code = program.tokens[static_cast<std::size_t>(callStart)].code;
  for (const FunctionEntry& entry : FunctionHandlers) {
    if (entry.code != code) continue;
    if (entry.handler != nullptr) {
      entry.handler(program, callStart, callEnd, result);
      return;
    }
    break;
  }
  result.error = FormulaBadValue;
}
