// The literal classifier: each kind of value text with the FieldValue it
// fills and the text it returns.

#include <gtest/gtest.h>

#include "formula/condition_literal.h"
#include "platform/core/clock.h"
#include "values/parse_value.h"
#include "values/utf8.h"

namespace {

// A table of literal texts is run through the classifier, and each result is compared in four
// parts: type, state, the whole payload and the returned text. Texts and column names keep their
// lengths in the payload, which Pair builds for the expected side. Expected dates come from
// ParseValue, so those cases check that classifier and value parser agree and not what number a
// date has. The cases that depend on the time of day run on a clock set by hand.
struct LiteralCase {
  std::u16string text;
  FieldType defaultType;
  FieldType type;
  int state;
  std::int64_t value;  // the whole 8 payload bytes
  std::u16string returned;
  const char* why;
};

// The high half holds the length of a text or of a column name, the low half that of a table name.
// For p.price the returned text is "pprice" with Pair(1, 5): the first 1 character is the table,
// the next 5 are the column. Pair(0, 3) is 3 * 2^32 = 12884901888.
std::int64_t Pair(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// The parser's state is not checked here, so use it only with texts that ParseValue can read.
std::int64_t DateSeconds(std::u16string_view text) {
  FieldValue v;
  ParseValue(text, v, TypeDate);
  return PayloadInt64(v);
}

// Two numbers worth tracing: 300 in 8 bits leaves 300 - 256 = 44, and 42 in a column with two
// decimals is stored as 42 * 100 = 4200.
TEST(ConditionLiteral, each_kind_fills_its_value_and_text) {
  const LiteralCase cases[] = {
      {u"\"abc\"", 0, TypeText, 1, Pair(0, 3), u"abc", "double quotes"},
      {u"'abc'", 0, TypeText, 1, Pair(0, 3), u"abc", "apostrophes: the same text"},
      {u"  'a b'  ", 0, TypeText, 1, Pair(0, 3), u"a b", "trimmed first, blanks inside kept"},
      {u"'abc", 0, TypeText, 1, Pair(0, 2), u"ab", "the last character goes whatever it is"},
      {u"#01.02.2016#", 0, TypeDate, 1, DateSeconds(u"01.02.2016"), u"", "a date"},
      {u"#10:30#", 0, TypeDate, 1, DateSeconds(u"10:30"), u"", "a time"},
      {u"#32.01.2016#", 0, TypeDate, 0, 0, u"", "an invalid date is state 0"},
      {u"#2016-01-01#", 0, TypeExpression, 1, Pair(0, 12), u"#2016-01-01#", "a \"-\" makes an expression"},
      {u"-5", 5, TypeExpression, 1, Pair(0, 2), u"-5", "a negative number is an expression"},
      {u"3*2", 5, TypeExpression, 1, Pair(0, 3), u"3*2", "an expression"},
      {u" (a) ", 5, TypeExpression, 1, Pair(0, 3), u"(a)", "trimmed"},
      {u"NULL", 5, 5, 0, 0, u"", "null of the default type"},
      {u"null", 10, 10, 0, 0, u"", "any case"},
      {u"[Unit Price]", 0, TypeColumnRef, 2, Pair(0, 10), u"unit price", "a bracketed column"},
      {u"Price", 0, TypeColumnRef, 2, Pair(0, 5), u"price", "a word is a column"},
      {u"p.price", 0, TypeColumnRef, 2, Pair(1, 5), u"pprice", "table part then column part"},
      {u"[t].[c]", 0, TypeColumnRef, 2, Pair(1, 1), u"tc", "both parts bracketed"},
      {u"[a.b]", 0, TypeColumnRef, 2, Pair(0, 3), u"a.b", "a point inside brackets is part of the name"},
      {u"12", 5, TypeInt32, 1, 12, u"", "a number of the default type"},
      {u"12", 12, TypeInt32, 1, 12, u"", "an auto-number literal is a 32-bit integer"},
      {u"300", 2, 2, 1, 44, u"", "an 8-bit integer wraps"},
      {u"42", 14, 14, 1, 4200, u"", "a fixed decimal"},
      {u"_x", 6, 6, 1, 0, u"", "a name beginning with _ is no column"},
      {u"7", 10, 10, 1, 0, u"", "a number for a text column: type and state only"},
  };
  for (const LiteralCase& c : cases) {
    FieldValue v;
    // Filling the payload with a pattern shows up bytes the classifier leaves unset. The cases
    // expecting 0, such as the nulls, pass only if all eight bytes were really cleared.
    v.value.fill(0xAB);
    const std::u16string returned = ParseConditionLiteral(c.text, c.defaultType, v);
    EXPECT_EQ(v.type, c.type) << c.why;
    EXPECT_EQ(int(v.state), c.state) << c.why;
    EXPECT_EQ(PayloadInt64(v), c.value) << c.why;
    EXPECT_EQ(ToUtf8(returned), ToUtf8(c.returned)) << c.why;
  }
}

// The comma is the decimal sign here. 1.5 has an exact binary form, so comparing with EXPECT_EQ is
// sound.
TEST(ConditionLiteral, a_double_default_parses_a_double) {
  FieldValue v;
  ParseConditionLiteral(u"1,5", TypeDouble, v);
  EXPECT_EQ(v.type, TypeDouble);
  EXPECT_EQ(PayloadDouble(v), 1.5);
}

// The three words win over the default type: 5 is passed, yet the result is a date. They also win
// over the rule that a bare word is a column. The manual clock holds for the whole process, so the
// real one is restored at the end, and the checks in between are EXPECTs, which do not leave the
// test early.
TEST(ConditionLiteral, now_date_and_time_read_the_local_clock) {
  platform::UseManualLocalTime({2016, 2, 1, 13, 45, 30});
  struct ClockCase {
    std::u16string text;
    std::u16string dateText;
  } cases[] = {
      {u"Now", u"01.02.2016 13:45:30"},
      {u"DATE", u"01.02.2016"},
      {u"time", u"13:45:30"},
  };
  for (const ClockCase& c : cases) {
    FieldValue v;
    EXPECT_EQ(ParseConditionLiteral(c.text, 5, v), u"");
    EXPECT_EQ(v.type, TypeDate) << ToUtf8(c.text);
    EXPECT_EQ(v.state, StatusPresent) << ToUtf8(c.text);
    EXPECT_EQ(PayloadInt64(v), DateSeconds(c.dateText)) << ToUtf8(c.text);
  }
  EXPECT_EQ(LocalNowText(), u"01.02.2016 13:45:30");
  platform::UseRealLocalTime();
}

}  // namespace
