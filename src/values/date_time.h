#pragma once
// Date arithmetic in seconds. A `DateValue` counts seconds since
// 0000-01-01 00:00:00 in the Gregorian calendar carried back to year 0, with
// no time zone; a pure time of day lies on 0000-01-01 (0 to 86,399). Year 0
// counts as a leap year of 366 days while year 1 begins at day 365, so
// 0000-12-31 and 0001-01-01 share that day.

#include <array>
#include <cstdint>
#include <string>

using DateValue = std::int64_t;

// Bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month,
// 26-39 year; 0 means no date.
using PackedDateFields = std::int64_t;

// Days before each month of a non-leap year, with an unused entry for month 0.
inline constexpr std::array<std::int16_t, 13> DaysBeforeMonth = {
    0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(std::int64_t year);

// Month outside 0-12 counts as month 0. Any other argument is taken as it
// is: the formula is carried out exactly and a result beyond the range of
// int64 wraps, instead of overflowing, for every argument down to INT64_MIN.
DateValue EncodeDateTime(std::int64_t year, std::int64_t month, std::int64_t day,
                         std::int64_t hour, std::int64_t minute, std::int64_t second);

// Negative values and values past the year 9999 give 0 (no date).
PackedDateFields DecodeDateTime(DateValue v);

constexpr int PackedSecond(PackedDateFields p) { return static_cast<int>(p & 63); }
constexpr int PackedMinute(PackedDateFields p) { return static_cast<int>((p >> 6) & 63); }
constexpr int PackedHour(PackedDateFields p) { return static_cast<int>((p >> 12) & 31); }
constexpr int PackedDay(PackedDateFields p) { return static_cast<int>((p >> 17) & 31); }
constexpr int PackedMonth(PackedDateFields p) { return static_cast<int>((p >> 22) & 15); }
constexpr int PackedYear(PackedDateFields p) { return static_cast<int>((p >> 26) & 16383); }

// "Januar" .. "Dezember" for 1 to 12, the empty text otherwise.
std::u16string GetMonthName(std::int64_t month);
