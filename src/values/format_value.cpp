/*
 * Renders a typed value as text, optionally shaped by a mask. FormatValue settles the states other
 * than present first and then goes by type: integers ignore the mask, floats and fixed decimals
 * read it as a NumberMask, dates as a template with placeholders. A mask may hold a number part
 * after "f:" and a date part after "d:"; each reader ignores a mask that has only the other marker
 * and takes one without markers as its own. Floating numbers are first written without a mask,
 * then their text is reshaped.
 */
#include "values/format_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/core/case_map.h"
#include "values/date_time.h"
#include "values/number_text.h"

namespace {

// Kept apart from 0, which is a real count and asks for no digits.
constexpr int kFree = -1;

// What a numeric mask asks for; kFree where it leaves a part free.
struct NumberMask {
  int width = kFree;
  int decimals = kFree;
  bool comma = false;
};

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Position of a two-character marker such as "f:", found in either case.
std::size_t FindMarker(std::u16string_view mask, char16_t letter) {
  for (std::size_t i = 0; i + 1 < mask.size(); ++i)
    if (platform::ToLowerChar(mask[i]) == letter && mask[i + 1] == u':') return i;
  return std::u16string_view::npos;
}

// Reads "#" runs or a single "0" (free); nothing gives 0.
int ReadCount(std::u16string_view s, std::size_t& i) {
  // Moves `i` past what it read, so that the caller finds the separator there.
  if (i < s.size() && s[i] == u'0') {
    ++i;
    return kFree;
  }
  int n = 0;
  while (i < s.size() && s[i] == u'#') {
    ++n;
    ++i;
  }
  return n;
}

NumberMask ReadNumberMask(std::u16string_view mask) {
  NumberMask result;
  if (mask.empty()) return result;
  std::u16string m(mask);
  std::size_t f = FindMarker(m, u'f');
  if (f == std::u16string::npos) {
    if (FindMarker(m, u'd') != std::u16string::npos) return result;
    // An unmarked mask is read as a number mask: "##,##" becomes "f:##,##" and gives width 2, a
    // comma and 2 decimals.
    m = u"f:" + m;
    f = 0;
  }
  if (f + 2 >= m.size()) return result;  // nothing after "f:"
  const std::size_t blank = m.find(u' ', f + 2);
  // Cuts off whatever follows the first blank, such as a date part. The added blank stands in for
  // a missing separator: "###" gives width 3 and 0 decimals.
  m = m.substr(f, blank == std::u16string::npos ? std::u16string::npos : blank - f + 1) + u" ";
  // A bare separator only chooses the sign and leaves both counts free; read as it stands, it
  // would give two counts of 0 and the digits would vanish.
  if (m.size() >= 4 && (m[2] == u',' || m[2] == u'.') && m[3] == u' ')
    m = m[2] == u',' ? u"f:0,0 " : u"f:0.0 ";
  std::size_t i = 2;
  result.width = ReadCount(m, i);
  if (i < m.size()) {
    result.comma = m[i] == u',';
    ++i;
  }
  result.decimals = ReadCount(m, i);
  return result;
}

std::u16string ReadDateMask(std::u16string_view mask) {
  if (mask.empty()) return {};
  std::u16string m(mask);
  std::size_t d = FindMarker(m, u'd');
  if (d == std::u16string::npos) {
    if (FindMarker(m, u'f') != std::u16string::npos) return {};
    m = u"d:" + m;
    d = 0;
  }
  if (m.size() < d + 4) return {};  // fewer than two characters after "d:"
  // The template runs to the end of the mask, blanks included, so a number part has to stand
  // before "d:".
  return m.substr(d + 2);
}

// Replaces every occurrence of the placeholder, found without regard to case.
void ReplacePlaceholder(std::u16string& text, std::u16string_view placeholder,
                        std::u16string_view replacement) {
  // Builds a new string, so inserted text is not searched again in the same pass. The placeholder
  // must not be empty, as `i` advances by its length.
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + placeholder.size() <= text.size() &&
        platform::EqualsIgnoreCase(std::u16string_view(text).substr(i, placeholder.size()),
                                   placeholder)) {
      out += replacement;
      i += placeholder.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

// Keeps the last two digits of a non-negative number: 7 gives "07", 123 gives "23".
std::u16string TwoDigits(int n) {
  return {static_cast<char16_t>(u'0' + n / 10 % 10), static_cast<char16_t>(u'0' + n % 10)};
}

std::u16string FourDigits(int n) { return TwoDigits(n / 100) + TwoDigits(n % 100); }

std::u16string FormatDate(const FieldValue& value, std::u16string_view mask) {
  // A value without a date decodes to zero in each field and shows as 00.00.0000 when there is no
  // mask.
  const PackedDateFields p = DecodeDateTime(PayloadInt64(value));
  const std::u16string dateMask = ReadDateMask(mask);
  if (!dateMask.empty()) {
    std::u16string out = dateMask;
    ReplacePlaceholder(out, u"%DD", TwoDigits(PackedDay(p)));
    // The long placeholders go before their short forms; otherwise "%MM" would match inside
    // "%MMMM" and leave "MM" behind the month number.
    ReplacePlaceholder(out, u"%MMMM", GetMonthName(PackedMonth(p)));
    ReplacePlaceholder(out, u"%MM", TwoDigits(PackedMonth(p)));
    ReplacePlaceholder(out, u"%YYYY", FourDigits(PackedYear(p)));
    ReplacePlaceholder(out, u"%YY", TwoDigits(PackedYear(p) % 100));
    ReplacePlaceholder(out, u"%HH", TwoDigits(PackedHour(p)));
    ReplacePlaceholder(out, u"%II", TwoDigits(PackedMinute(p)));
    ReplacePlaceholder(out, u"%SS", TwoDigits(PackedSecond(p)));
    return out;
  }
  const std::u16string time =
      TwoDigits(PackedHour(p)) + u":" + TwoDigits(PackedMinute(p)) + u":" + TwoDigits(PackedSecond(p));
  // A value on the first day of year 0 is a pure time of day: 3661 shows as 01:01:01.
  if (PackedYear(p) == 0 && PackedMonth(p) == 1 && PackedDay(p) == 1) return time;
  const std::u16string date =
      TwoDigits(PackedDay(p)) + u"." + TwoDigits(PackedMonth(p)) + u"." + FourDigits(PackedYear(p));
  // Midnight is left out, so a date with time 00:00:00 shows as the date alone.
  if (PackedHour(p) != 0 || PackedMinute(p) != 0 || PackedSecond(p) != 0) return date + u" " + time;
  return date;
}

std::u16string FormatFixed(const FieldValue& value, const NumberMask& mask) {
  const std::int64_t stored = PayloadInt64(value);
  const auto decimals = static_cast<std::size_t>(FixedDecimals(value.type));
  // Negating as unsigned also works for the lowest int64, which has no positive counterpart.
  const std::uint64_t magnitude =
      stored < 0 ? 0 - static_cast<std::uint64_t>(stored) : static_cast<std::uint64_t>(stored);
  std::u16string digits = Ascii(std::to_string(magnitude));
  // Leaves at least one digit before the point: -5 in TypeFixed2 becomes "005", split into "0" and
  // "05", and shows as -0.05.
  if (digits.size() < decimals + 1) digits.insert(0, decimals + 1 - digits.size(), u'0');
  std::u16string integerPart = digits.substr(0, digits.size() - decimals);
  std::u16string decimalPart = digits.substr(digits.size() - decimals);
  // A positive count cuts without rounding or pads with zeros: 1.29 with one decimal shows 1.2. A
  // free count and a count of 0 both just drop trailing zeros.
  if (mask.decimals > 0) {
    decimalPart.resize(static_cast<std::size_t>(mask.decimals), u'0');
  } else {
    while (!decimalPart.empty() && decimalPart.back() == u'0') decimalPart.pop_back();
  }
  std::u16string out = stored < 0 ? u"-" : u"";
  out += integerPart;
  if (!decimalPart.empty()) out += (mask.comma ? u"," : u".") + decimalPart;
  return out;
}

std::u16string FormatFloating(double x, bool single, const NumberMask& mask) {
  // A float was widened to double without loss by the caller, so casting it back restores the same
  // float and its short text.
  std::u16string text = single ? FormatFloatText(static_cast<float>(x)) : FormatDoubleText(x);
  if (mask.width != kFree || mask.decimals != kFree) {
    const std::size_t point = text.find(u'.');
    std::u16string integerPart = text.substr(0, point);
    std::u16string decimalPart = point == std::u16string::npos ? u"" : text.substr(point + 1);
    if (mask.width != kFree) {
      const auto width = static_cast<std::size_t>(mask.width);
      // The minus sign counts as a character: -123 in width 3 does not fit and shows as "###".
      if (integerPart.size() > width) {
        integerPart.assign(width, u'#');
      } else {
        // Zeros go between sign and digits: -5 in width 3 becomes "-05". A negative number that
        // fits has a width of at least 1, so `width - 1` cannot wrap.
        const bool negative = !integerPart.empty() && integerPart[0] == u'-';
        if (negative) integerPart.erase(0, 1);
        const std::size_t target = negative ? width - 1 : width;
        if (integerPart.size() < target) integerPart.insert(0, target - integerPart.size(), u'0');
        if (negative) integerPart.insert(0, 1, u'-');
      }
    }
    // Digits are cut, not rounded; a count of 0 empties the part, and the point then goes too.
    if (mask.decimals != kFree) decimalPart.resize(static_cast<std::size_t>(mask.decimals), u'0');
    text = integerPart;
    if (!decimalPart.empty()) text += u"." + decimalPart;
  }
  // Comes last because the split above searches for the point.
  if (mask.comma) std::replace(text.begin(), text.end(), u'.', u',');
  return text;
}

// Removes trailing zeros behind the point and then a bare point; "-0"
// becomes "0".
std::u16string CleanFixedText(std::string_view s) {
  std::string t(s);
  // Without this test the zeros of a whole number would go too, turning "100" into "1".
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
  }
  if (t == "-0") t = "0";
  return Ascii(t);
}

}  // namespace

