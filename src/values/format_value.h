#pragma once

#include <string>
#include <string_view>

#include "values/field_value.h"

// The text users see for a value: `text` is the text of a text value, `mask`
// an optional display mask ("f:" for numbers, "d:" for dates). The value is
// never changed.
std::u16string FormatValue(const FieldValue& value, std::u16string_view text,
                           std::u16string_view mask);

// The text form of a double: fixed-point, rounded to 10 decimals, trailing
// zeros and a bare point removed; "+Infinity", "-Infinity", "NaN"; negative
// zero as "0".
std::u16string FormatDoubleText(double x);

// The text form of a single float: the shortest fixed-point text that reads
// back as the same float, rounded to 10 decimals where it needs more, and
// otherwise written like a double.
std::u16string FormatFloatText(float x);
