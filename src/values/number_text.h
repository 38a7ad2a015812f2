#pragma once
// The three number texts that every subsystem reads and writes. They never
// depend on the C locale: "." is the only decimal point here, and callers that
// accept "," replace it first.

#include <cstdint>
#include <string>
#include <string_view>

// Leading blanks and tabs, an optional "+" or "-", then decimal digits (or
// "$" and hexadecimal digits, or "%" and binary digits) up to the first other
// character; no digits give 0. Longer runs wrap modulo 2^64.
std::int64_t ParseIntegerText(std::u16string_view text);

// "+Infinity", "-Infinity" and "NaN" (any case) give the infinities and NaN;
// otherwise the decimal number at the start of the text (after leading white
// space) with an optional exponent, rounded to a float when singlePrecision
// is set; no number gives 0. A number beyond the range gives an infinity.
double ParseFloatText(std::u16string_view text, bool singlePrecision);

// Digits with a leading "-" when negative; no "+" and no leading zeros.
std::u16string FormatIntegerText(std::int64_t number);
