#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/field_value.h"

// Changes the value's type in place. `text` is the text of a text value;
// returns the converted text when the new type is 10, the given text when the
// type does not change, and otherwise the empty text. BLOBs, large objects,
// values that are not present and unknown type codes stay as they are.
std::u16string ConvertValue(FieldValue& value, FieldType newType, std::u16string_view text);

// 1 when a is greater, 0 when equal, -1 when a is smaller, 3 when the two
// cannot be compared. The texts are those of text values.
int CompareValues(const FieldValue& a, const FieldValue& b, std::u16string_view textA,
                  std::u16string_view textB);

// To the nearest integer, exact halves to the even neighbour; values beyond
// the signed 64-bit range saturate, NaN gives 0.
std::int64_t RoundToInteger(double x);
