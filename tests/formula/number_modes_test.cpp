// The texts of FixedMode and DoubleMode numbers, the fixed reading, the
// conversions between modes and text, and the two integer helpers of the
// fraction arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/number_modes.h"
#include "values/utf8.h"

namespace {

FormulaValue TextValue(std::u16string text) {
  FormulaValue v;
  v.type = FormulaTextValue;
  v.text = std::move(text);
  return v;
}

// The number meant is i + n / d, and a negative number has its sign on the denominator as well:
// (-1, 1, -2) is -1 + 1 / -2 = -1.5. Nothing is reduced or checked here.
FormulaValue FixedValue(std::int64_t i, std::int64_t n, std::int64_t d) {
  FormulaValue v;
  v.value = i;
  v.numerator = n;
  v.denominator = d;
  return v;
}

TEST(FixedReading, reads_the_integer_part_and_at_most_eight_fraction_digits) {
  struct Case {
    std::u16string text;
    FixedNumber expected;
    const char* why;
  } cases[] = {
      {u"12.345678912", {12, 34567891, 100000000}, "digits beyond eight are cut"},
      {u"  -7 ", {-7, 0, -1}, "trimmed; a minus puts its sign on the denominator too"},
      {u"abc", {0, 0, 1}, "no number reads as 0"},
      {u"1e3", {1, 0, 1}, "the integer reading stops at the e"},
      {u"2.5", {2, 5, 10}, "a fraction"},
      {u"-2.5", {-2, 5, -10}, "a negative fraction"},
      {u"-0.5", {0, 5, -10}, "the sign of -0.5 lives in the denominator"},
      {u"3.141592653", {3, 14159265, 100000000}, "eight digits"},
      {u"2.50", {2, 50, 100}, "not reduced"},
      {u"1.5kg", {1, 5, 10}, "only the run of digits behind the point counts"},
      {u"1.kg", {1, 0, 1}, "no digits behind the point"},
  };
  for (const Case& c : cases) {
    // The three parts are compared one by one and not as a quotient, so 5/10 for "2.50" would fail
    // although it equals the expected 50/100.
    const FixedNumber n = ReadFixedText(c.text);
    EXPECT_EQ(n.integer, c.expected.integer) << c.why;
    EXPECT_EQ(n.numerator, c.expected.numerator) << c.why;
    EXPECT_EQ(n.denominator, c.expected.denominator) << c.why;
  }
}

// Rounding at the tenth decimal has to come before the integer part is written, because it can
// carry: 2 + 99999999999/100000000000 is 2.99999999999 with eleven nines and shows as 3. The sign
// likewise depends on the rounded digits, so -1/100000000000000 shows as 0 without a minus.
TEST(FixedDecimalText, writes_sign_integer_and_ten_decimals_of_the_fraction) {
  struct Case {
    FixedNumber n;
    std::u16string text;
    const char* why;
  } cases[] = {
      {{1, 1, 3}, u"1.3333333333", "ten decimals"},
      {{-1, 5, -10}, u"-1.5", "a negative number"},
      {{0, 25, -100}, u"-0.25", "negative below one"},
      {{-3, 0, -2}, u"-3", "the denominator of an integer carries no sign"},
      {{0, 0, 1}, u"0", "zero"},
      {{0, 1, 4}, u"0.25", "a quarter"},
      {{2, 99999999999, 100000000000}, u"3", "a fraction that rounds to one carries into the integer part"},
      {{-2, 99999999999, -100000000000}, u"-3", "also below zero"},
      {{0, 99999999999, 100000000000}, u"1", "from zero"},
      {{5, 1, 100000000000000}, u"5", "a fraction below the tenth decimal adds nothing"},
      {{0, 1, -100000000000000}, u"0", "a negative number that shows as zero has no minus"},
      {{INT64_MIN, 0, 1}, u"-9223372036854775808", "the smallest integer"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToUtf8(FixedDecimalText(c.n.integer, c.n.numerator, c.n.denominator)), ToUtf8(c.text)) << c.why;
}

TEST(ConvertFormulaValue, passes_between_the_modes_through_the_decimal_text) {
  FormulaValue third = FixedValue(0, 1, 3);
  ConvertFormulaValue(third, ToDoubleNumber, 1);
  // The exact comparison holds because the double is read back from the ten decimals of the text.
  // Dividing 1 by 3 directly would give a different double and fail.
  EXPECT_EQ(ValueDouble(third), 0.3333333333);
  EXPECT_EQ(third.type, FormulaNumber);
  EXPECT_EQ(ToUtf8(third.text), "0.3333333333") << "the text stays";

  FormulaValue minusOneAndHalf = FixedValue(-1, 1, -2);
  ConvertFormulaValue(minusOneAndHalf, ToDoubleNumber, 1);
  EXPECT_EQ(ValueDouble(minusOneAndHalf), -1.5);

  FormulaValue quarter = FixedValue(0, 1, 4);
  ConvertFormulaValue(quarter, ToText, 1);
  EXPECT_EQ(quarter.type, FormulaTextValue);
  EXPECT_EQ(ToUtf8(quarter.text), "0.25");

  FormulaValue big;
  // 1e20 lies beyond the 64-bit integers, which end near 9.22e18, so this text cannot be made by
  // way of an integer part. It must also come without an exponent.
  SetValueDouble(big, 1e20);
  ConvertFormulaValue(big, ToText, 0);
  EXPECT_EQ(ToUtf8(big.text), "100000000000000000000");

  FormulaValue tenth;
  SetValueDouble(tenth, 0.1);
  // 0.1 has no exact binary form; going through its shortest text "0.1" gives 1/10 instead of a
  // long binary fraction.
  ConvertFormulaValue(tenth, ToFixedNumber, 0);
  EXPECT_EQ(tenth.value, 0);
  EXPECT_EQ(tenth.numerator, 1);
  EXPECT_EQ(tenth.denominator, 10);

  FormulaValue text = TextValue(u" 2.5 ");
  ConvertFormulaValue(text, ToDoubleNumber, 1);
  EXPECT_EQ(ValueDouble(text), 2.5);
  EXPECT_EQ(text.type, FormulaNumber);

  FormulaValue noNumber = TextValue(u"abc");
  ConvertFormulaValue(noNumber, ToFixedNumber, 1);
  EXPECT_EQ(noNumber.value, 0);
  EXPECT_EQ(noNumber.numerator, 0);
}

TEST(ConvertFormulaValue, leaves_a_value_with_an_error_alone) {
  // Without the error this value would convert to the text "7", so the unchanged type and the
  // empty text show that the conversion stopped at the error.
  FormulaValue failed = FixedValue(7, 0, 1);
  failed.error = FormulaDivisionByZero;
  ConvertFormulaValue(failed, ToText, 1);
  EXPECT_EQ(failed.type, FormulaNumber);
  EXPECT_EQ(failed.text, u"");
}

TEST(DoubleToFixed, keeps_eight_digits_and_makes_non_finite_values_zero) {
  // The digits behind the eighth are cut: 0.4794255386 gives 47942553, where rounding would give
  // 47942554. The integer part is 0 and cannot hold a sign, so the minus must be found on the
  // denominator.
  const FixedNumber n = DoubleToFixed(-0.4794255386);
  EXPECT_EQ(n.integer, 0);
  EXPECT_EQ(n.numerator, 47942553);
  EXPECT_EQ(n.denominator, -100000000);
  const FixedNumber inf = DoubleToFixed(std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf.integer, 0);
  EXPECT_EQ(inf.numerator, 0);
}

TEST(FractionHelpers, gcd_and_lcm) {
  EXPECT_EQ(GreatestCommonDivisor(12, 18), 6);
  // The divisor can be negative, so code that divides by it must expect both signs to change.
  EXPECT_EQ(GreatestCommonDivisor(-5, 10), -5);
  EXPECT_EQ(GreatestCommonDivisor(5, 0), 5);
  // In C++ INT64_MIN % -1 is undefined, because the quotient 2^63 does not fit, and on common
  // processors it stops the program.
  EXPECT_EQ(GreatestCommonDivisor(INT64_MIN, -1), -1) << "no trap on the smallest integer mod -1";
  EXPECT_EQ(GreatestCommonDivisor(-1, INT64_MIN), -1);
  std::int64_t m = 0;
  EXPECT_TRUE(LeastCommonMultiple(4, 6, m));
  EXPECT_EQ(m, 12);
  EXPECT_TRUE(LeastCommonMultiple(10, 1, m));
  EXPECT_EQ(m, 10);
  // Two neighbouring integers share no divisor but 1, so their common multiple is their product,
  // about 2^126.
  EXPECT_FALSE(LeastCommonMultiple(INT64_MAX, INT64_MAX - 1, m)) << "beyond 64 bits";
  EXPECT_TRUE(LeastCommonMultiple(INT64_MIN, -1, m)) << "no trap; -2^63 carries the sign of the gcd -1";
  EXPECT_EQ(m, INT64_MIN);
}

}  // namespace
