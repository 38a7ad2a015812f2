/*
 * Tests ParseValue, which turns entered text into the type, state and payload of a FieldValue.
 * Numbers are read leniently and cut to the width of the type, so only empty text makes them null.
 * Dates are stricter: text that is neither a raw second count nor a known layout with its fields
 * in range becomes null. For text fields the payload holds the length, while the text itself is
 * the return value.
 */
#include "values/parse_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "values/date_time.h"

namespace {

std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

struct IntegerCase {
  std::u16string text;
  FieldType type;
  ValueStatus state;
  std::int64_t expected;
  const char* why;
};

TEST(ParseValue, integers_fixed_decimals_and_null) {
  // Narrow types keep the low bits: 300 is 256 + 44, so a byte holds 44. Fixed decimals are stored
  // scaled: 3,14159 with three decimals keeps the digits 3141. The 20 nines wrap modulo 2^64 to
  // 7766279631452241919 first, and the product with 10^8 wraps again.
  const IntegerCase cases[] = {
      {u"", TypeInt32, StatusNull, 0, "empty text is null"},
      {u"   ", TypeInt32, StatusPresent, 0, "blanks trim to a present 0"},
      {u"42", TypeInt32, StatusPresent, 42, "plain number"},
      {u" -7 ", TypeInt16, StatusPresent, -7, "trimmed"},
      {u"1,5", TypeInt32, StatusPresent, 1, "integers read up to the comma"},
      {u"300", TypeInt8Alt, StatusPresent, 44, "low byte"},
      {u"300", TypeInt8, StatusPresent, 44, "low byte of the other byte code"},
      {u"70000", TypeInt16, StatusPresent, 70000 - 65536, "low 16 bits"},
      {u"4294967297", TypeInt32, StatusPresent, 1, "low 32 bits"},
      {u"4294967297", TypeAutoNumber, StatusPresent, 1, "auto-number like a long"},
      {u"$FF", TypeInt64, StatusPresent, 255, "hexadecimal"},
      {u"3,14159", TypeFixed3, StatusPresent, 3141, "surplus decimals dropped"},
      {u"-2.5", TypeFixed3, StatusPresent, -2500, "missing decimals filled"},
      {u"7", TypeFixed3, StatusPresent, 7000, "no point scales up"},
      {u"1,5", TypeFixed2, StatusPresent, 150, "comma as decimal point"},
      {u"0.99999", TypeFixed1, StatusPresent, 9, "cut, not rounded"},
      {u"1.2.3", TypeFixed1, StatusPresent, 12, "only the first point counts"},
      {u"99999999999999999999", TypeFixed8, StatusPresent,
       static_cast<std::int64_t>(7766279631452241919ULL * 100000000ULL),
       "long digit runs wrap before scaling"},
  };
  for (const auto& c : cases) {
    // A fresh value for each case keeps an earlier result from hiding a missing write.
    FieldValue v;
    const std::u16string result = ParseValue(c.text, v, c.type);
    EXPECT_EQ(result, u"") << c.why;
    EXPECT_EQ(v.type, c.type) << c.why;
    EXPECT_EQ(v.state, c.state) << c.why;
    // Fixed decimals fill all 64 bits of the payload, so they are read raw, as scaled integers.
    const std::int64_t payload = IsFixedType(c.type) ? PayloadInt64(v) : PayloadAsInteger(v);
    EXPECT_EQ(payload, c.expected) << c.why;
  }
}

TEST(ParseValue, unused_payload_bytes_are_zero) {
  FieldValue v;
  // The filler shows that ParseValue clears the bytes a narrow type does not use.
  v.value.fill(0xAA);
  ParseValue(u"-1", v, TypeInt8);
  EXPECT_EQ(v.value, (std::array<std::uint8_t, 8>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  ParseValue(u"-1", v, TypeInt32);
  EXPECT_EQ(v.value, (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(ParseValue, floats_accept_comma_and_point) {
  FieldValue v;
  ParseValue(u"1,5", v, TypeDouble);
  EXPECT_EQ(PayloadDouble(v), 1.5);
  ParseValue(u" 0.1 ", v, TypeFloat);
  EXPECT_EQ(PayloadFloat(v), 0.1f);
  EXPECT_EQ(v.value[4], 0) << "a float uses the first 4 bytes only";
  ParseValue(u"-Infinity", v, TypeDouble);
  EXPECT_EQ(PayloadDouble(v), -std::numeric_limits<double>::infinity());
  // Text without a number is not null but a present 0.
  ParseValue(u"abc", v, TypeDouble);
  EXPECT_EQ(v.state, StatusPresent);
  EXPECT_EQ(PayloadDouble(v), 0.0);
}

TEST(ParseValue, text_keeps_the_whole_untrimmed_text_and_its_length) {
  FieldValue v;
  EXPECT_EQ(ParseValue(u"  a,b  ", v, TypeText), u"  a,b  ");
  EXPECT_EQ(v.state, StatusPresent);
  EXPECT_EQ(PayloadInt32(v), 0);
  // The first four bytes stay 0 and the next four hold the length: two blanks, three characters
  // and two blanks make 7.
  EXPECT_EQ(PayloadHighWord(v), 7u);
  EXPECT_EQ(ParseValue(u"", v, TypeText), u"");
  EXPECT_EQ(v.state, StatusPresent) << "the empty text is a present text";
  EXPECT_EQ(PayloadHighWord(v), 0u);
}

TEST(ParseValue, blobs_and_unknown_codes_stay_present_with_payload_zero) {
  for (FieldType t : {TypeBlob, TypeLargeObject, FieldType{0}, TypeExpression}) {
    FieldValue v;
    // Starting from nonzero bytes shows that the payload is really cleared.
    v.value.fill(1);
    ParseValue(u"123", v, t);
    EXPECT_EQ(v.state, StatusPresent);
    EXPECT_EQ(PayloadInt64(v), 0);
  }
}

// Pure times are written as At(0, 1, 1, ...), because that day is day 0 and adds no seconds.
DateValue At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return EncodeDateTime(year, month, day, hour, minute, second);
}

struct DateCase {
  std::u16string text;
  ValueStatus state;
  DateValue expected;
  const char* why;
};

TEST(ParseValue, dates_by_layout) {
  // The trimmed text is first tried as a raw count, which must be written just as the number
  // prints; that rules out 007, -0 and +5. Otherwise its length picks the layout: 5 for hours and
  // minutes, 8 for a time or a short date, 10 for a date, and 14, 16, 17 or 19 for both together.
  // With 8 characters a colon in third place means a time, and so do fields that cannot be day and
  // month: 13.13.16 becomes 13:13:16.
  const DateCase cases[] = {
      {u"03.10.2016 12:34:56", StatusPresent, 63642630896LL, "full date and time"},
      {u"12:30", StatusPresent, 45000, "pure time"},
      {u"12:05:00", StatusPresent, At(0, 1, 1, 12, 5, 0), "third character is a colon"},
      {u"12.05.16", StatusPresent, At(2016, 5, 12), "two-digit year"},
      {u"00.05.16", StatusPresent, At(0, 1, 1, 0, 5, 16), "first field 0 makes a time"},
      {u"13.13.16", StatusPresent, At(0, 1, 1, 13, 13, 16), "second field above 12 makes a time"},
      {u"01.00.16", StatusPresent, At(0, 1, 1, 1, 0, 16), "second field 0 makes a time"},
      {u"31.12.2016 23:59", StatusPresent, At(2016, 12, 31, 23, 59, 0), "no seconds"},
      {u"31.12.16 23:59:58", StatusPresent, At(2016, 12, 31, 23, 59, 58), "17 characters"},
      {u"31.12.16 23:59", StatusPresent, At(2016, 12, 31, 23, 59, 0), "14 characters"},
      {u"31.02.2015", StatusPresent, At(2015, 3, 3), "day not checked against the month"},
      {u"03/10/2016", StatusPresent, At(2016, 10, 3), "separators are not checked"},
      {u"00.00.2016", StatusPresent, 0, "day or month 0 keeps only the time"},
      {u"12345678", StatusPresent, 12345678, "raw second count comes first"},
      {u"0", StatusPresent, 0, "raw zero"},
      {u"-5", StatusPresent, -5, "raw negative count"},
      {u" 86400 ", StatusPresent, 86400, "trimmed raw count"},
      {u"24:00", StatusNull, 0, "hour out of range"},
      {u"10:60", StatusNull, 0, "minute out of range"},
      {u"32.01.2016", StatusNull, 0, "day out of range"},
      {u"01.13.2016", StatusNull, 0, "month out of range"},
      {u"+5", StatusNull, 0, "not a raw count and no layout"},
      {u"007", StatusNull, 0, "leading zeros are no raw count"},
      {u"-0", StatusNull, 0, "minus zero is no raw count"},
      {u"abc", StatusNull, 0, "unknown length"},
      {u"", StatusNull, 0, "empty"},
      {u"2016-10-03", StatusNull, 0, "fields holding other than digits are null"},
      {u"1.2.2016", StatusNull, 0, "8 characters whose fields are not digits"},
      {u"1.2.2016 12:00", StatusNull, 0, "14 characters whose fields are not digits"},
      {u"+1.10.2016", StatusNull, 0, "a sign is no digit"},
      {u" 3.10.2016", StatusNull, 0, "after trimming the length is 9"},
  };
  // Days are only held to 31, whatever the month, so 31.02.2015 runs on: 30 days after February 1
  // is March 3 in a common year.
  for (const auto& c : cases) {
    FieldValue v;
    ParseValue(c.text, v, TypeDate);
    EXPECT_EQ(v.state, c.state) << Narrow(c.text) << ": " << c.why;
    // A null value is judged by its state alone; its payload is left open.
    if (c.state == StatusPresent) {
      EXPECT_EQ(PayloadInt64(v), c.expected) << Narrow(c.text) << ": " << c.why;
    }
  }
}

}  // namespace
