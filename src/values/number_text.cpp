/*
 * Converts between UTF-16 text and numbers without the C locale. The integer reader accumulates
 * digits in unsigned arithmetic, and FormatIntegerText peels them off again the same way.
 * ParseFloatText first copies the number at the start of the text into plain ASCII, then lets
 * std::from_chars do the rounding; OverflowsRange is asked only when that reports a result out of
 * range. The readers report no errors: reading stops at the first character that does not fit, and
 * text without a number gives 0.
 */
#include "values/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// `word` must be in lower case, since only `text` is lowered. Whatever follows the word is
// ignored.
bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Lower(text[i]) != word[i]) return false;
  return true;
}

// The start value 99 is above every base used, so a character that is no digit gives -1, as does a
// digit too large for the base: "a" is 10 in base 16 but -1 in base 10.
int DigitValue(char16_t c, int base) {
  int d = 99;
  if (c >= u'0' && c <= u'9') d = c - u'0';
  else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
  return d < base ? d : -1;
}

// For a number text that lies outside the range: whether it is too large
// (rather than too small), from the position of its first significant digit
// and its exponent.
bool OverflowsRange(const std::string& number) {
  const std::size_t e = number.find('e');
  const std::string mantissa = number.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const std::size_t intLen = point == std::string::npos ? mantissa.size() : point;
  long long magnitude = 0;
  const std::size_t firstNonZero = mantissa.find_first_of("123456789");
  // Zero is never too large, whatever its exponent.
  if (firstNonZero == std::string::npos) return false;
  // Magnitude is the power of ten when the number is written as 0.d1d2..., with d1 not zero:
  // "123.4" gives 3, "0.001" gives -2. Adding the exponent then tells the side: "123.4e400" gives
  // 403, too large; "0.001e-400" gives -402, too small.
  if (firstNonZero < intLen) magnitude = static_cast<long long>(intLen - firstNonZero);
  else magnitude = -static_cast<long long>(firstNonZero - intLen - 1);
  long long exponent = 0;
  if (e != std::string::npos) {
    std::size_t k = e + 1;
    const bool negativeExponent = k < number.size() && number[k] == '-';
    if (k < number.size() && (number[k] == '-' || number[k] == '+')) ++k;
    for (; k < number.size(); ++k) {
      // Further digits are dropped once the exponent reaches 1000000000, so it stays below 10^10
      // and cannot overflow.
      if (exponent < 1000000000LL) exponent = exponent * 10 + (number[k] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

std::int64_t ParseIntegerText(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  // The sign stands before the base mark: "-$1F" gives -31 and "%101" gives 5.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == u'%') {
    base = 2;
    ++i;
  }
  std::uint64_t acc = 0;  // unsigned so that long runs wrap without undefined behaviour
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) break;
    acc = acc * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // Negating while unsigned also handles -9223372036854775808, whose magnitude does not fit a
  // signed 64-bit integer.
  if (negative) acc = 0 - acc;
  return static_cast<std::int64_t>(acc);
}

double ParseFloatText(std::u16string_view text, bool singlePrecision) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const std::u16string_view rest = text.substr(i);
  if (StartsWithIgnoreCase(rest, u"+infinity")) return std::numeric_limits<double>::infinity();
  if (StartsWithIgnoreCase(rest, u"-infinity")) return -std::numeric_limits<double>::infinity();
  if (StartsWithIgnoreCase(rest, u"nan")) return std::numeric_limits<double>::quiet_NaN();

  // Collect the longest decimal number at the start as plain ASCII; from_chars
  // takes no "+", so the sign is kept apart.
  std::string number;
  std::size_t j = 0;
  bool negative = false;
  if (j < rest.size() && (rest[j] == u'+' || rest[j] == u'-')) {
    negative = rest[j] == u'-';
    ++j;
  }
  std::size_t digits = 0;
  while (j < rest.size() && rest[j] >= u'0' && rest[j] <= u'9') {
    number.push_back(static_cast<char>(rest[j++]));
    ++digits;
  }
  if (j < rest.size() && rest[j] == u'.') {
    number.push_back('.');
    ++j;
    while (j < rest.size() && rest[j] >= u'0' && rest[j] <= u'9') {
      number.push_back(static_cast<char>(rest[j++]));
      ++digits;
    }
  }
  // A lone sign or point ends here, so from_chars always gets at least one digit.
  if (digits == 0) return 0.0;
  if (j < rest.size() && (rest[j] == u'e' || rest[j] == u'E')) {
    std::size_t k = j + 1;
    std::string exponent = "e";
    if (k < rest.size() && (rest[k] == u'+' || rest[k] == u'-')) exponent.push_back(static_cast<char>(rest[k++]));
    std::size_t expDigits = 0;
    while (k < rest.size() && rest[k] >= u'0' && rest[k] <= u'9') {
      exponent.push_back(static_cast<char>(rest[k++]));
      ++expDigits;
    }
    if (expDigits > 0) number += exponent;  // "1e" reads as 1
  }

  const char* first = number.data();
  const char* last = number.data() + number.size();
  double result = 0.0;
  std::errc ec{};
  if (singlePrecision) {
    // Read directly as a float, since going through a double would round twice. The range is the
    // float's too: "1e40" becomes infinity here but stays finite as a double.
    float f = 0.0f;
    ec = std::from_chars(first, last, f).ec;
    result = f;
  } else {
    ec = std::from_chars(first, last, result).ec;
  }
  // from_chars leaves its output unchanged in this case, so the result has to be chosen here.
  if (ec == std::errc::result_out_of_range) {
    result = OverflowsRange(number) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -result : result;
}

// ParseDate compares this text with its input to recognise a plain integer, so the form must stay
// canonical: "007" and "+7" both come back as "7" and do not match.
std::u16string FormatIntegerText(std::int64_t number) {
  char16_t buffer[24];
  int n = 0;
  std::uint64_t magnitude =
      number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  // Digits come out last first, 120 as 0, 2, 1, and are reversed below. Testing at the end lets 0
  // still write one digit.
  do {
    buffer[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::u16string out;
  if (number < 0) out.push_back(u'-');
  while (n > 0) out.push_back(buffer[--n]);
  return out;
}
