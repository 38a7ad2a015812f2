/*
 * Tests the conversions between UTF-16 text and numbers. Both parsers read the number at the start
 * of the text, ignore the rest and give 0 when there is none, so unreadable input raises no error.
 * Integers wrap modulo 2^64 on overflow, while floats go to infinity or 0. The bool of
 * ParseFloatText asks for rounding to single precision, though the result is still a double.
 */
#include "values/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

struct IntCase {
  std::u16string text;
  std::int64_t expected;
  const char* why;
};

TEST(IntegerText, reads_sign_bases_and_stops_at_other_characters) {
  // A sign may come first, then $ for base 16 or % for base 2, then the digits. Reading stops at
  // the first digit that does not fit the base: %102 reads binary 10, which is 2.
  const IntCase cases[] = {
      {u"", 0, "no digits"},
      {u"abc", 0, "no digits"},
      {u"  \t42", 42, "leading blanks and tabs"},
      {u"+17", 17, "plus sign"},
      {u"-17x", -17, "stops at the first other character"},
      {u"1,5", 1, "an integer stops at the comma"},
      {u"007", 7, "leading zeros"},
      {u"$ff", 255, "hexadecimal"},
      {u"$1A", 26, "hexadecimal upper case"},
      {u"-$10", -16, "sign before the base"},
      {u"%101", 5, "binary"},
      {u"%102", 2, "binary stops at 2"},
      {u"$", 0, "base mark without digits"},
      {u"- 5", 0, "no blank after the sign"},
      {u"9223372036854775807", INT64_MAX, "largest"},
      {u"-9223372036854775808", INT64_MIN, "smallest"},
      {u"18446744073709551616", 0, "2^64 wraps to 0"},
      {u"18446744073709551617", 1, "2^64+1 wraps to 1"},
      {u"9223372036854775808", INT64_MIN, "2^63 wraps to the smallest"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIntegerText(c.text), c.expected) << c.why;
}

TEST(IntegerText, long_digit_runs_wrap_without_undefined_behaviour) {
  const std::u16string longRun(5000, u'9');
  // 10^5000 - 1 modulo 2^64, computed by the same wrapping in unsigned arithmetic.
  std::uint64_t expected = 0;
  // 10^5000 is a multiple of 2^64, so the run of nines ends as 2^64 - 1, which is -1 as a signed
  // number; with the minus sign it becomes 1.
  for (int i = 0; i < 5000; ++i) expected = expected * 10 + 9;
  EXPECT_EQ(ParseIntegerText(longRun), static_cast<std::int64_t>(expected));
  EXPECT_EQ(ParseIntegerText(u"-" + longRun), static_cast<std::int64_t>(0 - expected));
}

struct FloatCase {
  std::u16string text;
  double expected;
  const char* why;
};

TEST(FloatText, reads_the_number_at_the_start) {
  // An e counts only with digits after it, so 2e gives 2, and 0x10 stops after its first 0.
  const FloatCase cases[] = {
      {u"", 0.0, "no number"},
      {u"x1", 0.0, "no number at the start"},
      {u"1.5", 1.5, "decimal point"},
      {u"  -2.25abc", -2.25, "leading blanks and trailing rest"},
      {u"+3", 3.0, "plus sign"},
      {u".5", 0.5, "no integer digits"},
      {u"5.", 5.0, "no decimals"},
      {u"1e3", 1000.0, "exponent"},
      {u"1E-2", 0.01, "negative exponent"},
      {u"2e", 2.0, "exponent without digits is not part of the number"},
      {u"1,5", 1.0, "comma is no decimal point here"},
      {u"1e999", std::numeric_limits<double>::infinity(), "beyond the range"},
      {u"-1e999", -std::numeric_limits<double>::infinity(), "beyond the range, negative"},
      {u"1e-999", 0.0, "below the range"},
      {u"0x10", 0.0, "no hexadecimal floats"},
      {u"inf", 0.0, "only the spelled-out words are infinities"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFloatText(c.text, false), c.expected) << c.why;
}

TEST(FloatText, reads_infinities_and_nan_in_any_case) {
  EXPECT_EQ(ParseFloatText(u"+Infinity", false), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseFloatText(u"-INFINITY", true), -std::numeric_limits<double>::infinity());
  // NaN is unequal to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(ParseFloatText(u"nan", false)));
  EXPECT_TRUE(std::isnan(ParseFloatText(u"NaN", true)));
}

TEST(FloatText, single_precision_rounds_to_the_nearest_float) {
  // 0.1f widened to double is about 0.10000000149, so this line and the next tell the two
  // precisions apart. 1e39 lies above the largest float, about 3.4e38, and 1e-50 below the
  // smallest, about 1.4e-45.
  EXPECT_EQ(ParseFloatText(u"0.1", true), static_cast<double>(0.1f));
  EXPECT_EQ(ParseFloatText(u"0.1", false), 0.1);
  EXPECT_EQ(ParseFloatText(u"1e39", true), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseFloatText(u"1e-50", true), 0.0);
}

TEST(IntegerText, decimal_form_has_no_plus_and_no_leading_zeros) {
  EXPECT_EQ(FormatIntegerText(0), u"0");
  EXPECT_EQ(FormatIntegerText(42), u"42");
  EXPECT_EQ(FormatIntegerText(-5), u"-5");
  EXPECT_EQ(FormatIntegerText(INT64_MAX), u"9223372036854775807");
  // The smallest value has no positive counterpart in 64 signed bits, so its digits cannot come
  // from plain signed negation.
  EXPECT_EQ(FormatIntegerText(INT64_MIN), u"-9223372036854775808");
}

}  // namespace
