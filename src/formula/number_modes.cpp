/*
 * Converts formula values between fixed numbers, doubles and text, and supplies the integer
 * arithmetic for fractions. Text is the hub: a number changing mode is first written as decimal
 * text, then parsed by the target mode's reader. The fixed writer and reader therefore have to
 * agree on where a negative number keeps its sign. The divisor and multiple routines stand apart
 * from this path and share no state with it.
 */
#include "formula/number_modes.h"

#include <cmath>

#include "values/field_value.h"
#include "values/format_value.h"
#include "values/number_text.h"

namespace {

// Fraction digits that the fixed reading keeps.
constexpr std::size_t MaxReadDecimals = 8;

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

// Negating after the cast to unsigned keeps the smallest 64-bit integer defined: it yields 2^63,
// which the signed type can't hold.
std::uint64_t Magnitude(std::int64_t x) {
  return x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
}

// Digits come out lowest first and are then reversed. A 128-bit value has at most 39 digits, so
// the buffer suffices; the do loop makes zero print as "0".
std::u16string UnsignedText(unsigned __int128 x) {
  char16_t buffer[48];
  int n = 0;
  do {
    buffer[n++] = static_cast<char16_t>(u'0' + static_cast<int>(x % 10));
    x /= 10;
  } while (x != 0);
  std::u16string out;
  while (n > 0) out.push_back(buffer[--n]);
  return out;
}

bool FractionIsNegative(std::int64_t numerator, std::int64_t denominator) {
  return numerator != 0 && denominator != 0 && ((numerator < 0) != (denominator < 0));
}

}  // namespace

std::u16string FixedDecimalText(std::int64_t integer, std::int64_t numerator, std::int64_t denominator) {
  // An integer part of 0 has no sign, so for -0.5 the sign must come from the fraction.
  const bool negative = integer < 0 || (integer == 0 && FractionIsNegative(numerator, denominator));
  unsigned __int128 whole = Magnitude(integer);
  std::u16string fraction;
  if (numerator != 0 && denominator != 0) {
    const double f = static_cast<double>(Magnitude(numerator)) / static_cast<double>(Magnitude(denominator));
    const std::u16string text = FormatDoubleText(f);
    if (text == u"1") {
      whole += 1;  // 0.99999999999 shows as one more whole
    } else if (text != u"0" && text.size() > 1 && text[0] == u'0') {
      fraction = text.substr(1);
    }
  }
  std::u16string out;
  if (negative && (whole != 0 || !fraction.empty())) out.push_back(u'-');
  out += UnsignedText(whole);
  out += fraction;
  return out;
}

FixedNumber ReadFixedText(std::u16string_view text) {
  const std::u16string_view trimmed = TrimBlanks(text);
  FixedNumber n;
  n.integer = ParseIntegerText(trimmed);
  // "-2.5" reads as -2 + 5 / -10. For "-0.5" the integer part is 0, so only the denominator
  // preserves the minus.
  n.denominator = !trimmed.empty() && trimmed.front() == u'-' ? -1 : 1;
  const std::size_t point = trimmed.find(u'.');
  if (point != std::u16string_view::npos) {
    std::size_t end = point + 1;
    while (end < trimmed.size() && trimmed[end] >= u'0' && trimmed[end] <= u'9') ++end;
    const std::size_t count = std::min(end - point - 1, MaxReadDecimals);
    n.numerator = ParseIntegerText(trimmed.substr(point + 1, count));
    n.denominator *= PowersOfTen[count];
  }
  return n;
}

FixedNumber DoubleToFixed(double x) { return ReadFixedText(FormatDoubleText(x)); }

void ConvertFormulaValue(FormulaValue& v, int kind, int fixedFlag) {
  if (v.error != 0) return;
  const bool isText = v.type == FormulaTextValue;
  if (kind == ToText && isText) return;
  // A number already in the wanted mode returns untouched; a trip through text would cut a fixed
  // 1/3 to 0.33333333.
  if (kind == ToDoubleNumber && !isText && fixedFlag == 0) return;
  if (kind == ToFixedNumber && !isText && fixedFlag != 0) return;
  if (!isText) {
    v.text = fixedFlag != 0 ? FixedDecimalText(v.value, v.numerator, v.denominator)
                            : FormatDoubleText(ValueDouble(v));
    v.type = FormulaTextValue;
  }
  switch (kind) {
    case ToFixedNumber: {
      const FixedNumber n = ReadFixedText(v.text);
      v.value = n.integer;
      v.numerator = n.numerator;
      v.denominator = n.denominator;
      v.type = FormulaNumber;
      break;
    }
    case ToDoubleNumber:
      SetValueDouble(v, ParseFloatText(TrimBlanks(v.text), false));
      v.type = FormulaNumber;
      break;
    default:
      v.type = FormulaTextValue;
      break;
  }
}

std::int64_t GreatestCommonDivisor(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    // x mod -1 is 0; computing it for the smallest integer would trap.
    const std::int64_t r = b == -1 ? 0 : a % b;
    a = b;
    b = r;
  }
  return a;
}

__int128 GreatestCommonDivisor128(__int128 a, __int128 b) {
  while (b != 0) {
    const __int128 r = b == -1 ? 0 : a % b;
    a = b;
    b = r;
  }
  return a;
}

// The 128-bit product can't overflow, so only the quotient needs the range check. For 4 and -6 the
// gcd is -2, giving 24 / -2 = -12.
bool LeastCommonMultiple(std::int64_t a, std::int64_t b, std::int64_t& out) {
  const __int128 g = GreatestCommonDivisor(a, b);
  out = 0;
  // The gcd is 0 only when both inputs are 0; the result is then 0, without dividing.
  if (g == 0) return true;
  __int128 product = static_cast<__int128>(a) * b;
  if (product < 0) product = -product;
  const __int128 m = product / g;
  if (!FitsInt64(m)) return false;
  out = static_cast<std::int64_t>(m);
  return true;
}
