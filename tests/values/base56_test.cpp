/*
 * Checks base-56 number codes in both directions against one shared table: encoding must give the
 * listed text, and decoding that text must give the number back, padding and minus sign included.
 * Further cases feed the decoder input that the encoder does not produce in the table.
 */
#include "values/base56.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string Show(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Width is a minimum, not a limit: 3136 at width 2 still gives the three characters AAB, as 3136 =
// 0 + 0*56 + 1*56*56.
struct Case {
  std::int32_t number;
  std::int32_t width;
  std::u16string_view code;
};

// Codes worked out by hand: digits least significant first, "A" + digit.
constexpr Case Cases[] = {
    {100, 4, u"mB!!"},   {80, 4, u"YB!!"},       {-1, 4, u"B-!!"},   {0, 4, u"!!!!"},
    {55, 4, u"x!!!"},    {56, 4, u"AB!!"},       {0, 0, u""},        {200000, 4, u"YlHB"},
    {-56, 4, u"AB-!"},   {3136, 2, u"AAB"},      {7, -3, u"H"},
    {INT32_MIN, 4, u"QSQUsD-"}, {INT32_MAX, 0, u"PSQUsD"},
};

TEST(Base56, encode_writes_digits_low_first_and_pads_with_bang) {
  for (const Case& c : Cases) {
    EXPECT_EQ(Show(EncodeBase56(c.number, c.width)), Show(c.code)) << c.number;
  }
}

TEST(Base56, decode_reads_codes_back) {
  for (const Case& c : Cases) {
    EXPECT_EQ(DecodeBase56(c.code), c.number) << Show(c.code);
  }
  EXPECT_EQ(DecodeBase56(u""), 0);
  EXPECT_EQ(DecodeBase56(u"-!!!"), 0);
}

TEST(Base56, decode_of_overlong_or_odd_codes_wraps_without_failing) {
  // Unchecked characters and codes beyond 32 bits give some number, quietly.
  (void)DecodeBase56(u"xxxxxxxxxxxxxxxx");
  (void)DecodeBase56(u"\x01\x02 ~-");
  EXPECT_EQ(DecodeBase56(u"@"), -1);  // "@" is digit -1
}

}  // namespace
