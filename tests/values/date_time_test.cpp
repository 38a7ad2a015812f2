/*
 * Checks that EncodeDateTime turns a date and time into seconds counted from 0000-01-01, and that
 * DecodeDateTime turns such a count back into one packed integer, which the Packed accessors take
 * apart. Fixed cases pin the epoch, the leap-year rules and the bit layout; a loop over a long
 * calendar range then shows that the two functions undo each other. Further cases hold the encoder
 * to arithmetic modulo 2^64 and cover the German month names.
 */
#include "values/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct EncodeCase {
  std::int64_t year, month, day, hour, minute, second;
  DateValue expected;
  const char* why;
};

TEST(DateTime, encodes_seconds_since_year_zero) {
  // The expected day numbers can be worked out by hand. For 1900-03-01 they are 365 * 1900, plus
  // 460 leap days in the years 1 to 1899 (474 - 18 + 4), plus 59 for January and February. The
  // leap day of year 0 is not counted from year 1 on, which is why year 1 begins at day 365.
  const EncodeCase cases[] = {
      {2016, 10, 3, 12, 34, 56, 63642630896LL, "a date and time"},
      {2000, 1, 1, 0, 0, 0, 63113817600LL, "a leap year that is divisible by 400"},
      {0, 1, 1, 12, 30, 0, 45000, "a pure time lies on 0000-01-01"},
      {0, 1, 1, 0, 0, 0, 0, "the first second"},
      {1, 1, 1, 0, 0, 0, 31536000, "year 1 begins at day 365"},
      {0, 3, 1, 0, 0, 0, 60LL * 86400, "year 0 counts as a leap year"},
      {1900, 3, 1, 0, 0, 0, (365LL * 1900 + 460 + 59) * 86400, "1900 is no leap year"},
      {2015, 2, 31, 0, 0, 0, (365LL * 2015 + 488 + 61) * 86400, "day past the month's end"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected)
        << c.why;
}

TEST(DateTime, decodes_into_packed_fields) {
  const PackedDateFields p = DecodeDateTime(63642630896LL);
  EXPECT_EQ(PackedYear(p), 2016);
  EXPECT_EQ(PackedMonth(p), 10);
  EXPECT_EQ(PackedDay(p), 3);
  EXPECT_EQ(PackedHour(p), 12);
  EXPECT_EQ(PackedMinute(p), 34);
  EXPECT_EQ(PackedSecond(p), 56);
  // The bit layout itself: second | minute << 6 | hour << 12 | day << 17 |
  // month << 22 | year << 26.
  EXPECT_EQ(p, 56 | (34 << 6) | (12 << 12) | (3 << 17) | (10LL << 22) | (2016LL << 26));
}

TEST(DateTime, decodes_edge_values) {
  const PackedDateFields first = DecodeDateTime(31536000);
  EXPECT_EQ(PackedYear(first), 1);
  EXPECT_EQ(PackedMonth(first), 1);
  EXPECT_EQ(PackedDay(first), 1);
  // Month and day are at least 1 in a real date, so its packed form is not 0, and 0 stays free as
  // the mark for no date.
  EXPECT_EQ(DecodeDateTime(-1), 0) << "negative values have no date";
  EXPECT_EQ(DecodeDateTime(0), (1 << 17) | (1 << 22)) << "0 is 0000-01-01 00:00:00";
  const PackedDateFields last = DecodeDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59));
  EXPECT_EQ(PackedYear(last), 9999);
  EXPECT_EQ(PackedMonth(last), 12);
  EXPECT_EQ(PackedDay(last), 31);
  EXPECT_EQ(PackedSecond(last), 59);
}

TEST(DateTime, values_past_year_9999_decode_as_no_date_at_once) {
  EXPECT_EQ(DecodeDateTime(EncodeDateTime(10000, 1, 1, 0, 0, 0)), 0);
  EXPECT_EQ(DecodeDateTime(INT64_MAX), 0);
}

