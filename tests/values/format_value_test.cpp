/*
 * Feeds stored values and display masks to FormatValue and compares the text it returns. The state
 * of a value decides first, then its type. Masks with f: shape fixed decimals, doubles and floats,
 * masks with d: shape dates, and a mask of the other kind leaves the default form. Check runs the
 * tables of cases, while tests that change one value step by step call FormatValue directly.
 */
#include "values/format_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "values/date_time.h"
#include "values/number_text.h"
#include "value_builders.h"

namespace {

// Each code unit outside ASCII becomes one '?', so the printed text keeps its length.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

struct Case {
  FieldValue value;
  std::u16string mask;
  std::u16string expected;
  const char* why;
};


template <std::size_t N>
void Check(const Case (&cases)[N]) {
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(FormatValue(c.value, u"", c.mask)), Narrow(c.expected))
        << "mask \"" << Narrow(c.mask) << "\": " << c.why;
}

TEST(FormatValue, fixed_decimals) {
  // The payload is the number scaled by the type's decimals: 12500 with three decimals is 12.5. A
  // mask then cuts or fills the decimals without rounding, so 12345 is 12.345 and f:#.# makes it
  // 12.3.
  const Case cases[] = {
      {Fixed(TypeFixed3, 12500), u"", u"12.5", "trailing zeros removed"},
      {Fixed(TypeFixed3, 12500), u"f:0,0", u"12,5", "decimal comma"},
      {Fixed(TypeFixed3, 12500), u"f:#.##", u"12.50", "two decimals, integer width ignored"},
      {Fixed(TypeFixed3, 12345), u"f:#.#", u"12.3", "surplus decimals cut, not rounded"},
      {Fixed(TypeFixed3, 12345), u"f:0.#####", u"12.34500", "missing decimals filled"},
      {Fixed(TypeFixed3, 7), u"", u"0.007", "padded to one integer digit"},
      {Fixed(TypeFixed3, -1000), u"", u"-1", "point removed when no decimal is left"},
      {Fixed(TypeFixed3, 0), u"", u"0", "zero"},
      {Fixed(TypeFixed3, -7), u"f:,", u"-0,007", "«f:,» means free width and decimals with comma"},
      {Fixed(TypeFixed2, 150), u"d:%DD", u"1.5", "a date mask leaves the number unformatted"},
      {Fixed(TypeFixed8, INT64_MIN), u"", u"-92233720368.54775808", "the smallest stored value"},
  };
  Check(cases);
}

TEST(FormatValue, negative_fixed_decimal_formats_alike_twice) {
  // Formatting must leave the value as it was, sign included, or a second call would show
  // something else; hence the payload is read again at the end.
  const FieldValue v = Fixed(TypeFixed2, -1234);
  const std::u16string first = FormatValue(v, u"", u"f:0,0");
  EXPECT_EQ(FormatValue(v, u"", u"f:0,0"), first);
  EXPECT_EQ(first, u"-12,34");
  EXPECT_EQ(PayloadInt64(v), -1234);
}

TEST(FormatValue, doubles_with_masks) {
  // The number of # before the separator is the integer width and the number after it the
  // decimals; a 0 leaves that part free. The width includes the sign, so -12 in five places is
  // -0012. 1234 does not fit in two places, so both are filled with #, while the decimals are
  // still shown.
  const Case cases[] = {
      {Double(1234.5), u"f:######.##", u"001234.50", "padded integer part"},
      {Double(1234.5), u"f:##.##", u"##.50", "too wide for the width"},
      {Double(1234.5), u"f:,##", u",50", "width 0 drops the integer part"},
      {Double(1234.5), u"##.#", u"##.5", "a mask without f: is read as one"},
      {Double(-12), u"f:#####.0", u"-0012", "the sign stays in front of the padding"},
      {Double(1234.5), u"F:0,0", u"1234,5", "marker in either case"},
      {Double(1234.5), u"f:0.0 trailing words", u"1234.5", "text after the first blank ignored"},
      {Double(1234.5), u"f:", u"1234.5", "nothing after f:"},
      {Double(1234.5), u"f:.", u"1234.5", "«f:.» means free width and decimals"},
      {Double(1234.5), u"d:%DD", u"1234.5", "a date mask leaves the number unformatted"},
      {Double(2.0), u"f:0.###", u"2.000", "decimals filled"},
      {Double(1.5), u"", u"1.5", "no mask"},
      {Double(2.0), u"", u"2", "no point left"},
      {Double(0.3333333333333), u"", u"0.3333333333", "10 decimals"},
      {Double(0.12345678905), u"", u"0.1234567891", "rounded to the nearest"},
      {Double(-0.0), u"", u"0", "negative zero"},
      {Double(-0.00000000001), u"", u"0", "rounds to a negative zero"},
      {Double(1e20), u"", u"100000000000000000000", "no exponent"},
      {Double(std::numeric_limits<double>::infinity()), u"", u"+Infinity", "infinity"},
      {Double(-std::numeric_limits<double>::infinity()), u"", u"-Infinity", "negative infinity"},
      {Double(std::numeric_limits<double>::quiet_NaN()), u"", u"NaN", "NaN"},
  };
  Check(cases);
}

