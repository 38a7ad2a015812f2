/*
 * Pins down how field values change type and how two of them compare. ConvertValue rewrites a
 * value's type and payload in place, while text travels beside the value: it goes in as an
 * argument and comes out as the return value. CompareValues likewise takes both texts separately.
 * Most cases sit in tables whose last field says what the row shows and is printed when it fails.
 * The last test covers the rounding rule that the conversions from floating point follow.
 */
#include "values/convert_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "values/date_time.h"
#include "value_builders.h"

namespace {

// Only marks a value as present text; the characters are passed separately to ConvertValue or
// CompareValues.
FieldValue Text() { return PresentValue(TypeText); }

struct ToIntegerCase {
  FieldValue from;
  FieldType to;
  std::int64_t expected;  // the stored payload, sign-extended from the target width
  const char* why;
};

// Worked cases: 1e300 to int32 first saturates to INT64_MAX, whose low 32 bits are all ones, hence
// -1. INT64_MAX times the Fixed8 factor 100000000 wraps modulo 2^64 to -100000000, which is the
// hexadecimal constant in the table. Between fixed types the surplus digits are dropped, but from
// fixed to integer the value is rounded, so 2.5 gives 2.
TEST(ConvertValue, numbers_to_integers_and_fixed_decimals) {
  const ToIntegerCase cases[] = {
      {Double(2.5), TypeInt32, 2, "half to even, down"},
      {Double(3.5), TypeInt32, 4, "half to even, up"},
      {Double(-2.5), TypeInt32, -2, "negative half to even"},
      {Double(2.6), TypeInt8, 3, "nearest"},
      {Double(300), TypeInt8Alt, 44, "cut to the low byte"},
      {Float(1.5f), TypeInt64, 2, "float rounds too"},
      {Double(1e300), TypeInt64, INT64_MAX, "far beyond the range saturates"},
      {Double(-1e300), TypeInt64, INT64_MIN, "far below the range saturates"},
      {Double(std::numeric_limits<double>::quiet_NaN()), TypeInt32, 0, "NaN gives 0"},
      {Double(1e300), TypeInt32, -1, "saturated, then cut to 32 bits"},
      {Double(1.25), TypeFixed2, 125, "scaled"},
      {Double(0.125), TypeFixed2, 12, "scaled and rounded half to even"},
      {Double(1e300), TypeFixed8, INT64_MAX, "scaled beyond the range saturates"},
      {Int(TypeFixed3, 12345), TypeFixed1, 123, "rescaled down, truncated"},
      {Int(TypeFixed3, -12345), TypeFixed1, -123, "truncated toward zero"},
      {Int(TypeFixed3, 12345), TypeFixed5, 1234500, "rescaled up"},
      {Int(TypeFixed3, 12345), TypeInt32, 12, "fixed to integer"},
      {Int(TypeFixed1, 25), TypeInt32, 2, "fixed 2.5 rounds half to even"},
      {Int(TypeInt16, -2), TypeInt32, -2, "sign-extended"},
      {Int(TypeInt32, 70000), TypeInt16, 70000 - 65536, "low 16 bits"},
      {Int(TypeInt64, 0x1FFFFFFFFLL), TypeInt32, -1, "low 32 bits"},
      {Int(TypeInt8, -3), TypeFixed2, -300, "integer times the factor"},
      {Int(TypeInt64, INT64_MAX), TypeFixed8, static_cast<std::int64_t>(0xFFFFFFFFFA0A1F00ULL),
       "wraps instead of overflowing"},
      {Int(TypeDate, 86400), TypeInt64, 86400, "a date converts like a quad"},
      {Int(TypeInt8, 5), TypeInt8Alt, 5, "the two byte codes alike"},
  };
  for (const auto& c : cases) {
    // ConvertValue changes its argument, so it works on a copy of the constant table entry.
    FieldValue v = c.from;
    EXPECT_EQ(ConvertValue(v, c.to, u""), u"") << c.why;
    EXPECT_EQ(v.type, c.to) << c.why;
    EXPECT_EQ(v.state, StatusPresent) << c.why;
    // Fixed types are compared by their scaled 64-bit payload, so 1.25 as Fixed2 is expected as
    // 125. Other targets are read at their own width and sign-extended.
    const std::int64_t payload = IsFixedType(c.to) ? PayloadInt64(v) : PayloadAsInteger(v);
    EXPECT_EQ(payload, c.expected) << c.why;
  }
}

TEST(ConvertValue, narrower_payload_clears_the_rest) {
  FieldValue v = Int(TypeInt64, -1);
  ConvertValue(v, TypeInt8, u"");
  // The source holds eight 0xFF bytes. Comparing the whole array shows that the seven bytes beyond
  // the new width are zeroed and not left over.
  EXPECT_EQ(v.value, (std::array<std::uint8_t, 8>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ConvertValue, to_floats) {
  FieldValue v = Int(TypeFixed3, 12345);
  ConvertValue(v, TypeDouble, u"");
  // Exact equality is intended: 12345 divided by 1000, correctly rounded, is the same double as
  // the literal 12.345.
  EXPECT_EQ(PayloadDouble(v), 12.345);
  v = Int(TypeInt32, -7);
  ConvertValue(v, TypeFloat, u"");
  EXPECT_EQ(PayloadFloat(v), -7.0f);
  v = Double(1e300);
  ConvertValue(v, TypeFloat, u"");
  EXPECT_EQ(PayloadFloat(v), std::numeric_limits<float>::infinity()) << "beyond the float range";
  v = Float(0.1f);
  ConvertValue(v, TypeDouble, u"");
  // Widening keeps the float's own rounding error, so the result equals 0.1f and not the double
  // 0.1.
  EXPECT_EQ(PayloadDouble(v), static_cast<double>(0.1f));
}

struct ToTextCase {
  FieldValue from;
  std::u16string expected;
  const char* why;
};

TEST(ConvertValue, to_text) {
  const ToTextCase cases[] = {
      {Int(TypeInt16, -42), u"-42", "decimal form"},
      {Int(TypeFixed3, 12345), u"12.345", "display text of a fixed decimal"},
      {Int(TypeDate, EncodeDateTime(2016, 10, 3, 12, 34, 56)), u"03.10.2016 12:34:56", "date text"},
      {Double(1.5), u"1.5", "double text"},
      {Float(0.1f), u"0.1", "float text, shortest"},
  };
  for (const auto& c : cases) {
    FieldValue v = c.from;
    // The converted text is the return value; the value itself only takes on the text type.
    EXPECT_EQ(ConvertValue(v, TypeText, u""), c.expected) << c.why;
    EXPECT_EQ(v.type, TypeText) << c.why;
  }
}

struct FromTextCase {
  std::u16string text;
  FieldType to;
  std::int64_t expected;
  const char* why;
};

// Unreadable or empty text does not turn into NULL: the value stays present with payload 0. A
// number too large for the target is cut, so 300 as int8 keeps 300 - 256 = 44.
TEST(ConvertValue, from_text_takes_the_parsed_payload_and_stays_present) {
  const FromTextCase cases[] = {
      {u"1,5", TypeFixed2, 150, "comma as decimal point"},
      {u"abc", TypeDate, 0, "unreadable date is a present 0"},
      {u"", TypeInt32, 0, "empty text is a present 0"},
      {u"03.10.2016", TypeDate, EncodeDateTime(2016, 10, 3, 0, 0, 0), "a date"},
      {u"300", TypeInt8, 44, "low byte"},
  };
  for (const auto& c : cases) {
    FieldValue v = Text();
    EXPECT_EQ(ConvertValue(v, c.to, c.text), u"") << c.why;
    EXPECT_EQ(v.state, StatusPresent) << c.why;
    EXPECT_EQ(v.type, c.to) << c.why;
    const std::int64_t payload = IsFixedType(c.to) ? PayloadInt64(v) : PayloadAsInteger(v);
    EXPECT_EQ(payload, c.expected) << c.why;
  }
  FieldValue v = Text();
  ConvertValue(v, TypeDouble, u"2,25");
  EXPECT_EQ(PayloadDouble(v), 2.25);
}

// A refused conversion gives no error code. The caller can tell it only by the type, which stays
// as it was, along with the payload.
TEST(ConvertValue, leaves_alone_what_it_cannot_convert) {
  FieldValue same = Int(TypeInt32, 5);
  EXPECT_EQ(ConvertValue(same, TypeInt32, u"given"), u"given") << "same type returns the text";

  FieldValue null = Int(TypeInt32, 5);
  // Only the state makes the value NULL; type and payload are left set so that a change to either
  // would show.
  null.state = StatusNull;
  EXPECT_EQ(ConvertValue(null, TypeText, u""), u"");
  EXPECT_EQ(null.type, TypeInt32);
  EXPECT_EQ(PayloadInt32(null), 5);

  FieldValue blob;
  blob.type = TypeBlob;
  blob.state = StatusPresent;
  SetPayloadInt64(blob, 99);
  EXPECT_EQ(ConvertValue(blob, TypeText, u""), u"");
  EXPECT_EQ(blob.type, TypeBlob);
  EXPECT_EQ(PayloadInt64(blob), 99);

  FieldValue number = Int(TypeInt32, 5);
  // The same value goes through all three targets in turn, so the checks at the end cover each
  // refusal.
  EXPECT_EQ(ConvertValue(number, TypeBlob, u""), u"");
  EXPECT_EQ(ConvertValue(number, TypeLargeObject, u""), u"");
  EXPECT_EQ(ConvertValue(number, TypeExpression, u""), u"");
  EXPECT_EQ(number.type, TypeInt32);
  EXPECT_EQ(PayloadInt32(number), 5);
}

FieldValue Null() {
  FieldValue v;
  v.type = TypeInt32;
  v.state = StatusNull;
  return v;
}

// Expected is -1, 0 or 1 for an ordering, and 3 where the two types cannot be compared.
struct CompareCase {
  FieldValue a, b;
  std::u16string textA, textB;
  int expected;
  const char* why;
};

// The left operand decides how numbers are compared. With the integer 2 on the left, 2.4 is
// rounded to 2 and the two are equal; with 2.4 on the left both are compared as doubles and the
// result is 1. NaN gives 1 on either side. Swapping the operands therefore does not simply flip
// the sign.
TEST(CompareValues, orders_nulls_numbers_and_texts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CompareCase cases[] = {
      {Null(), Int(TypeInt32, 5), u"", u"", -1, "null is smaller"},
      {Int(TypeInt32, 5), Null(), u"", u"", 1, "value is greater than null"},
      {Null(), Null(), u"", u"", 0, "two nulls are equal"},
      {Text(), Text(), u"a", u"B", 1, "ordinal, case-sensitive"},
      {Text(), Text(), u"abc", u"abc", 0, "equal texts"},
      {Text(), Text(), u"ab", u"abc", -1, "prefix is smaller"},
      {Text(), Int(TypeInt32, 1), u"1", u"", 3, "text against number"},
      {Int(TypeInt64, 7), Int(TypeInt64, 9), u"", u"", -1, "quads"},
      {Int(TypeInt8, -1), Int(TypeInt64, 0), u"", u"", -1, "signed across widths"},
      {Int(TypeFixed2, 150), Int(TypeFixed1, 15), u"", u"", 0, "fixed 1.50 equals 1.5"},
      {Int(TypeFixed2, 125), Int(TypeInt32, 1), u"", u"", 1, "fixed 1.25 above integer 1"},
      {Int(TypeFixed2, 125), Int(TypeFixed2, 126), u"", u"", -1, "same fixed type by stored value"},
      {Int(TypeInt32, 2), Double(2.4), u"", u"", 0, "integer against a rounded double"},
      {Double(2.4), Int(TypeInt32, 2), u"", u"", 1, "double against integer as doubles"},
      {Double(1.0), Float(2.0f), u"", u"", -1, "double and float"},
      {Double(nan), Double(1.0), u"", u"", 1, "NaN counts as greater"},
      {Double(1.0), Double(nan), u"", u"", 1, "NaN on either side"},
      {Int(TypeInt32, 1), Double(nan), u"", u"", 1, "NaN against an integer"},
      {Int(TypeDate, 5), Int(TypeAutoNumber, 5), u"", u"", 0, "date and auto-number are integers"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareValues(c.a, c.b, c.textA, c.textB), c.expected) << c.why;

  FieldValue blob;
  blob.type = TypeBlob;
  blob.state = StatusPresent;
  // Even a blob compared with itself gives 3, not 0.
  EXPECT_EQ(CompareValues(blob, blob, u"", u""), 3);
  FieldValue expression = Int(TypeInt32, 1);
  expression.type = TypeExpression;
  EXPECT_EQ(CompareValues(expression, Int(TypeInt32, 1), u"", u""), 3);
}

TEST(RoundToInteger, rounds_half_to_even_and_saturates) {
  EXPECT_EQ(RoundToInteger(0.5), 0);
  EXPECT_EQ(RoundToInteger(1.5), 2);
  EXPECT_EQ(RoundToInteger(-1.5), -2);
  // The int64 range ends near 9.22e18, so 9.3e18 lies just outside it.
  EXPECT_EQ(RoundToInteger(9.3e18), INT64_MAX);
  EXPECT_EQ(RoundToInteger(-9.3e18), INT64_MIN);
  // This is exactly -2^63, the lowest int64, which a double holds without rounding.
  EXPECT_EQ(RoundToInteger(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(RoundToInteger(std::numeric_limits<double>::infinity()), INT64_MAX);
}

}  // namespace
