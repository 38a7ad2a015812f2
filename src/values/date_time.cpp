#include "values/date_time.h"

#include <string_view>

namespace {

// (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400, dividing towards 0.
// For the lowest year, year - 1 has no int64 form: a year at or below 0
// divides the magnitude 1 - year, which an unsigned value always holds.
std::int64_t LeapYearsBefore(std::int64_t year) {
  if (year == 0) return 0;
  if (year > 0) {
    const std::int64_t y = year - 1;
    return y / 4 - y / 100 + y / 400;
  }
  const std::uint64_t magnitude = 1 - static_cast<std::uint64_t>(year);
  return static_cast<std::int64_t>(magnitude / 100) - static_cast<std::int64_t>(magnitude / 4) -
         static_cast<std::int64_t>(magnitude / 400);
}

std::int64_t YearStart(std::int64_t year) { return 365 * year + LeapYearsBefore(year); }

// First day count that lies past the year 9999; such values have no date.
constexpr std::int64_t kDaysPastLastYear = 365 * 10000LL + (9999 / 4 - 9999 / 100 + 9999 / 400);

constexpr std::array<std::u16string_view, 12> kMonthNames = {
    u"Januar", u"Februar", u"M\u00E4rz",  u"April",   u"Mai",      u"Juni",
    u"Juli",   u"August",  u"September", u"Oktober", u"November", u"Dezember"};

}  // namespace

bool IsLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

DateValue EncodeDateTime(std::int64_t year, std::int64_t month, std::int64_t day,
                         std::int64_t hour, std::int64_t minute, std::int64_t second) {
  if (month < 0 || month > 12) month = 0;
  // Unsigned so that absurd inputs wrap instead of overflowing.
  using U = std::uint64_t;
  const auto u = [](std::int64_t x) { return static_cast<U>(x); };
  U result = u(second) + 60 * u(minute) + 3600 * u(hour) +
             86400 * (u(day) + u(DaysBeforeMonth[month]) - 1) +
             86400 * (365 * u(year) + u(LeapYearsBefore(year)));
  if (month > 2 && IsLeapYear(year)) result += 86400;
  return static_cast<DateValue>(result);
}

PackedDateFields DecodeDateTime(DateValue v) {
  if (v < 0) return 0;
  const std::int64_t second = v % 60;
  const std::int64_t minute = (v / 60) % 60;
  const std::int64_t hour = (v / 3600) % 24;
  const std::int64_t days = v / 86400;
  if (days >= kDaysPastLastYear) return 0;

  // days / 365 is never below the true year.
  const std::int64_t estimate = days / 365;
  std::int64_t year = 0;
  std::int64_t dayOfYear = 0;
  if (estimate > 1350) {
    year = estimate - 8;
    dayOfYear = days - YearStart(year);
    while (dayOfYear >= 365 + (IsLeapYear(year) ? 1 : 0)) {
      ++year;
      dayOfYear = days - YearStart(year);
    }
  } else {
    year = estimate;
    dayOfYear = days - YearStart(year);
    while (dayOfYear < 0) {
      --year;
      dayOfYear = days - YearStart(year);
    }
  }

  const bool leap = IsLeapYear(year);
  for (int m = 12; m >= 1; --m) {
    const std::int64_t before = DaysBeforeMonth[m] + ((leap && m > 2) ? 1 : 0);
    if (dayOfYear >= before) {
      const std::int64_t day = dayOfYear - before + 1;
      return second | (minute << 6) | (hour << 12) | (day << 17) |
             (static_cast<std::int64_t>(m) << 22) | (year << 26);
    }
  }
  return 0;
}

std::u16string GetMonthName(std::int64_t month) {
  if (month < 1 || month > 12) return {};
  return std::u16string(kMonthNames[static_cast<std::size_t>(month - 1)]);
}