std::u16string FormatDoubleText(double x) {
  if (std::isnan(x)) return u"NaN";
  if (std::isinf(x)) return x > 0 ? u"+Infinity" : u"-Infinity";
  char buffer[400];  // the largest double has 309 integer digits
  // Rounding to 10 decimals hides binary noise: 0.1 + 0.2 shows as 0.3. Sign, 309 digits, point
  // and decimals need 321 characters at most.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 10);
  return CleanFixedText(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

// A float shows as the shortest text that reads back as the same float:
// cutting its noise digits instead would show 0.7 as 0.6.
std::u16string FormatFloatText(float x) {
  if (std::isnan(x)) return u"NaN";
  if (std::isinf(x)) return x > 0 ? u"+Infinity" : u"-Infinity";
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  const std::string_view shortest(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const std::size_t point = shortest.find('.');
  // Longer fractions fall back to 10 decimals, so the float 1e-12 shows as "0".
  if (point != std::string_view::npos && shortest.size() - point - 1 > 10)
    return FormatDoubleText(static_cast<double>(x));
  return CleanFixedText(shortest);
}

// `text` matters only for TypeText, which is why ConvertValue can pass it empty for numbers and
// dates.
std::u16string FormatValue(const FieldValue& value, std::u16string_view text,
                           std::u16string_view mask) {
  if (value.state == StatusNull) return {};
  if (value.state == StatusNoRecord) return u"### Gel\u00F6scht ###";
  if (value.state != StatusPresent) return u"unbekannter status";

  const FieldType t = value.type;
  if (IsFixedType(t)) return FormatFixed(value, ReadNumberMask(mask));
  switch (t) {
    case TypeInt8:
    case TypeInt8Alt:
    case TypeInt16:
    case TypeInt32:
    case TypeInt64:
    case TypeAutoNumber:
      return FormatIntegerText(PayloadAsInteger(value));
    case TypeFloat:
      return FormatFloating(PayloadFloat(value), true, ReadNumberMask(mask));
    case TypeDouble:
      return FormatFloating(PayloadDouble(value), false, ReadNumberMask(mask));
    case TypeDate:
      return FormatDate(value, mask);
    case TypeText:
      return std::u16string(text);
    case TypeBlob:
    case TypeLargeObject:
      return u"* BLOb *";
    // Type 0, the literal kinds and the TypeAsk codes end here.
    default:
      return u"### Fehler ###";
  }
}