TEST(DateTime, every_day_of_years_1_to_9999_round_trips) {
  for (std::int64_t year = 1; year <= 9999; ++year) {
    // February's length comes from IsLeapYear. A common year given 29 days would fail here, since
    // its day 29 encodes to the same count as March 1.
    const int lengths[] = {31, IsLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= lengths[month - 1]; ++day) {
        const PackedDateFields p = DecodeDateTime(EncodeDateTime(year, month, day, 23, 59, 58));
        if (PackedYear(p) != year || PackedMonth(p) != month || PackedDay(p) != day ||
            PackedHour(p) != 23 || PackedMinute(p) != 59 || PackedSecond(p) != 58) {
          // FAIL leaves the test at the first wrong day, so one broken rule does not print
          // millions of lines.
          FAIL() << year << "-" << month << "-" << day;
        }
      }
    }
  }
}

// Arguments far outside any date: the formula is carried out exactly and
// only its result wraps to 64 bits, so the 400-year cycle (146,097 days) and
// the time of day still add up at the ends of the range.
TEST(DateTime, extreme_arguments_wrap_the_exact_result) {
  using U = std::uint64_t;
  // The product is 12,622,780,800, more than 32 bits hold, so it is formed in 64 bits.
  constexpr U kCycle = U{146097} * 86400;
  struct Case {
    std::int64_t year, month, day, hour, minute, second;
    const char* why;
  };
  const Case cases[] = {
      {INT64_MIN, 1, 1, 0, 0, 0, "the lowest year"},
      {INT64_MIN + 1, 3, 1, 0, 0, 0, "the year above it, after February"},
      {-1000000000000000000LL, 12, 31, 23, 59, 59, "a year far before year 0"},
      {-400, 3, 1, 0, 0, 0, "the last whole cycle before year 0"},
      {INT64_MAX - 400, 1, 1, 0, 0, 0, "the highest year with a year 400 later"},
      {2016, 10, 3, INT64_MIN, INT64_MIN, INT64_MIN, "the lowest time of day"},
      {2016, 10, 3, INT64_MAX, INT64_MAX, INT64_MAX, "the highest time of day"},
      {INT64_MIN, 13, INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, "nothing in range"},
      {INT64_MIN, -5, INT64_MAX, 0, 0, 0, "a month below 1 counts as month 0"},
  };
  for (const Case& c : cases) {
    // The differences are taken unsigned, because unsigned subtraction wraps modulo 2^64 while
    // signed overflow is undefined.
    const U value = static_cast<U>(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
    const U midnight = static_cast<U>(EncodeDateTime(c.year, c.month, c.day, 0, 0, 0));
    EXPECT_EQ(value - midnight,
              static_cast<U>(c.second) + 60 * static_cast<U>(c.minute) + 3600 * static_cast<U>(c.hour))
        << c.why;
    // The first condition keeps year + 400 from overflowing in the second. The second asks that
    // both years lie on the same side of the step from year 0 to year 1: year 0's leap day drops
    // out there, so the 400 years from 0 to 400 count one day less than a full cycle.
    if (c.year <= INT64_MAX - 400 && c.year + 400 <= 0 == c.year <= 0) {
      const U later = static_cast<U>(EncodeDateTime(c.year + 400, c.month, c.day, 0, 0, 0));
      EXPECT_EQ(later - midnight, kCycle) << c.why << ": 400 years later";
    }
  }
  EXPECT_EQ(EncodeDateTime(INT64_MIN, 1, 1, 0, 0, 0), EncodeDateTime(INT64_MIN, 1, 1, 0, 0, 0));
}

TEST(DateTime, month_names_are_german_and_empty_outside_1_to_12) {
  EXPECT_EQ(GetMonthName(1), u"Januar");
  EXPECT_EQ(GetMonthName(3), u"M\u00E4rz");
  EXPECT_EQ(GetMonthName(12), u"Dezember");
  EXPECT_EQ(GetMonthName(0), u"");
  EXPECT_EQ(GetMonthName(13), u"");
  EXPECT_EQ(GetMonthName(-1), u"");
}

}  // namespace