TEST(FormatValue, floats_show_the_shortest_text_that_reads_back) {
  // 0.7f widened to double is about 0.69999999, and cutting that would show 0.6. So the shortest
  // text that identifies the float is made first and the mask works on it: 9.99 with one decimal
  // is cut to 9.9.
  const Case cases[] = {
      {Float(0.7f), u"", u"0.7", "not 0.6"},
      {Float(9.99f), u"", u"9.99", "not 9.98"},
      {Float(0.1f), u"", u"0.1", "no noise digits"},
      {Float(1234567.0f), u"", u"1234567", "integer float"},
      {Float(3.0f), u"f:0.##", u"3.00", "the mask applies after"},
      {Float(9.99f), u"f:#,#", u"9,9", "cut, not rounded, with comma"},
      {Float(0.00001234567f), u"", u"0.0000123457", "more than 10 decimals round to 10"},
      {Float(-0.0f), u"", u"0", "negative zero"},
  };
  Check(cases);
}

TEST(FormatValue, float_text_reads_back_to_the_same_float) {
  // These values need no more than ten decimals, so the limit on decimals does not spoil the round
  // trip. 3.4028235e38f is the largest finite float, and 16777216 is 2^24, above which floats skip
  // integers.
  for (float f : {0.7f, 9.99f, 1.1f, 123.456f, 3.4028235e38f, 1e-3f, 0.3f, 16777216.0f}) {
    const std::u16string text = FormatFloatText(f);
    EXPECT_EQ(ParseFloatText(text, true), static_cast<double>(f)) << Narrow(text);
  }
}

TEST(FormatValue, dates) {
  const DateValue stamp = EncodeDateTime(2016, 10, 3, 12, 34, 56);
  // 45000 seconds lie on day 0, so only the time is shown; at midnight only the date is. The
  // packed fields for -1 are all 0, which gives 00.00.0000.
  const Case cases[] = {
      {Date(stamp), u"", u"03.10.2016 12:34:56", "date and time"},
      {Date(stamp), u"d:%DD. %MMMM %YYYY", u"03. Oktober 2016", "month name"},
      {Date(stamp), u"%yy-%mm-%dd", u"16-10-03", "a mask without d: is read as one; any case"},
      {Date(stamp), u"d:%HH:%II:%SS", u"12:34:56", "time placeholders"},
      {Date(stamp), u"d:x", u"03.10.2016 12:34:56", "one character after d: gives the default"},
      {Date(stamp), u"f:##", u"03.10.2016 12:34:56", "a number mask leaves the date alone"},
      {Date(EncodeDateTime(2016, 10, 3, 0, 0, 0)), u"", u"03.10.2016", "midnight shows the date alone"},
      {Date(45000), u"", u"12:30:00", "a pure time"},
      {Date(-1), u"", u"00.00.0000", "negative values have no date"},
      {Date(EncodeDateTime(2016, 3, 1, 0, 0, 0)), u"d:%MMMM", u"M\u00E4rz", "umlaut in a month"},
  };
  Check(cases);
}

TEST(FormatValue, states_and_types_without_a_number_form) {
  FieldValue v;
  v.type = TypeInt32;
  // The payload stays 5 through the state changes below, so the number shows again as soon as the
  // state is present.
  SetPayloadInt32(v, 5);
  v.state = StatusNull;
  EXPECT_EQ(FormatValue(v, u"", u""), u"");
  v.state = StatusNoRecord;
  EXPECT_EQ(FormatValue(v, u"", u""), u"### Gel\u00F6scht ###");
  v.state = static_cast<ValueStatus>(7);
  EXPECT_EQ(FormatValue(v, u"", u""), u"unbekannter status");
  v.state = StatusPresent;
  EXPECT_EQ(FormatValue(v, u"", u"f:###"), u"5") << "masks do not apply to integers";
  v.type = TypeInt8;
  // All 8 bytes are written, but TypeInt8 reads the first alone, and 0xFF is -1 as a signed byte.
  SetPayloadInt64(v, 0xFF);
  EXPECT_EQ(FormatValue(v, u"", u""), u"-1");
  v.type = TypeText;
  EXPECT_EQ(FormatValue(v, u"Hallo", u"f:##"), u"Hallo");
  v.type = TypeBlob;
  EXPECT_EQ(FormatValue(v, u"", u""), u"* BLOb *");
  v.type = TypeLargeObject;
  EXPECT_EQ(FormatValue(v, u"", u""), u"* BLOb *");
  for (FieldType t : {FieldType{0}, FieldType{1}, TypeExpression, TypeColumnRef}) {
    v.type = t;
    EXPECT_EQ(FormatValue(v, u"", u""), u"### Fehler ###");
  }
  v.state = StatusNull;
  EXPECT_EQ(FormatValue(v, u"", u""), u"") << "the state decides first";
}

}  // namespace
