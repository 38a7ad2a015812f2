#include "values/parse_value.h"

#include <algorithm>
#include <cstdint>

#include "values/date_time.h"
#include "values/number_text.h"

namespace {

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

// One field of a date layout: 1-based position and width. Only digits make a
// field; anything else marks the whole text unreadable, and the date null:
// a guessed date would be stored and compared as if it were the one meant.
bool ReadDateField(std::u16string_view text, std::size_t position, std::size_t width,
                   std::int64_t& out) {
  if (position == 0) {
    out = 0;
    return true;
  }
  const std::u16string_view field = text.substr(position - 1, width);
  if (field.size() != width) return false;
  for (char16_t c : field)
    if (c < u'0' || c > u'9') return false;
  out = ParseIntegerText(field);
  return true;
}

// Positions (1-based, 0 = field absent) and widths of one layout, in the
// order day, month, year, hour, minute, second.
struct DateLayout {
  std::size_t length;
  std::size_t day, month, year, yearWidth, hour, minute, second;
};

constexpr DateLayout kDateLayouts[] = {
    // length day month year width hour minute second
    {19, 1, 4, 7, 4, 12, 15, 18},  // DD.MM.YYYY HH:II:SS
    {17, 1, 4, 7, 2, 10, 13, 16},  // DD.MM.YY HH:II:SS
    {16, 1, 4, 7, 4, 12, 15, 0},   // DD.MM.YYYY HH:II
    {14, 1, 4, 7, 2, 10, 13, 0},   // DD.MM.YY HH:II
    {10, 1, 4, 7, 4, 0, 0, 0},     // DD.MM.YYYY
    {8, 1, 4, 7, 2, 0, 0, 0},      // DD.MM.YY
    {8, 0, 0, 0, 0, 1, 4, 7},      // HH:II:SS
    {5, 0, 0, 0, 0, 1, 4, 0},      // HH:II
};

void ParseDate(std::u16string_view text, FieldValue& value) {
  const std::int64_t raw = ParseIntegerText(text);
  if (text == FormatIntegerText(raw)) {
    SetPayloadInt64(value, raw);
    return;
  }

  const DateLayout* layout = nullptr;
  if (text.size() == 8) {
    // Either DD.MM.YY or HH:II:SS; fields 1-2 and 4-5 sit alike in both.
    std::int64_t first = 0, second = 0;
    if (!ReadDateField(text, 1, 2, first) || !ReadDateField(text, 4, 2, second)) {
      value.state = StatusNull;
      return;
    }
    const bool isTime = first == 0 || second == 0 || second > 12 || text[2] == u':';
    layout = isTime ? &kDateLayouts[6] : &kDateLayouts[5];
  } else {
    for (const DateLayout& l : kDateLayouts)
      if (l.length == text.size()) {
        layout = &l;
        break;
      }
  }
  if (layout == nullptr) {
    value.state = StatusNull;
    return;
  }

  std::int64_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  const bool digits = ReadDateField(text, layout->day, 2, day) &&
                      ReadDateField(text, layout->month, 2, month) &&
                      ReadDateField(text, layout->year, layout->yearWidth, year) &&
                      ReadDateField(text, layout->hour, 2, hour) &&
                      ReadDateField(text, layout->minute, 2, minute) &&
                      ReadDateField(text, layout->second, 2, second);
  if (!digits) {
    value.state = StatusNull;
    return;
  }
  if (layout->yearWidth == 2) year += 2000;
  if (day >= 32 || month >= 13 || year >= 10000 || hour >= 24 || minute >= 60 || second >= 60) {
    value.state = StatusNull;
    return;
  }
  if (day == 0 || month == 0) {
    year = 0;
    month = 1;
    day = 1;
  }
  SetPayloadInt64(value, EncodeDateTime(year, month, day, hour, minute, second));
}

}  // namespace

std::u16string ParseValue(std::u16string_view input, FieldValue& value, FieldType type) {
  std::u16string text(input);
  if (type == TypeFloat || type == TypeDouble || IsFixedType(type))
    std::replace(text.begin(), text.end(), u',', u'.');

  value.type = type;
  value.state = StatusPresent;
  value.value.fill(0);
  value.data.clear();
  value.dataSize = 0;

  if (text.empty()) {
    if (type != TypeText) value.state = StatusNull;
    return {};
  }
  if (type == TypeText) {
    SetPayloadHighWord(value, static_cast<std::uint32_t>(text.size()));
    return text;
  }

  const std::u16string_view trimmed = TrimBlanks(text);
  if (IsFixedType(type)) {
    const std::size_t decimals = static_cast<std::size_t>(FixedDecimals(type));
    std::u16string digits(trimmed);
    const std::size_t point = digits.find(u'.');
    if (point != std::u16string::npos) {
      const std::size_t behind = digits.size() - point - 1;
      // Surplus decimals are dropped, not rounded.
      if (behind > decimals) digits.resize(point + 1 + decimals);
      else digits.append(decimals - behind, u'0');
      std::erase(digits, u'.');
      SetPayloadInt64(value, ParseIntegerText(digits));
    } else {
      // Wraps like the integer reading itself.
      const auto scaled = static_cast<std::uint64_t>(ParseIntegerText(digits)) *
                          static_cast<std::uint64_t>(PowersOfTen[decimals]);
      SetPayloadInt64(value, static_cast<std::int64_t>(scaled));
    }
    return {};
  }

  switch (type) {
    case TypeInt8:
    case TypeInt8Alt:
      SetPayloadInt8(value, static_cast<std::int8_t>(ParseIntegerText(trimmed)));
      break;
    case TypeInt16:
      SetPayloadInt16(value, static_cast<std::int16_t>(ParseIntegerText(trimmed)));
      break;
    case TypeInt32:
    case TypeAutoNumber:
      SetPayloadInt32(value, static_cast<std::int32_t>(ParseIntegerText(trimmed)));
      break;
    case TypeInt64:
      SetPayloadInt64(value, ParseIntegerText(trimmed));
      break;
    case TypeFloat:
      SetPayloadFloat(value, static_cast<float>(ParseFloatText(trimmed, true)));
      break;
    case TypeDouble:
      SetPayloadDouble(value, ParseFloatText(trimmed, false));
      break;
    case TypeDate:
      ParseDate(trimmed, value);
      break;
    default:
      break;  // BLOBs, large objects and unknown codes keep payload 0
  }
  return {};
}
