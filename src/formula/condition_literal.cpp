/*
 * Turns the value text of a condition into a typed field value, and writes the local clock as date
 * and time text. The classifier trims the text and then tries one form after another, from quoted
 * text down to a plain number; the first form that fits decides, so the order of the tests is part
 * of the result. The clock words are first written out as text and then read by the same parser as
 * a date between "#" signs, so both give the same kind of value.
 */
#include "formula/condition_literal.h"

#include "platform/core/case_map.h"
#include "platform/core/clock.h"
#include "values/parse_value.h"

namespace {

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

std::u16string Lowered(std::u16string_view s) { return platform::ToLower(s); }

// Takes the lowest `width` digits from the right and pads with zeros: 7 in width 2 gives "07".
// Digits beyond the width are dropped.
void AppendDigits(std::u16string& out, int value, int width) {
  std::u16string digits;
  for (int i = 0; i < width; ++i) {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  }
  out += digits;
}

std::u16string DateText(const platform::LocalDateTime& t) {
  std::u16string out;
  AppendDigits(out, t.day, 2);
  out += u'.';
  AppendDigits(out, t.month, 2);
  out += u'.';
  AppendDigits(out, t.year, 4);
  return out;
}

std::u16string TimeText(const platform::LocalDateTime& t) {
  std::u16string out;
  AppendDigits(out, t.hour, 2);
  out += u':';
  AppendDigits(out, t.minute, 2);
  out += u':';
  AppendDigits(out, t.second, 2);
  return out;
}

// Type and state are not touched; the caller has to set them.
void ClearValue(FieldValue& value) {
  value.value.fill(0);
  value.data.clear();
  value.dataSize = 0;
}

// A parsed number literal of the column's type.
void ParseNumber(std::u16string_view text, FieldType defaultType, FieldValue& value) {
  const bool parsable = defaultType == TypeInt8 || defaultType == TypeInt8Alt || defaultType == TypeInt16 ||
                        defaultType == TypeInt32 || defaultType == TypeAutoNumber ||
                        defaultType == TypeInt64 || defaultType == TypeFloat || defaultType == TypeDouble ||
                        IsFixedType(defaultType);
  // For a type outside this list the text is not read at all: the value is present with zeroed
  // bytes.
  if (!parsable) {
    ClearValue(value);
    value.type = defaultType;
    value.state = StatusPresent;
    return;
  }
  const FieldType type = defaultType == TypeAutoNumber ? TypeInt32 : defaultType;
  ParseValue(text, value, type);
}

}  // namespace

std::u16string LocalNowText() {
  const platform::LocalDateTime t = platform::LocalNow();
  return DateText(t) + u" " + TimeText(t);
}
std::u16string LocalDateText() { return DateText(platform::LocalNow()); }
std::u16string LocalTimeText() { return TimeText(platform::LocalNow()); }

std::u16string ParseConditionLiteral(std::u16string_view input, FieldType defaultType, FieldValue& value) {
  const std::u16string_view text = TrimBlanks(input);
  ClearValue(value);

  if (!text.empty() && (text.front() == u'"' || text.front() == u'\'')) {
    // A lone quote has no inside and gives an empty text.
    const std::u16string inner(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u16string_view());
    value.type = TypeText;
    value.state = StatusPresent;
    SetPayloadHighWord(value, static_cast<std::uint32_t>(inner.size()));
    return inner;
  }

  // Tested ahead of dates, names and numbers, so one of these characters anywhere in an unquoted
  // text makes the whole of it an expression: "a+1", but also "-5".
  if (text.find_first_of(u"(*/+-^") != std::u16string_view::npos) {
    value.type = TypeExpression;
    value.state = StatusPresent;
    SetPayloadHighWord(value, static_cast<std::uint32_t>(text.size()));
    return std::u16string(text);
  }

  if (!text.empty() && text.front() == u'#') {
    std::u16string_view inner = text.substr(1);
    if (!inner.empty() && inner.back() == u'#') inner.remove_suffix(1);
    ParseValue(inner, value, TypeDate);
    return {};
  }

  const std::u16string lower = Lowered(text);
  if (lower == u"null") {
    value.type = defaultType;
    value.state = StatusNull;
    return {};
  }
  if (lower == u"now" || lower == u"date" || lower == u"time") {
    const std::u16string clock = lower == u"now"    ? LocalNowText()
                                 : lower == u"date" ? LocalDateText()
                                                    : LocalTimeText();
    ParseValue(clock, value, TypeDate);
    return {};
  }

  const bool bracketed = lower.size() >= 2 && lower.front() == u'[' && lower.back() == u']';
  if (bracketed || (!lower.empty() && lower.front() >= u'a' && lower.front() <= u'z')) {
    std::u16string table;
    std::u16string column;
    bool inBracket = false;
    bool inColumnPart = false;
    // Splits at the first point outside brackets and drops the brackets: "[my.table].name" gives
    // the table part "my.table" and the column part "name", returned joined as "my.tablename" with
    // the lengths 8 and 4. Without such a point the table length is 0.
    for (char16_t c : lower) {
      if (c == u'[') {
        inBracket = true;
      } else if (c == u']') {
        inBracket = false;
      } else if (c == u'.' && !inBracket && !inColumnPart) {
        table = column;
        column.clear();
        inColumnPart = true;
      } else {
        column.push_back(c);
      }
    }
    value.type = TypeColumnRef;
    value.state = StatusColumnRef;
    SetPayloadInt32(value, static_cast<std::int32_t>(table.size()));
    SetPayloadHighWord(value, static_cast<std::uint32_t>(column.size()));
    return table + column;
  }

  ParseNumber(text, defaultType, value);
  return {};
}
